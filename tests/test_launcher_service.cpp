#include "test_network_server.h"

#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora::launcher::protocol;

namespace {

QString servicePath() {
    return QDir(QStringLiteral(ZENTHRA_BIN_DIR)).filePath(QStringLiteral("launcher-service"));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestLauncherService : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QTemporaryDir _downloads;
    QProcess _service;
    QString _origin;
    QByteArray _zenthraSetup;

    QString catalogue(const QByteArray& text) {
        const QString path = _dir.filePath(QStringLiteral("catalogue.json"));
        writeFile(path, text);
        return path;
    }

    std::unique_ptr<NetworkController> controller() {
        testing_support::loadEnv(testing_support::demoEnv(_origin));
        return std::make_unique<NetworkController>(std::make_unique<platform::FakeConnectivity>());
    }

    LoginRes login(NetworkController& controller, const LoginReq& request) {
        QString error;
        const auto answer = testing_support::runTask(
            controller.request<LoginRes>(QStringLiteral("api/Login"), request), &error);
        [&]() { QCOMPARE(error, QString()); }();
        return answer ? answer->single() : LoginRes();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_dir.isValid() && _downloads.isValid());
        QVERIFY(QDir(_dir.path()).mkdir(QStringLiteral("files")));
        _zenthraSetup = testing_support::pattern(200 * 1024);
        writeFile(_dir.filePath(QStringLiteral("files/zenthra-setup.exe")), _zenthraSetup);
        writeFile(_dir.filePath(QStringLiteral("files/launcher-setup.exe")), "launcher");
        const QString path =
            catalogue("{\"launcher\":{\"version\":\"1.0.1\",\"setupFile\":\"files/"
                      "launcher-setup.exe\",\"isRequired\":true},"
                      "\"zenthra\":{\"version\":\"1.2.0\",\"setupFile\":\"files/zenthra-setup.exe\"},"
                      "\"notices\":[{\"title\":\"점검\",\"description\":\"d\",\"begin\":1,\"end\":\"2026-12-"
                      "20T02:00:00Z\"}]}");
        _service.start(servicePath(), {QStringLiteral("--catalog"), path, QStringLiteral("--listen"),
                                       QStringLiteral("127.0.0.1:0")});
        QVERIFY(_service.waitForStarted());
        QTRY_VERIFY(_service.canReadLine());
        const QString first = QString::fromUtf8(_service.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("listening on http://127.0.0.1:")), qPrintable(first));
        _origin = first.mid(QStringLiteral("listening on ").size());
        qputenv("TMPDIR", _downloads.path().toLocal8Bit());
    }
    void cleanupTestCase() {
        _service.kill();
        _service.waitForFinished();
    }

    void loginOffersWhatDiffers_data() {
        QTest::addColumn<QString>("launcherVersion"); // null: not sent
        QTest::addColumn<QString>("zenthraVersion");
        QTest::addColumn<bool>("launcherOffered");
        QTest::addColumn<bool>("zenthraOffered");
        QTest::newRow("nothing installed") << QString() << QString() << true << true;
        QTest::newRow("both current") << "1.0.1"
                                      << "1.2.0" << false << false;
        QTest::newRow("older Zenthra") << "1.0.1"
                                       << "1.1.9" << false << true;
        QTest::newRow("newer launcher still differs") << "9.9.9"
                                                      << "1.2.0" << true << false;
        QTest::newRow("empty version differs") << ""
                                               << "1.2.0" << true << false;
    }
    void loginOffersWhatDiffers() {
        QFETCH(QString, launcherVersion);
        QFETCH(QString, zenthraVersion);
        QFETCH(bool, launcherOffered);
        QFETCH(bool, zenthraOffered);
        auto network = controller();
        LoginReq request;
        if (!launcherVersion.isNull())
            request.set_launcherserviceversion(launcherVersion.toStdString());
        if (!zenthraVersion.isNull())
            request.set_playserviceversion(zenthraVersion.toStdString());
        request.set_cpuname("");
        request.set_gpuname("");
        request.set_memorysize("");
        const LoginRes answer = login(*network, request);
        QCOMPARE(answer.header().errorcode(), ERR_SUCCESS);
        QCOMPARE(!answer.launcherappupdate().updateurl().empty(), launcherOffered);
        QCOMPARE(!answer.playappupdate().updateurl().empty(), zenthraOffered);
        if (zenthraOffered) {
            QCOMPARE(QString::fromStdString(answer.playappupdate().updateurl()),
                     _origin + QStringLiteral("files/zenthra-setup.exe"));
            QCOMPARE(QByteArray::fromStdString(answer.playappupdate().sha256()), sha256(_zenthraSetup));
        }
        if (launcherOffered)
            QVERIFY(answer.launcherappupdate().isrequired());
    }

    void notificationListsNotices() {
        auto network = controller();
        QString error;
        const auto answer = testing_support::runTask(
            network->request<NotificationRes>(QStringLiteral("/api/Notification"), NotificationReq()),
            &error);
        QCOMPARE(error, QString());
        const NotificationRes& notices = answer->single();
        QCOMPARE(notices.maintenancedatas_size(), 1);
        QCOMPARE(QString::fromStdString(notices.maintenancedatas(0).title()), QStringLiteral("점검"));
        QCOMPARE(notices.maintenancedatas(0).begindatetime(), 1);
        QCOMPARE(notices.maintenancedatas(0).enddatetime(), 1797732000);
    }

    void offeredSetupProgramDownloadsWholeAndVerified() {
        auto network = controller();
        LoginReq request;
        request.set_cpuname("");
        const LoginRes answer = login(*network, request);
        QList<double> ratios;
        QList<bool> finished;
        QObject context;
        network->networkRepository->changeDownloadRatioStream.listen(&context,
                                                                     [&](double r) { ratios << r; });
        network->networkRepository->downloadFinishedStateStream.listen(&context,
                                                                       [&](bool v) { finished << v; });
        QString error;
        testing_support::runTask(
            network->downloadZenthra(QString::fromStdString(answer.playappupdate().updateurl()),
                                     QString::fromStdString(answer.playappupdate().sha256())),
            &error);
        QCOMPARE(error, QString());
        QTRY_COMPARE(finished, QList<bool>({true}));
        QVERIFY(!ratios.isEmpty());
        QCOMPARE(ratios.last(), 1.0);
        QFile file(_downloads.filePath(QStringLiteral("ZenthraSetup.exe")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), _zenthraSetup);
    }

    void malformedRequestsAreRejected_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("login not JSON") << "api/Login" << QByteArray("{oops");
        QTest::newRow("login wrong kind") << "api/Login" << QByteArray("{\"cpuName\":5}");
        QTest::newRow("login array") << "api/Login" << QByteArray("[]");
        QTest::newRow("notification text") << "api/Notification" << QByteArray("\"x\"");
    }
    void malformedRequestsAreRejected() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(_origin + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
        LoginRes answer; // both answers share the header's field number and name
        protocol::mergeFromJsonText(reply->readAll(), &answer);
        QCOMPARE(answer.header().errorcode(), ERR_FAILED);
        QVERIFY(!answer.header().errormessage().empty());
    }

    void logsEachRequest() {
        auto network = controller();
        QString error;
        testing_support::runTask(
            network->request<NotificationRes>(QStringLiteral("/api/Notification"), NotificationReq()),
            &error);
        QString seen;
        QTRY_VERIFY2((seen += QString::fromUtf8(_service.readAllStandardOutput()))
                         .contains(QStringLiteral("POST /api/Notification 200")),
                     qPrintable(seen));
    }

    void badCatalogueEndsWithReason_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("{") << "not JSON";
        QTest::newRow("missing setup file")
            << QByteArray("{\"zenthra\":{\"version\":\"1\",\"setupFile\":\"files/none.exe\"}}")
            << "zenthra.setupFile cannot be read";
        QTest::newRow("version missing")
            << QByteArray("{\"zenthra\":{\"setupFile\":\"files/zenthra-setup.exe\"}}")
            << "zenthra.version must be a non-empty string";
        QTest::newRow("notices not a list") << QByteArray("{\"notices\":{}}") << "notices must be an array";
        QTest::newRow("bad time") << QByteArray("{\"notices\":[{\"title\":\"t\",\"end\":\"soon\"}]}")
                                  << "notices[0].end must be";
    }
    void badCatalogueEndsWithReason() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        const QString path = _dir.filePath(QStringLiteral("bad.json"));
        writeFile(path, text);
        QProcess process;
        process.start(servicePath(),
                      {QStringLiteral("--catalogue"), path, QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        const QString stderrText = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(stderrText.contains(QStringLiteral("bad catalogue")) && stderrText.contains(reason),
                 qPrintable(stderrText));
    }
};

QTEST_GUILESS_MAIN(TestLauncherService)
#include "test_launcher_service.moc"

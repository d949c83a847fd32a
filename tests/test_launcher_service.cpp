/*
 * Runs the real launcher-service program as a child process and checks it from outside, over HTTP,
 * HTTPS, its exit code and its output. One service is started for the whole run, with a catalogue
 * and two setup files written to a temporary directory, and its first output line tells the tests
 * where it listens. Update offers, notices and downloads go through the launcher's own
 * NetworkController, while ranges, cut transfers and stalls are read with a bare socket that hides
 * nothing. The service's fault switches are changed while it runs and stay set between tests, so a
 * test that turns on a lasting one turns it off again. Bad arguments, certificates and catalogues
 * are tried on short-lived processes of their own.
 */
#include "support/fake_connectivity.h"
#include "support/network_server.h"
#include "support/run_task.h"

#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "platform/platform_services.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora::launcher::protocol;

namespace {

// ZENTHRA_BIN_DIR is a string literal supplied by the build, so the tests run the program from
// that directory and not one found through PATH.
QString servicePath() {
    return QDir(QStringLiteral(ZENTHRA_BIN_DIR)).filePath(QStringLiteral("launcher-service"));
}

// Replaces whatever the file held, since WriteOnly truncates, and the bytes are flushed when the
// QFile goes out of scope. A failed QVERIFY marks the running test as failed but returns from this
// helper alone, so the caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lower-case hex, 64 characters, which is the form the service's digests are compared in.
QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// What a plain client saw of one exchange: the head, the body bytes that came, and whether the
// server closed the connection. Read with a socket of its own, so a cut or a stall shows byte
// for byte.
struct RawAnswer {
    // Stays 0 when no connection was made or no complete head arrived, so a comparison with a real
    // status then fails.
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // Set when the connection ended before the stated length had come. A complete answer leaves it
    // false even if the server closes afterwards, because reading stops at the last stated byte.
    bool closed = false;
};

// Sends `method path` with `headers` and reads until the stated length has come, the server
// closes, or `waitMs` has passed.
RawAnswer exchange(quint16 port, const QByteArray& method, const QByteArray& path,
                   const QList<QByteArray>& headers = {}, int waitMs = 10000) {
    RawAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return answer;
    // The request never carries a body, and Content-Length: 0 says so for POST as well. HTTP/1.1
    // connections stay open by default, so the end of an answer has to be found from its length
    // and not from a close.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n";
    for (const QByteArray& header : headers)
        request += header + "\r\n";
    socket.write(request + "\r\n");
    QByteArray received;
    qsizetype headEnd = -1;
    // Stays -1 until a head with a Content-Length has been read. Without that header the loop ends
    // only on a close or when the time is up.
    qint64 length = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        // Waiting in slices of 50 ms brings the loop back to its clock, so a silent server holds
        // the call for little more than waitMs.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50)) {
            if (socket.state() != QAbstractSocket::ConnectedState) {
                answer.closed = true;
                // Picks up bytes that arrived together with the close, so a cut transfer is
                // counted to its last byte.
                received += socket.readAll();
                break;
            }
            continue;
        }
        received += socket.readAll();
        // The search covers everything received so far, so a blank line split between two reads is
        // still found. Once headEnd is set, the head is not parsed again.
        if (headEnd < 0 && (headEnd = received.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = received.left(headEnd).split('\n');
            // For "HTTP/1.1 206 Partial Content" the second word gives 206. A malformed first line
            // gives 0, because value() returns an empty item past the end of a list.
            answer.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // The lines were split at the line feed alone, and trimming the value removes the
                // carriage return left at its end. Names are lowered because HTTP header names
                // ignore case, so lookups must use lower case.
                answer.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                      lines[i].mid(colon + 1).trimmed());
            }
            // An answer to HEAD states the length of the file but sends no body. Waiting for that
            // many bytes would use up the whole waitMs, so the length is taken as 0.
            length = method == "HEAD" ? 0 : answer.headers.value("content-length", "-1").toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With a head ending at 150 and a length of 100,
        // reading stops once 254 bytes are there.
        if (headEnd >= 0 && length >= 0 && received.size() - headEnd - 4 >= length)
            break;
    }
    if (headEnd >= 0)
        answer.body = received.mid(headEnd + 4);
    return answer;
}

} // namespace

// QtTest runs the slots in the order they are declared, all on this one object. The service, its
// files and its switches are therefore shared: a test must leave behind the original setup file
// and switches that do not disturb the next one.
class TestLauncherService : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Receives this process's temporary files through TMPDIR, apart from the files the service
    // serves.
    QTemporaryDir _downloads;
    QProcess _service;
    // The base address as the service printed it. It ends in a slash, so tests append "files/..."
    // and "api/..." without one of their own.
    QString _origin;
    quint16 _port = 0;
    // The bytes the setup file should hold. Downloads, ranges and digests are compared with this
    // copy, so a test that replaces the file on disk has to write these bytes back.
    QByteArray _zenthraSetup;
    const QByteArray _setupPath = "/files/zenthra-setup.exe";

    // Changes the running service's test switches through its control address.
    void setSwitches(const QByteArray& query) {
        // The query holds name=value pairs joined with &, such as "unavailable=2&retry-after=7". A
        // failed check returns from this helper only, and the calling test goes on with the
        // switches as they were.
        const RawAnswer answer = exchange(_port, "POST", "/control/switches?" + query);
        QCOMPARE(answer.status, 200);
    }

    // Writes the catalogue beside the "files" directory that its setupFile entries name, and
    // returns its path for the command line.
    QString catalogue(const QByteArray& text) {
        const QString path = _dir.filePath(QStringLiteral("catalogue.json"));
        writeFile(path, text);
        return path;
    }

    // Loads the environment that points at the running service before the controller is built.
    // Each call gives a fresh controller, so no test inherits another's network state.
    std::unique_ptr<network::NetworkController> controller() {
        testing_support::loadEnv(testing_support::demoEnv(_origin));
        return std::make_unique<network::NetworkController>(
            std::make_unique<testing_support::FakeConnectivity>());
    }

    LoginRes login(network::NetworkController& controller, const LoginReq& request) {
        QString error;
        const auto answer = testing_support::runTask(
            controller.request<LoginRes>(QStringLiteral("api/Login"), request), &error);
        // QCOMPARE contains a plain return on failure, which would not compile in a function that
        // returns a value. The lambda takes that return; login then still ends normally, with an
        // empty LoginRes if there was no answer.
        [&]() { QCOMPARE(error, QString()); }();
        return answer ? answer->single() : LoginRes();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(_dir.isValid() && _downloads.isValid());
        QVERIFY(QDir(_dir.path()).mkdir(QStringLiteral("files")));
        // 200 KiB is 204800 bytes, the size the range rows and the throttle test count on.
        _zenthraSetup = testing_support::pattern(200 * 1024);
        writeFile(_dir.filePath(QStringLiteral("files/zenthra-setup.exe")), _zenthraSetup);
        writeFile(_dir.filePath(QStringLiteral("files/launcher-setup.exe")), "launcher");
        const QString path =
            catalogue("{\"launcher\":{\"version\":\"1.0.1\",\"setupFile\":\"files/"
                      "launcher-setup.exe\",\"isRequired\":true},"
                      "\"zenthra\":{\"version\":\"1.2.0\",\"setupFile\":\"files/zenthra-setup.exe\"},"
                      "\"notices\":[{\"title\":\"점검\",\"description\":\"d\",\"begin\":1,\"end\":\"2026-12-"
                      "20T02:00:00Z\"}]}");
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The
        // --control argument goes with the /control/switches address that setSwitches posts to.
        _service.start(servicePath(), {QStringLiteral("--catalog"), path, QStringLiteral("--listen"),
                                       QStringLiteral("127.0.0.1:0"), QStringLiteral("--control")});
        QVERIFY(_service.waitForStarted());
        // The service prints its address once it listens, so waiting for this line replaces any
        // fixed delay. It also has to be read before other output, as the port is known from
        // nowhere else.
        QTRY_VERIFY(_service.canReadLine());
        const QString first = QString::fromUtf8(_service.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("listening on http://127.0.0.1:")), qPrintable(first));
        _origin = first.mid(QStringLiteral("listening on ").size());
        _port = static_cast<quint16>(QUrl(_origin).port());
        // Set after the service was started, so that child does not inherit it. This process and
        // the children started later do see it.
        qputenv("TMPDIR", _downloads.path().toLocal8Bit());
    }
    void cleanupTestCase() {
        // Waiting after the kill makes sure the process is gone before the temporary directories
        // it reads from are removed.
        _service.kill();
        _service.waitForFinished();
    }

    // The rule checked is inequality, not order: 9.9.9 is newer than the catalogue's 1.0.1 and is
    // still offered the launcher. A null string means the field is left out, while "" is sent as
    // an empty version; both count as different.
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
        // isNull and not isEmpty, because the row with "" must really set the field.
        if (!launcherVersion.isNull())
            request.set_launcherserviceversion(launcherVersion.toStdString());
        if (!zenthraVersion.isNull())
            request.set_playserviceversion(zenthraVersion.toStdString());
        request.set_cpuname("");
        request.set_gpuname("");
        request.set_memorysize("");
        const LoginRes answer = login(*network, request);
        QCOMPARE(answer.header().errorcode(), ERR_SUCCESS);
        // An offer is recognised by a non-empty update address; a program that is up to date has
        // an empty one.
        QCOMPARE(!answer.launcherappupdate().updateurl().empty(), launcherOffered);
        QCOMPARE(!answer.playappupdate().updateurl().empty(), zenthraOffered);
        if (zenthraOffered) {
            QCOMPARE(QString::fromStdString(answer.playappupdate().updateurl()),
                     _origin + QStringLiteral("files/zenthra-setup.exe"));
            QCOMPARE(QByteArray::fromStdString(answer.playappupdate().sha256()), sha256(_zenthraSetup));
        }
        // Only the launcher entry in the catalogue has isRequired set to true, so the flag is
        // checked there alone.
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
        // The catalogue gives the begin as a number, which comes through unchanged, and the end as
        // ISO 8601 text in UTC. 1797732000 is that same instant in Unix seconds.
        QCOMPARE(notices.maintenancedatas(0).enddatetime(), 1797732000);
    }

    void offeredSetupProgramDownloadsWholeAndVerified() {
        auto network = controller();
        LoginReq request;
        // No version is set, so the answer offers both programs and the address and digest used
        // below are filled in.
        request.set_cpuname("");
        const LoginRes answer = login(*network, request);
        QList<double> ratios;
        QList<bool> finished;
        // Declared after the two lists, so it is destroyed before them. The lambdas hold
        // references to those lists and are tied to this object.
        QObject context;
        // Both listeners are attached before the download starts, so the first events are not
        // missed.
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
        // Polled, because the finished event may be delivered after the task itself has ended. The
        // exact list also shows that it came once and was never false.
        QTRY_COMPARE(finished, QList<bool>({true}));
        QVERIFY(!ratios.isEmpty());
        QCOMPARE(ratios.last(), 1.0);
        QFile file(
            QDir(platform::directories().temporaryDirectory()).filePath(QStringLiteral("ZenthraSetup.exe")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), _zenthraSetup);
    }

    // One row is not JSON at all, one has a number where a string belongs, and two are valid JSON
    // whose outermost value is not an object.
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
        // Posted with Qt's own manager instead of the controller, since these bodies could not be
        // made from a protocol message. The origin ends in a slash, so the paths here begin
        // without one.
        std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
        LoginRes answer; // both answers share the header's field number and name
        // Even a refused request must carry a readable answer: a header with ERR_FAILED and a
        // message, not just the status 400.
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
        // Each poll empties the pipe, so the text is gathered in seen; a log line split between
        // two reads would otherwise never match.
        QTRY_VERIFY2((seen += QString::fromUtf8(_service.readAllStandardOutput()))
                         .contains(QStringLiteral("POST /api/Notification 200")),
                     qPrintable(seen));
    }

    // The setup programs are served as a file server serves files: length, validators, ranges.
    void servesRanges_data() {
        QTest::addColumn<QByteArray>("range"); // empty: none sent
        QTest::addColumn<QString>("ifRange");  // "", "etag", "date", or a literal value
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        // The file has 204800 bytes, numbered 0 to 204799. "bytes=-500" therefore means 204300 to
        // 204799, "bytes=204799-" is exactly one byte, and "bytes=204800-" starts just past the
        // end and gives 416.
        const qint64 size = 200 * 1024;
        QTest::newRow("no range") << QByteArray() << "" << 200 << qint64(0) << size - 1;
        QTest::newRow("first hundred") << QByteArray("bytes=0-99") << "" << 206 << qint64(0) << qint64(99);
        QTest::newRow("from an offset") << QByteArray("bytes=1000-") << "" << 206 << qint64(1000) << size - 1;
        QTest::newRow("last 500") << QByteArray("bytes=-500") << "" << 206 << size - 500 << size - 1;
        QTest::newRow("last byte") << QByteArray("bytes=204799-") << "" << 206 << size - 1 << size - 1;
        QTest::newRow("end past the file is cut")
            << QByteArray("bytes=100-9999999") << "" << 206 << qint64(100) << size - 1;
        QTest::newRow("suffix longer than the file")
            << QByteArray("bytes=-999999") << "" << 206 << qint64(0) << size - 1;
        // For the 416 rows, first and last are fillers; the test returns before it uses them.
        QTest::newRow("start at the end")
            << QByteArray("bytes=204800-") << "" << 416 << qint64(0) << qint64(-1);
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << "" << 416 << qint64(0) << qint64(-1);
        // A range that is backwards, multiple or in another unit is not an error: the header is
        // ignored and the whole file comes with 200.
        QTest::newRow("backwards range is ignored")
            << QByteArray("bytes=5-2") << "" << 200 << qint64(0) << size - 1;
        QTest::newRow("several ranges: whole file")
            << QByteArray("bytes=0-1,5-6") << "" << 200 << qint64(0) << size - 1;
        QTest::newRow("another unit is ignored")
            << QByteArray("items=0-1") << "" << 200 << qint64(0) << size - 1;
        // If-Range asks for the part only if the file is still the same one. A matching validator
        // gives 206; an old or weak one gives 200 and the whole file, so a client never joins
        // parts of two different files.
        QTest::newRow("If-Range with the ETag")
            << QByteArray("bytes=100-") << "etag" << 206 << qint64(100) << size - 1;
        QTest::newRow("If-Range with the date")
            << QByteArray("bytes=100-") << "date" << 206 << qint64(100) << size - 1;
        QTest::newRow("If-Range with an old ETag")
            << QByteArray("bytes=100-") << "\"0-0\"" << 200 << qint64(0) << size - 1;
        QTest::newRow("If-Range with an old date")
            << QByteArray("bytes=100-") << "Thu, 01 Jan 1970 00:00:00 GMT" << 200 << qint64(0) << size - 1;
        QTest::newRow("If-Range with a weak ETag")
            << QByteArray("bytes=100-") << "weak" << 200 << qint64(0) << size - 1;
    }
    void servesRanges() {
        QFETCH(QByteArray, range);
        QFETCH(QString, ifRange);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        // The validators are not known beforehand, so they are read with HEAD and then sent back
        // in If-Range. This also checks that HEAD states the full length.
        const RawAnswer head = exchange(_port, "HEAD", _setupPath);
        QCOMPARE(head.status, 200);
        QCOMPARE(head.headers.value("content-length"), QByteArray::number(_zenthraSetup.size()));
        QCOMPARE(head.headers.value("accept-ranges"), QByteArray("bytes"));
        const QByteArray etag = head.headers.value("etag");
        const QByteArray date = head.headers.value("last-modified");
        // Two quotes alone would be an empty tag, hence more than 2 characters.
        QVERIFY2(etag.startsWith('"') && etag.endsWith('"') && etag.size() > 2, etag.constData());
        // Parsed in the C locale because HTTP dates use English day and month names whatever the
        // machine's language is.
        QVERIFY2(QLocale::c()
                     .toDateTime(QString::fromLatin1(date), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                     .isValid(),
                 date.constData());

        QList<QByteArray> headers;
        if (!range.isEmpty())
            headers << "Range: " + range;
        if (ifRange == QStringLiteral("etag"))
            headers << "If-Range: " + etag;
        else if (ifRange == QStringLiteral("date"))
            headers << "If-Range: " + date;
        else if (ifRange == QStringLiteral("weak"))
            headers << "If-Range: W/" + etag;
        else if (!ifRange.isEmpty())
            headers << "If-Range: " + ifRange.toLatin1();
        const RawAnswer answer = exchange(_port, "GET", _setupPath, headers);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.headers.value("etag"), etag);
        QCOMPARE(answer.headers.value("last-modified"), date);
        const QByteArray size = QByteArray::number(_zenthraSetup.size());
        if (status == 416) {
            QCOMPARE(answer.headers.value("content-range"), "bytes */" + size);
            return;
        }
        // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes. For the last 500, 204799 -
        // 204300 + 1 gives 500.
        const QByteArray expected = _zenthraSetup.mid(first, last - first + 1);
        QCOMPARE(answer.headers.value("content-length"), QByteArray::number(expected.size()));
        QCOMPARE(answer.body.size(), expected.size());
        QVERIFY(answer.body == expected);
        // For "bytes=1000-" the header must read "bytes 1000-204799/204800". A 200 must not have
        // it, or a client could take the whole file for a part.
        if (status == 206)
            QCOMPARE(answer.headers.value("content-range"),
                     "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + size);
        else
            QVERIFY(!answer.headers.contains("content-range"));
    }

    void cutSwitchBreaksOneTransferAtItsByte() {
        setSwitches("cut-at=1000");
        const RawAnswer cut = exchange(_port, "GET", _setupPath);
        QCOMPARE(cut.status, 200);
        // The head still promises all 204800 bytes although 1000 follow, so a client can notice
        // the cut only by counting.
        QCOMPARE(cut.headers.value("content-length"), QByteArray::number(_zenthraSetup.size()));
        QVERIFY(cut.closed);
        QCOMPARE(cut.body.size(), 1000);
        QVERIFY(cut.body == _zenthraSetup.left(1000));
        // The switch is used up: the rest comes whole, and the two parts make the file.
        const RawAnswer rest = exchange(_port, "GET", _setupPath, {"Range: bytes=1000-"});
        QCOMPARE(rest.status, 206);
        QVERIFY(cut.body + rest.body == _zenthraSetup);
    }

    void cutSwitchEveryTime() {
        // Here cut-times=0 means that the cut does not wear off, unlike the single cut in the test
        // before. With cut-at=0 the head arrives complete and no body byte follows.
        setSwitches("cut-at=0&cut-times=0");
        for (int i = 0; i < 2; ++i) {
            const RawAnswer cut = exchange(_port, "GET", _setupPath);
            QCOMPARE(cut.status, 200);
            QVERIFY(cut.closed);
            QCOMPARE(cut.body.size(), 0);
        }
        // A range that starts after the byte does not cover it.
        QCOMPARE(exchange(_port, "GET", _setupPath, {"Range: bytes=10-19"}).body, _zenthraSetup.mid(10, 10));
        // A cut without a limit would break the tests that follow, so it is switched off, and a
        // whole transfer proves it.
        setSwitches("cut-at=-1");
        QCOMPARE(exchange(_port, "GET", _setupPath).body.size(), _zenthraSetup.size());
    }

    void stallSwitchHoldsTheConnection() {
        setSwitches("stall-at=5000");
        // The exchange gives up after 1500 ms. A stall differs from a cut in that the connection
        // is still open then, with exactly 5000 body bytes received.
        const RawAnswer stalled = exchange(_port, "GET", _setupPath, {}, 1500);
        QCOMPARE(stalled.status, 200);
        QVERIFY(!stalled.closed);
        QCOMPARE(stalled.body.size(), 5000);
        QVERIFY(stalled.body == _zenthraSetup.left(5000));
        // The stall held one transfer only, so this one comes whole and nothing has to be switched
        // off.
        QCOMPARE(exchange(_port, "GET", _setupPath).body.size(), _zenthraSetup.size());
    }

    void unavailableSwitchAnswers503WithRetryAfter() {
        // The number counts requests: the next two get 503 with the given Retry-After, and the
        // third is served normally.
        setSwitches("unavailable=2&retry-after=7");
        for (int i = 0; i < 2; ++i) {
            const RawAnswer busy = exchange(_port, "GET", _setupPath);
            QCOMPARE(busy.status, 503);
            QCOMPARE(busy.headers.value("retry-after"), QByteArray("7"));
        }
        QCOMPARE(exchange(_port, "GET", _setupPath).status, 200);
    }

    void noRangesSwitchServesWholeFiles() {
        setSwitches("no-ranges=1");
        const RawAnswer whole = exchange(_port, "GET", _setupPath, {"Range: bytes=100-199"});
        // Switched back before the checks, because a failed QCOMPARE leaves the test at once and
        // would leave ranges off for the later ones.
        setSwitches("no-ranges=0");
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.headers.value("accept-ranges"), QByteArray("none"));
        QVERIFY(whole.body == _zenthraSetup);
    }

    void downSwitchRefusesTheExchangesButServesFiles() {
        setSwitches("down=1");
        auto network = controller();
        QString error;
        testing_support::runTask(
            network->request<NotificationRes>(QStringLiteral("/api/Notification"), NotificationReq()),
            &error);
        QCOMPARE(error, QStringLiteral("failed to request : 503"));
        // Cleared so that the text of the first failure cannot pass for the second.
        error.clear();
        testing_support::runTask(network->request<LoginRes>(QStringLiteral("api/Login"), LoginReq()), &error);
        QCOMPARE(error, QStringLiteral("failed to request : 503"));
        // The down switch covers the api exchanges only; setup files keep coming.
        QCOMPARE(exchange(_port, "GET", _setupPath).status, 200);
        setSwitches("down=0");
        error.clear();
        testing_support::runTask(network->request<LoginRes>(QStringLiteral("api/Login"), LoginReq()), &error);
        QCOMPARE(error, QString());
    }

    void throttleSwitchSpreadsTheTransfer() {
        // 64 KiB a second: a 200 KiB file cannot have come whole within the first second. Only an
        // upper bound on what has come by a time is checked, which a slow machine cannot break.
        setSwitches("throttle=64");
        QElapsedTimer clock;
        clock.start();
        const RawAnswer early = exchange(_port, "GET", _setupPath, {}, 1000);
        // Read as soon as the exchange returns, so it covers the time in which bytes could arrive,
        // and the request that lifts the throttle is not counted.
        const qint64 elapsed = clock.elapsed();
        setSwitches("throttle=0");
        QCOMPARE(early.status, 200);
        // The rate times the elapsed time, with 200 ms of slack and another tenth of a second's
        // worth on top. For 1000 ms that is 78643 + 6553 = 85196 bytes, far below the file's
        // 204800.
        const qint64 allowed = 64 * 1024 * (elapsed + 200) / 1000 + 64 * 1024 / 10;
        QVERIFY2(early.body.size() <= allowed,
                 qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(early.body.size()).arg(elapsed)));
        QVERIFY(early.body.size() < _zenthraSetup.size());
        QVERIFY(early.body == _zenthraSetup.left(early.body.size()));
    }

    void controlRejectsUnknownSwitches() {
        // A known switch with a value that is not a number and a switch that does not exist are
        // both refused with 400. A missing file is a plain 404.
        QCOMPARE(exchange(_port, "POST", "/control/switches?cut-at=x").status, 400);
        QCOMPARE(exchange(_port, "POST", "/control/switches?jump=1").status, 400);
        QCOMPARE(exchange(_port, "GET", "/files/none.exe").status, 404);
    }

    // A bad value on the command line must stop the program with exit code 2 and a reason on
    // standard error. Had it been accepted, the service would keep running and waitForFinished
    // would return false after 20 seconds.
    void badSwitchEndsWithReason() {
        QProcess process;
        process.start(servicePath(),
                      {QStringLiteral("--catalogue"), _dir.filePath(QStringLiteral("catalogue.json")),
                       QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cut-at"),
                       QStringLiteral("soon")});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(QString::fromUtf8(process.readAllStandardError())
                    .contains(QStringLiteral("bad value for cut-at")));
    }

    // Over TLS with a throw-away certificate: refused while nothing trusts its authority, used
    // once the system does.
    void servesOverTls() {
        QTemporaryDir dir;
        const testing_support::TestCertificates certificates(dir.path());
        // Without certificates there is nothing to test, so the test is skipped with the reason
        // instead of failing.
        if (!certificates.error.isEmpty())
            QSKIP(qPrintable(certificates.error));
        QProcess tls;
        tls.start(servicePath(),
                  {QStringLiteral("--catalogue"), _dir.filePath(QStringLiteral("catalogue.json")),
                   QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls-cert"),
                   certificates.serverCert, QStringLiteral("--tls-key"), certificates.serverKey});
        QVERIFY(tls.waitForStarted());
        // Also ends when the process has stopped, so a service that cannot start is reported at
        // once, with its standard error, instead of after the full 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(tls.canReadLine() || tls.state() == QProcess::NotRunning, 20000);
        const QString first = QString::fromUtf8(tls.readLine()).trimmed();
        QVERIFY2(first.startsWith(QStringLiteral("listening on https://127.0.0.1:")),
                 qPrintable(first + QString::fromUtf8(tls.readAllStandardError())));
        const QString origin = first.mid(QStringLiteral("listening on ").size());
        // The environment now names the https origin and the live phase. It stays loaded after
        // this test, and controller() loads the plain one again for the tests that need it.
        testing_support::loadEnv(testing_support::demoEnv(origin).replace(
            QStringLiteral("SERVICE_PHASE=dev"), QStringLiteral("SERVICE_PHASE=live")));
        {
            network::NetworkController network(std::make_unique<testing_support::FakeConnectivity>());
            QString error;
            testing_support::runTask(
                network.request<NotificationRes>(QStringLiteral("/api/Notification"), NotificationReq()),
                &error);
            // "null" stands where the 503 appeared in the down test: the handshake failed, so
            // there is no HTTP status to report.
            QCOMPARE(error, QStringLiteral("failed to request : null"));
        }
        {
            // Declared before the controller, so the authority is in place when the controller is
            // built and outlasts it. A new controller is used so that nothing from the refused
            // attempt is carried over.
            testing_support::TrustedAuthority trust(certificates.caCert);
            network::NetworkController network(std::make_unique<testing_support::FakeConnectivity>());
            QString error;
            const auto answer = testing_support::runTask(
                network.request<LoginRes>(QStringLiteral("api/Login"), LoginReq()), &error);
            QCOMPARE(error, QString());
            // The offered address is the service's own https one.
            QVERIFY(QString::fromStdString(answer->single().playappupdate().updateurl())
                        .startsWith(origin + QStringLiteral("files/")));
        }
        // If a check above leaves the test early, the QProcess destructor kills the child instead.
        tls.kill();
        tls.waitForFinished();
    }

    void badCertificateEndsWithReason() {
        QProcess process;
        // The catalogue serves as certificate and key because it exists and can be read but holds
        // no PEM text, so the failure is about the content and not about a missing file.
        process.start(servicePath(),
                      {QStringLiteral("--catalogue"), _dir.filePath(QStringLiteral("catalogue.json")),
                       QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tls-cert"),
                       _dir.filePath(QStringLiteral("catalogue.json")), QStringLiteral("--tls-key"),
                       _dir.filePath(QStringLiteral("catalogue.json"))});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(
            QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("no PEM certificate")));
    }

    // A setup program replaced on disk gets new validators, and the login offers its new digest.
    void replacedFileGetsNewValidatorsAndDigest() {
        const QByteArray etag = exchange(_port, "HEAD", _setupPath).headers.value("etag");
        // Half the size and made with another argument, so the new file differs from the old one
        // in length as well as in its bytes.
        const QByteArray replaced = testing_support::pattern(100 * 1024, 7);
        // A later modification time: the clock past the file's by more than a file system's
        // coarse tick.
        const qint64 written = QFileInfo(_dir.filePath(QStringLiteral("files/zenthra-setup.exe")))
                                   .lastModified()
                                   .toMSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > written + 10);
        writeFile(_dir.filePath(QStringLiteral("files/zenthra-setup.exe")), replaced);
        // The old tag no longer matches, so the range from byte 10 is dropped and the complete new
        // file comes, not its tail.
        const RawAnswer after = exchange(_port, "GET", _setupPath, {"Range: bytes=10-", "If-Range: " + etag});
        QCOMPARE(after.status, 200);
        QVERIFY(after.headers.value("etag") != etag);
        QVERIFY(after.body == replaced);
        auto network = controller();
        LoginReq request;
        request.set_cpuname("");
        // The running service must offer the digest of what is on disk now. An old digest would
        // make a client refuse a download that is correct.
        QCOMPARE(QByteArray::fromStdString(login(*network, request).playappupdate().sha256()),
                 sha256(replaced));
        // Puts back the bytes that _zenthraSetup describes, so file and copy agree again.
        writeFile(_dir.filePath(QStringLiteral("files/zenthra-setup.exe")), _zenthraSetup);
    }

    // Each row has one fault, and the expected reason names the place, down to the list index in
    // "notices[0].end".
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
        // A file of its own, so the catalogue.json used by other tests stays as it is. It lies in
        // the same directory, so the row without a version still names a setup file that exists
        // and fails for the version alone.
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

// Starts a QCoreApplication without any GUI, so the tests run on a machine with no display and
// still have the event loop that processes and network replies need.
QTEST_GUILESS_MAIN(TestLauncherService)
#include "test_launcher_service.moc"

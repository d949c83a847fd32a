#include "support/fake_connectivity.h"
#include "support/network_server.h"
#include "support/run_task.h"

#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "platform/platform_services.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using testing_support::LogLines;
using testing_support::LoopbackHttpServer;
using testing_support::pattern;

namespace {

// What a download published, in the order it was delivered.
struct Published {
    QList<double> ratios;
    QList<bool> finished;
    QStringList failures;
    // isDownloading as the finished listener saw it.
    QList<bool> downloadingAtFinish;
};

// The server pauses between pieces, but a reader that is not scheduled for the whole pause (a
// loaded machine, a sanitizer build) receives two pieces in one read and publishes once for
// both. What must hold either way: every fraction is a piece boundary, they only climb, and
// the last one is the whole file.
bool climbsThroughBoundaries(const QList<double>& got, const QList<double>& boundaries) {
    if (got.isEmpty() || got.last() != 1.0)
        return false;
    qsizetype next = 0;
    for (double ratio : got) {
        while (next < boundaries.size() && boundaries[next] != ratio)
            ++next;
        if (next == boundaries.size())
            return false;
        ++next;
    }
    return true;
}

QString listed(const QList<double>& ratios) {
    QStringList words;
    for (double ratio : ratios)
        words << QString::number(ratio);
    return words.join(QStringLiteral(", "));
}

// Whether a library whose file name starts with `prefix` is mapped into this process (Linux).
bool libraryMapped(const QByteArray& prefix) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains('/' + prefix);
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    std::unique_ptr<LoopbackHttpServer> _server;
    std::unique_ptr<network::NetworkController> _controller;
    QObject* _listeners = nullptr;
    Published _zenthra;
    Published _launcher;

    QString _downloads;
    QString zenthraPath() const { return QDir(_downloads).filePath(QStringLiteral("ZenthraSetup.exe")); }

    void listen(network::NetworkRepository* repository) {
        _listeners = new QObject(this);
        repository->changeDownloadRatioStream.listen(_listeners, [this](double r) { _zenthra.ratios << r; });
        repository->downloadFinishedStateStream.listen(_listeners, [this, repository](bool v) {
            _zenthra.finished << v;
            _zenthra.downloadingAtFinish << repository->isDownloading;
        });
        repository->downloadFailedStream.listen(
            _listeners, [this](const download::DownloadFailure& f) { _zenthra.failures << f.message; });
        repository->changeLauncherDownloadRatioStream.listen(_listeners,
                                                             [this](double r) { _launcher.ratios << r; });
        repository->downloadLauncherFinishedStateStream.listen(_listeners,
                                                               [this](bool v) { _launcher.finished << v; });
        repository->downloadLauncherFailedStream.listen(
            _listeners, [this](const download::DownloadFailure& f) { _launcher.failures << f.message; });
    }

    // Delivers what the streams have queued: the task ends once the end is published, and the
    // listeners hear it on a later turn of the loop.
    static void settle() { testing_support::deliverQueued(); }

private Q_SLOTS:
    void init() {
        QVERIFY(_tmp.isValid());
        qputenv("TMPDIR", _tmp.path().toLocal8Bit());
        // The downloads' folder of this user's own in the temporary folder.
        _downloads = platform::directories().temporaryDirectory();
        for (const QString& name : QDir(_downloads).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(QDir(_downloads).filePath(name));
        _server = std::make_unique<LoopbackHttpServer>();
        testing_support::loadEnv(testing_support::demoEnv(_server->url()));
        _controller = std::make_unique<network::NetworkController>(
            std::make_unique<testing_support::FakeConnectivity>());
        // These cases are about one try; retrying has its own tests.
        download::DownloadSettings settings;
        settings.retry.retries = 0;
        _controller->setDownloadSettings(settings);
        _zenthra = {};
        _launcher = {};
        listen(_controller->networkRepository.get());
    }
    void cleanup() {
        delete _listeners;
        _controller.reset();
        _server.reset();
    }

    // Runs first. libcurl and the thirty libraries it brings, and libcrypto for the hash, are
    // loaded by the first download, not with the launcher: most starts download nothing.
    void librariesLoadWithTheFirstDownload() {
#ifdef Q_OS_LINUX
        QVERIFY(!libraryMapped("libcurl.so"));
        QVERIFY(!libraryMapped("libcrypto.so"));
        QString error;
        testing_support::runTask(_controller->downloadZenthra(_server->url(QStringLiteral("pieces/10"))),
                                 &error);
        settle();
        QCOMPARE(error, QString());
        QCOMPARE(_zenthra.finished, QList<bool>({true}));
        QVERIFY(libraryMapped("libcurl.so"));
        QVERIFY(libraryMapped("libcrypto.so"));
#else
        QSKIP("reads /proc/self/maps; elsewhere libcurl is linked in");
#endif
    }

    // Run by CTest's three stand-in entries (tests/CMakeLists.txt) in a process of its own that
    // finds first a libcurl, or a libcrypto, that loads but holds none of its functions, or a
    // libcurl older than the downloads need. A
    // download then fails before anything is sent, once, with the loader's reason and without
    // retrying, and leaves no file; the next one says the same instead of crashing.
    void unusableSystemLibrary() {
        const QString library = qEnvironmentVariable("ZENTHRA_STAND_IN_LIBRARY");
        if (library.isEmpty())
            QSKIP("runs in a process of its own, with a stand-in library found first");
        download::DownloadSettings settings;
        settings.retry.backoffBase = std::chrono::milliseconds(20);
        _controller->setDownloadSettings(settings);
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(pattern(10), QCryptographicHash::Sha256).toHex());
        const QString reason =
            library == QLatin1String("curl")
                ? QStringLiteral("failed to request : null (libcurl.so.4 has no curl_version_info)")
            : library == QLatin1String("old_curl")
                ? QStringLiteral("failed to request : null (libcurl 7.84.0 is older than 7.85.0, which downloads need)")
                : QStringLiteral("downloadZenthra cannot be checked: libcrypto.so.");
        LogLines log;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QString error;
            testing_support::runTask(
                _controller->downloadZenthra(_server->url(QStringLiteral("pieces/10")), sha), &error);
            settle();
            QCOMPARE(error, QString());
            QCOMPARE(_zenthra.failures.size(), attempt);
            QVERIFY2(_zenthra.failures.last().startsWith(reason), qPrintable(_zenthra.failures.last()));
        }
        QVERIFY(_zenthra.finished.isEmpty());
        QVERIFY(!_controller->networkRepository->isDownloading);
        QVERIFY(_server->requests.isEmpty());
        QVERIFY2(log.startingWith(QStringLiteral("downloadZenthra try ")).isEmpty(),
                 qPrintable(log.lines().join(u'\n')));
        QCOMPARE(QDir(_downloads).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void publishesFractionsThenEnd() {
        LogLines log;
        QString error;
        testing_support::runTask(
            _controller->downloadZenthra(_server->url(QStringLiteral("pieces/400,400,200"))), &error);
        settle();
        const QStringList lines = log.lines();
        QCOMPARE(error, QString());
        QVERIFY2(climbsThroughBoundaries(_zenthra.ratios, {0.4, 0.8, 1.0}),
                 qPrintable(listed(_zenthra.ratios)));
        QCOMPARE(_zenthra.finished, QList<bool>({true}));
        QCOMPARE(_zenthra.downloadingAtFinish, QList<bool>({false}));
        QVERIFY(_launcher.ratios.isEmpty() && _launcher.finished.isEmpty());
        const int pathLine = lines.indexOf(QStringLiteral("downloadZenthra path ") + zenthraPath());
        QVERIFY2(pathLine >= 0, qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.value(pathLine + 1),
                 QStringLiteral("downloadZenthra url ") + _server->url(QStringLiteral("pieces/400,400,200")));
        QFile file(zenthraPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pattern(1000));
        // The file, and the lock that keeps other launchers off it while this one lives.
        QCOMPARE(QDir(_downloads).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("ZenthraSetup.exe"), QStringLiteral("ZenthraSetup.exe.lock")}));
        _controller.reset();
        QCOMPARE(QDir(_downloads).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("ZenthraSetup.exe")}));
    }

    void launcherDownloadUsesItsOwnStreamsAndName() {
        QFile stale(QDir(_downloads).filePath(QStringLiteral("ZenthraLauncherSetup.exe")));
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("old old old old") > 0);
        stale.close();
        QString error;
        testing_support::runTask(_controller->downloadLauncher(_server->url(QStringLiteral("pieces/5,5"))),
                                 &error);
        settle();
        QCOMPARE(error, QString());
        QVERIFY2(climbsThroughBoundaries(_launcher.ratios, {0.5, 1.0}), qPrintable(listed(_launcher.ratios)));
        QCOMPARE(_launcher.finished, QList<bool>({true}));
        QVERIFY(_zenthra.ratios.isEmpty() && _zenthra.finished.isEmpty());
        QVERIFY(stale.open(QIODevice::ReadOnly));
        QCOMPARE(stale.readAll(), pattern(10));
        QVERIFY(!_controller->networkRepository->isDownloading);
    }

    void refusesWhileBusy_data() {
        QTest::addColumn<bool>("installing");
        QTest::addColumn<bool>("secondIsLauncher");
        QTest::newRow("second Zenthra download") << false << false;
        QTest::newRow("launcher while Zenthra downloads") << false << true;
        QTest::newRow("while installing") << true << false;
    }
    void refusesWhileBusy() {
        QFETCH(bool, installing);
        QFETCH(bool, secondIsLauncher);
        network::NetworkRepository* repository = _controller->networkRepository.get();
        repository->isInstalling = installing;
        std::optional<testing_support::StartedTask> first;
        if (!installing)
            first = testing_support::startTask(
                _controller->downloadZenthra(_server->url(QStringLiteral("pieces/100,100"))));
        const int requestsBefore = _server->requests.size();
        LogLines log;
        QString error;
        const QString url = _server->url(QStringLiteral("pieces/7"));
        testing_support::runTask(secondIsLauncher ? _controller->downloadLauncher(url)
                                                  : _controller->downloadZenthra(url),
                                 &error);
        const QStringList lines = log.lines();
        QCOMPARE(error, QString());
        QCOMPARE(lines, QStringList({QStringLiteral("다운로드 중")}));
        if (first) {
            QTRY_VERIFY(first->done());
            QCOMPARE(first->error(), QString());
        }
        settle();
        QCOMPARE(_launcher.ratios, QList<double>());
        if (installing)
            QCOMPARE(_zenthra.ratios, QList<double>());
        else
            QVERIFY2(climbsThroughBoundaries(_zenthra.ratios, {0.5, 1.0}),
                     qPrintable(listed(_zenthra.ratios)));
        QCOMPARE(_zenthra.finished.size(), installing ? 0 : 1);
        QVERIFY(_server->requests.size() <= requestsBefore + (installing ? 0 : 1));
        for (const auto& request : _server->requests)
            QVERIFY(request.path != "/pieces/7");
        QCOMPARE(repository->isDownloading, false);
    }

    // A transfer that ends cleanly is whole even when no length was stated: it stands under its
    // final name and its end is published, or the button would wait for it forever.
    void unsizedAnswersAreCompleteDownloads_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::newRow("no Content-Length") << "nolength/3000" << qint64(3000);
        QTest::newRow("compressed") << "deflate/5000" << qint64(5000);
    }
    void unsizedAnswersAreCompleteDownloads() {
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QString error;
        testing_support::runTask(_controller->downloadZenthra(_server->url(path)), &error);
        settle();
        QCOMPARE(error, QString());
        // The bar followed the bytes, short of the end that only the finish brings.
        QVERIFY(!_zenthra.ratios.isEmpty());
        QVERIFY(_zenthra.ratios.first() > 0.0 && _zenthra.ratios.last() < 1.0);
        QCOMPARE(_zenthra.finished, QList<bool>({true}));
        QVERIFY(_zenthra.failures.isEmpty());
        QFile file(zenthraPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pattern(size));
        // The next download is not refused forever.
        QVERIFY(!_controller->networkRepository->isDownloading);
    }

    // An offered address is read as browsers and curl read it: the scheme in any letter case,
    // blanks around it ignored. Only http and https are fetched; another scheme is refused with
    // a message before anything is sent, never joined to the service's address as a path.
    void offeredAddressesAreReadAsAddresses_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("around");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("capitals") << "HTTP"
                                  << "" << true;
        QTest::newRow("mixed case") << "Http"
                                    << "" << true;
        QTest::newRow("blanks around") << "http"
                                       << " \t" << true;
        QTest::newRow("ftp") << "ftp"
                             << "" << false;
        QTest::newRow("FILE") << "FILE"
                              << "" << false;
    }
    void offeredAddressesAreReadAsAddresses() {
        QFETCH(QString, scheme);
        QFETCH(QString, around);
        QFETCH(bool, fetched);
        const QString url = around + scheme +
                            _server->url(QStringLiteral("pieces/10")).mid(QStringLiteral("http").size()) +
                            around;
        QString error;
        testing_support::runTask(_controller->downloadZenthra(url), &error);
        settle();
        QCOMPARE(error, QString());
        if (fetched) {
            QCOMPARE(_zenthra.finished, QList<bool>({true}));
            QCOMPARE(_server->requests.size(), 1);
            QCOMPARE(_server->requests.first().path, QByteArray("/pieces/10"));
        } else {
            QCOMPARE(_zenthra.failures.size(), 1);
            QVERIFY2(_zenthra.failures.first().contains(QStringLiteral("only http and https")),
                     qPrintable(_zenthra.failures.first()));
            QVERIFY(_server->requests.isEmpty());
        }
    }

    void failuresLeaveNoFile_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<QString>("error");
        QTest::newRow("404") << "status/404"
                             << "" << false << "failed to request : 404";
        QTest::newRow("500") << "status/500"
                             << "" << false << "failed to request : 500";
        QTest::newRow("unreachable") << "http://127.0.0.1:1/setup.exe"
                                     << "" << false << "failed to request : null (";
        QTest::newRow("cut short under 200") << "short/1000/500"
                                             << "" << false << "failed to request : 200 (";
        // No setup program is empty, with or without a stated length.
        QTest::newRow("empty answer") << "pieces/0"
                                      << "" << false << "failed to request : 200 (an empty answer)";
        QTest::newRow("empty answer, no length") << "nolength/0"
                                                 << "" << false << "failed to request : 200 (an empty answer)";
        QTest::newRow("checksum mismatch")
            << "pieces/10" << QString(64, u'0') << false << "downloadZenthra SHA-256 mismatch";
        QTest::newRow("folder not writable") << "pieces/10"
                                             << "" << true << "cannot write";
    }
    void failuresLeaveNoFile() {
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        QFETCH(bool, unwritable);
        QFETCH(QString, error);
        // A whole file from an earlier run must not pass for this one.
        QFile stale(zenthraPath());
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("stale") > 0);
        stale.close();
        if (unwritable) {
            // The final name is a folder: nothing can be written or renamed there.
            QFile::remove(zenthraPath());
            QVERIFY(QDir(_downloads).mkdir(QStringLiteral("ZenthraSetup.exe")));
        }
        LogLines log;
        QString taskError;
        testing_support::runTask(
            _controller->downloadZenthra(url.startsWith(QStringLiteral("http")) ? url : _server->url(url),
                                         sha256),
            &taskError);
        settle();
        const QStringList lines = log.lines();
        // One way to the user: the failure stream, once; the task itself ends quietly.
        QCOMPARE(taskError, QString());
        QCOMPARE(_zenthra.failures.size(), 1);
        const QString failure = _zenthra.failures.first();
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
        QVERIFY2(!lines.contains(failure), qPrintable(lines.join(u'\n')));
        QVERIFY(_zenthra.finished.isEmpty());
        QVERIFY(!_controller->networkRepository->isDownloading);
        QStringList left = QDir(_downloads).entryList(QDir::Files | QDir::Hidden);
        // Nothing stays: this server sends no ETag nor date, so not even a cut transfer can be
        // continued (the engine's tests keep one that can).
        QCOMPARE(left, QStringList());
        if (unwritable)
            QDir(_downloads).rmdir(QStringLiteral("ZenthraSetup.exe"));
    }

    void matchingChecksumIsAccepted() {
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(pattern(300), QCryptographicHash::Sha256).toHex());
        QString error;
        testing_support::runTask(
            _controller->downloadZenthra(_server->url(QStringLiteral("pieces/100,200")), sha.toUpper()),
            &error);
        settle();
        QCOMPARE(error, QString());
        QCOMPARE(_zenthra.finished, QList<bool>({true}));
        QVERIFY(QFile::exists(zenthraPath()));
    }

    void missingFileNameKeyFailsAndFreesTheFlag() {
        testing_support::loadEnv(QStringLiteral("SERVICE_PHASE=dev\nEND_POINT=") + _server->url());
        QString error;
        testing_support::runTask(_controller->downloadZenthra(_server->url(QStringLiteral("pieces/10"))),
                                 &error);
        settle();
        QCOMPARE(error, QString());
        QCOMPARE(_zenthra.failures.size(), 1);
        QVERIFY2(_zenthra.failures.first().startsWith(
                     QStringLiteral("ZENTHRA_SETUP_FILE_NAME variable not found")),
                 qPrintable(_zenthra.failures.first()));
        QVERIFY(!_controller->networkRepository->isDownloading);
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"

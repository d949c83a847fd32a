// Downloads over a real loopback server that cuts, stalls, refuses ranges and answers 503: what
// resumes, what is retried, what fails at once, and what the user is told.

#include "core/network/download/download_job.h"
#include "core/network/download/file_sink.h"
#include "core/network/download/hashed_writer.h"
#include "core/network/download/retry_policy.h"
#include "core/network/download/transfer_check.h"
#include "core/network/download/transfer_engine.h"
#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "platform/platform_services.h"
#include "support/download_server.h"
#include "support/fake_connectivity.h"
#include "support/network_server.h"
#include "support/nginx_server.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using download::DownloadFailure;
using download::DownloadFailureKind;
using testing_support::DownloadServer;
using Step = testing_support::DownloadServer::Step;

Q_DECLARE_METATYPE(testing_support::DownloadServer::Step)

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QString sha256Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QCoro::Task<> runDetached(QCoro::Task<> task) {
    co_await std::move(task);
}

// A proxy lookup that answers only once the test lets it, noting the thread it ran on.
struct HeldLookup {
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    std::atomic<int> asked{0};
    QString thread;

    static std::function<QByteArray(const QString&)> asker(const std::shared_ptr<HeldLookup>& lookup) {
        return [lookup](const QString&) {
            lookup->thread = QThread::currentThread()->objectName();
            ++lookup->asked;
            std::unique_lock lock(lookup->mutex);
            lookup->released.wait(lock, [&lookup]() { return lookup->free; });
            return QByteArray();
        };
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            free = true;
        }
        released.notify_all();
    }
};

// Threads of this process, as the system lists them.
int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestDownloadEngine : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    std::unique_ptr<network::NetworkController> _controller;
    std::unique_ptr<QObject> _listeners;
    QList<double> _ratios;
    int _finished = 0;
    QList<DownloadFailure> _failures;
    QString _mounted;

    // In the downloads' folder of this user's own inside TMPDIR.
    static QString downloads() { return platform::directories().temporaryDirectory(); }
    QString finalPath() const { return QDir(downloads()).filePath(QStringLiteral("ZenthraSetup.exe")); }
    QString partialPath() const { return finalPath() + QStringLiteral(".partial"); }

    // The launcher's settings with waits short enough for a test.
    static download::DownloadSettings quick() {
        download::DownloadSettings settings;
        settings.retry.backoffBase = std::chrono::milliseconds(20);
        settings.stallSeconds = 1;
        settings.connectSeconds = 5;
        return settings;
    }

    // quick(), with files of `from` bytes or more fetched over `connections` connections.
    static download::DownloadSettings ranged(qint64 from = 1 << 20, int connections = 4) {
        download::DownloadSettings settings = quick();
        settings.rangesFrom = from;
        settings.connections = connections;
        return settings;
    }

    // The Range headers the test server was asked with, in order ("" for none).
    static QStringList rangesAsked(const DownloadServer& server) {
        QStringList ranges;
        for (const DownloadServer::Request& request : server.requests)
            ranges << QString::fromLatin1(request.headers.value("range"));
        return ranges;
    }

    // quick(), with `retries` retries after the first try.
    static download::DownloadSettings withRetries(int retries) {
        download::DownloadSettings settings = quick();
        settings.retry.retries = retries;
        return settings;
    }

    // A download of `server`'s file that stops sending after 100 KiB, with a stall limit long
    // enough to keep it in flight; returns once those 100 KiB are in the partial file.
    void startStalledDownload(DownloadServer& server) {
        server.script = {Step::stall(100 * 1024)};
        download::DownloadSettings patient = quick();
        patient.stallSeconds = 30;
        startController(patient);
        runDetached(_controller->downloadZenthra(server.url(), sha256Of(server.body())));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partialPath()).size(), qint64(100 * 1024), 10000);
    }

    void startController(const download::DownloadSettings& settings = quick()) {
        _listeners.reset();
        _controller = std::make_unique<network::NetworkController>(
            std::make_unique<testing_support::FakeConnectivity>());
        _controller->setDownloadSettings(settings);
        _listeners = std::make_unique<QObject>();
        network::NetworkRepository* repository = _controller->networkRepository.get();
        repository->changeDownloadRatioStream.listen(_listeners.get(), [this](double r) { _ratios << r; });
        repository->downloadFinishedStateStream.listen(_listeners.get(), [this](bool) { ++_finished; });
        repository->downloadFailedStream.listen(_listeners.get(),
                                                [this](const DownloadFailure& f) { _failures << f; });
    }

    // Starts a Zenthra download and waits for its end or its failure.
    bool download(const QString& url, const QString& sha256 = QString(), int timeoutMs = 20000) {
        const int ends = _finished + static_cast<int>(_failures.size());
        runDetached(_controller->downloadZenthra(url, sha256));
        const bool ended = QTest::qWaitFor(
            [&]() {
                return _finished + _failures.size() > ends && !_controller->networkRepository->isDownloading;
            },
            timeoutMs);
        testing_support::deliverQueued(); // stream deliveries queued behind the end
        return ended;
    }

    QByteArray finalBytes() const {
        QFile file(finalPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool ratiosNeverGoBack() const {
        for (qsizetype i = 1; i < _ratios.size(); ++i) {
            if (_ratios[i] < _ratios[i - 1])
                return false;
        }
        return true;
    }

    // A small tmpfs with mount `options` as the temporary folder (unmounted by cleanup()); empty
    // with the reason when this machine cannot mount one.
    QString mountTemporaryDisk(const QString& options, QString* why) {
        const QString disk = _tmp.filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              options, QStringLiteral("tmpfs"), disk});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            *why = QStringLiteral("cannot mount a small tmpfs here (needs root): ") +
                   QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            return {};
        }
        _mounted = disk;
        qputenv("TMPDIR", disk.toLocal8Bit());
        return disk;
    }

    // What an earlier run would leave: `held` as the partial file (none when null) and a record
    // that lets the download continue it, its ETag followed by `tagTail`.
    void leaveEarlierRun(const DownloadServer& server, const QByteArray& held, const QByteArray& tagTail = {}) {
        if (!held.isNull()) {
            QFile partial(partialPath());
            QVERIFY(partial.open(QIODevice::WriteOnly));
            partial.write(held);
        }
        QJsonObject record{{QStringLiteral("url"), server.url()},
                           {QStringLiteral("etag"), QString::fromLatin1(server.etag() + tagTail)},
                           {QStringLiteral("length"), static_cast<double>(server.body().size())}};
        // What it held when it was last kept, and the digest of those bytes.
        if (!held.isEmpty()) {
            record.insert(QStringLiteral("held"), static_cast<double>(held.size()));
            record.insert(QStringLiteral("heldSha256"), sha256Of(held));
        }
        QFile file(partialPath() + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    }

private Q_SLOTS:
    void init() {
        QVERIFY(_tmp.isValid());
        QDir(_tmp.path()).removeRecursively();
        QDir().mkpath(_tmp.path());
        qputenv("TMPDIR", _tmp.path().toLocal8Bit());
        testing_support::loadEnv(testing_support::demoEnv());
        _ratios.clear();
        _finished = 0;
        _failures.clear();
        startController();
    }
    void cleanup() {
        _listeners.reset();
        _controller.reset();
        if (!_mounted.isEmpty()) {
            QProcess::execute(QStringLiteral("umount"), {_mounted});
            _mounted.clear();
        }
    }

    // A transfer broken off anywhere continues from there: the file is byte for byte the
    // offered one, checked once as a whole, and the bar never goes back.
    void aCutTransferResumes_data() {
        QTest::addColumn<qint64>("cutAt");
        QTest::newRow("after the first byte") << qint64(1);
        QTest::newRow("in the middle") << qint64(150 * 1024);
        QTest::newRow("before the last byte") << qint64(300 * 1024 - 1);
    }
    void aCutTransferResumes() {
        QFETCH(qint64, cutAt);
        DownloadServer server(randomBytes(300 * 1024, 1));
        server.script = {Step::cut(cutAt)};
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));

        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 2);
        QCOMPARE(server.requests[1].headers.value("range"), "bytes=" + QByteArray::number(cutAt) + '-');
        QCOMPARE(server.requests[1].headers.value("if-range"), server.etag());
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra verified ")).size(), 1);
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra try 2 of 6 in ")).size(), 1);
        QVERIFY(ratiosNeverGoBack());
        QCOMPARE(_ratios.last(), 1.0);
        // The file, and the lock that keeps other launchers off it while this one lives.
        QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("ZenthraSetup.exe"), QStringLiteral("ZenthraSetup.exe.lock")}));
    }

    // A file of several of the writer's pieces, cut twice at places that are no piece's edge:
    // what was gathered reaches the partial file at each cut, and the hash, taken on its own
    // thread, is that of the file put together from the three answers.
    void aLargeFileCutTwiceResumesAndChecks() {
        DownloadServer server(randomBytes(5 * 1024 * 1024 + 336, 21));
        server.script = {Step::cut(2 * 1024 * 1024 + 17), Step::cut(4 * 1024 * 1024 + 1)};
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 3);
        QCOMPARE(server.requests[2].headers.value("range"), QByteArray("bytes=4194305-"));
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra verified ")).size(), 1);
    }

    // The writer's hash, on its own thread, equals one SHA-256 over the same bytes however they
    // come: pieces of odd sizes, smaller and larger than its own, written early by a pause; and
    // starting the hash again forgets what went before. Dropped with pieces still queued, it
    // leaves no thread behind.
    void theWriterHashesExactlyWhatItWrote() {
        const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 8, 22);
        const QString path = QDir(_tmp.path()).filePath(QStringLiteral("pieces.bin"));
        const int threadsBefore = threadCount();
        {
            download::FileSink sink(path);
            download::Sha256 hash;
            QVERIFY(hash.unavailable().isEmpty());
            download::HashedWriter writer(sink, &hash, 64 * 1024 + 3, 3);
            for (int round = 0; round < 2; ++round) {
                QVERIFY(sink.open(true));
                writer.resetHash();
                const qsizetype sizes[] = {1, 7, 65539, 4093, 300001, 2, 131072};
                qsizetype at = 0;
                for (int i = 0; at < bytes.size(); ++i) {
                    const qsizetype size = std::min(sizes[i % 7] + round, bytes.size() - at);
                    QVERIFY(writer.add(bytes.constData() + at, size));
                    at += size;
                    if (i % 5 == 4 && writer.holdsBytes())
                        QVERIFY(writer.flush()); // a pause in the transfer
                }
                QVERIFY(writer.flush());
                QVERIFY(!writer.holdsBytes());
                QCOMPARE(writer.hex(), sha256Of(bytes));
                sink.close();
                QFile file(sink.partialPath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), bytes);
            }
            QVERIFY(threadCount() > threadsBefore);

            // Ended with pieces queued, as a cancel leaves it.
            QVERIFY(sink.open(true));
            QVERIFY(writer.add(bytes.constData(), bytes.size()));
        }
        // The join has returned; the system lists the thread a moment longer while it unwinds.
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 5000);
    }

    // abort() in the middle of a download: the transfer stops and its thread is joined, the
    // download ends without publishing either end, no file stands under the final name, and a
    // download asked for afterwards is refused before anything is sent.
    void abortEndsTheDownloadInFlight() {
        DownloadServer server(randomBytes(256 * 1024, 3));
        startStalledDownload(server);
        if (QTest::currentTestFailed())
            return;
        testing_support::LogLines log;
        QCOMPARE(_controller->inFlight(), 1);

        _controller->abort();
        QVERIFY(_controller->isAborted());
        QTRY_COMPARE_WITH_TIMEOUT(_controller->inFlight(), 0, 5000);
        QVERIFY(!_controller->networkRepository->isDownloading);
        testing_support::deliverQueued();
        QCOMPARE(_finished, 0);
        QCOMPARE(_failures.size(), 0);
        QVERIFY(!QFile::exists(finalPath()));
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra cancelled")).size(), 1);

        const qsizetype asked = server.requests.size();
        runDetached(_controller->downloadZenthra(server.url(), sha256Of(server.body())));
        QVERIFY(!_controller->networkRepository->isDownloading);
        QCOMPARE(_controller->inFlight(), 0);
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra refused")).size(), 1);
        testing_support::deliverQueued();
        QCOMPARE(server.requests.size(), asked);
        QCOMPARE(_finished + _failures.size(), 0);
    }

    // A download stopped in the middle (a cancel, the launcher closed) keeps its partial file
    // only when the server gave something to continue it by; otherwise nothing stays to fill the
    // disk.
    void aStoppedDownloadKeepsOnlyWhatCanBeContinued_data() {
        QTest::addColumn<bool>("validators");
        QTest::addColumn<bool>("closed");
        QTest::newRow("cancelled, with validators") << true << false;
        QTest::newRow("cancelled, without validators") << false << false;
        QTest::newRow("closed, without validators") << false << true;
    }
    void aStoppedDownloadKeepsOnlyWhatCanBeContinued() {
        QFETCH(bool, validators);
        QFETCH(bool, closed);
        DownloadServer server(randomBytes(256 * 1024, 37));
        server.validators = validators;
        startStalledDownload(server);
        if (QTest::currentTestFailed())
            return;
        if (closed) {
            _controller.reset(); // the launcher ends
        } else {
            _controller->abort();
            QTRY_COMPARE_WITH_TIMEOUT(_controller->inFlight(), 0, 5000);
        }
        QCOMPARE(QFile::exists(partialPath()), validators);
        QCOMPARE(QFile::exists(partialPath() + QStringLiteral(".json")), validators);
        QVERIFY(!QFile::exists(finalPath()));
    }

    // The launcher ended in the middle of a download: the next one asks only for the rest.
    void aNewStartResumesWhatTheLastRunLeft() {
        DownloadServer server(randomBytes(256 * 1024, 2));
        startStalledDownload(server);
        if (QTest::currentTestFailed())
            return;
        _controller.reset(); // the launcher ends

        startController();
        _ratios.clear();
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 2);
        QCOMPARE(server.requests[1].headers.value("range"), QByteArray("bytes=102400-"));
        QCOMPARE(
            log.startingWith(QStringLiteral("downloadZenthra resuming at 102400 of 262144 bytes")).size(), 1);
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra verified ")).size(), 1);
        // The first fraction already counts what the last run left.
        QVERIFY(_ratios.first() >= 100.0 / 256.0);
    }

    // What a partial file holds is compared with the digest its record keeps before it is
    // continued, checksum offered or not: bytes changed on disk start the download over; bytes a
    // killed launcher wrote past its last record are cut off and the rest continued; a record
    // without a digest (a launcher ended within its first try) vouches for nothing.
    void aPartialFileIsComparedWithItsRecord_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("range"); // what the next run asks for; empty: the whole file
        QTest::newRow("first 40 KiB replaced") << "replace" << QByteArray();
        QTest::newRow("bytes past the record") << "append" << QByteArray("bytes=102400-");
        QTest::newRow("no digest in the record") << "forget" << QByteArray();
        QTest::newRow("untouched") << "" << QByteArray("bytes=102400-");
    }
    void aPartialFileIsComparedWithItsRecord() {
        QFETCH(QString, change);
        QFETCH(QByteArray, range);
        DownloadServer server(randomBytes(256 * 1024, 38));
        startStalledDownload(server);
        if (QTest::currentTestFailed())
            return;
        _controller.reset(); // the launcher ends, its record kept
        QFile partial(partialPath());
        QCOMPARE(partial.size(), qint64(100 * 1024));
        if (change == QStringLiteral("replace")) {
            QVERIFY(partial.open(QIODevice::ReadWrite));
            partial.write(QByteArray(40960, 'Z'));
            partial.close();
        } else if (change == QStringLiteral("append")) {
            QVERIFY(partial.open(QIODevice::Append));
            partial.write(QByteArray(5000, 'Z'));
            partial.close();
        } else if (change == QStringLiteral("forget")) {
            QFile record(partialPath() + QStringLiteral(".json"));
            QVERIFY(record.open(QIODevice::ReadOnly));
            QJsonObject object = QJsonDocument::fromJson(record.readAll()).object();
            record.close();
            QVERIFY(object.contains(QStringLiteral("heldSha256")));
            object.remove(QStringLiteral("held"));
            object.remove(QStringLiteral("heldSha256"));
            QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
            record.write(QJsonDocument(object).toJson());
            record.close();
        }

        startController();
        testing_support::LogLines log;
        QVERIFY(download(server.url())); // no checksum offered: only the record can tell
        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(server.requests.last().headers.value("range"), range);
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra resuming at 102400")).size(),
                 range.isEmpty() ? 0 : 1);
    }

    // A new file under the same address (another ETag), or a server that cannot send ranges:
    // the download starts over and ends with the file the server has now.
    void startsOverWhenTheRestCannotFollow_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("ranges");
        QTest::newRow("the file changed") << true << true;
        QTest::newRow("no ranges") << false << false;
    }
    void startsOverWhenTheRestCannotFollow() {
        QFETCH(bool, changed);
        QFETCH(bool, ranges);
        DownloadServer server(randomBytes(200 * 1024, 3));
        server.acceptRanges = ranges;
        server.script = {Step::cut(120 * 1024)};
        startController(withRetries(0));
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(120 * 1024));
        const QByteArray oldTag = server.etag();
        if (changed)
            server.setBody(randomBytes(180 * 1024, 4));

        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(server.requests[1].headers.value("if-range"), oldTag);
        QCOMPARE(
            log.startingWith(QStringLiteral("downloadZenthra starting over: the server sent the whole file"))
                .size(),
            1);
        QVERIFY(!QFile::exists(partialPath()));
    }

    // In the live phase a setup program is only taken over https: a plain http address is
    // refused before a byte goes out, through the failure stream, and leaves nothing behind.
    void liveRefusesPlainHttpBeforeSending() {
        _listeners.reset();
        _controller.reset();
        QString env = testing_support::demoEnv(QStringLiteral("https://example.invalid/"));
        QVERIFY(env.contains(QStringLiteral("SERVICE_PHASE=dev\n")));
        env.replace(QStringLiteral("SERVICE_PHASE=dev\n"), QStringLiteral("SERVICE_PHASE=live\n"));
        testing_support::loadEnv(env);
        startController();
        QCOMPARE(_controller->servicePhase(), QStringLiteral("live"));

        DownloadServer server(randomBytes(1024, 12));
        QVERIFY(server.url().startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(download(server.url(), sha256Of(server.body())));

        QCOMPARE(int(_failures.size()), 1);
        QVERIFY2(_failures.first().message.contains(QStringLiteral("refused address")),
                 qPrintable(_failures.first().message));
        QCOMPARE(int(server.requests.size()), 0);
        QVERIFY(!QFile::exists(finalPath()));
        QVERIFY(!QFile::exists(partialPath()));
        QVERIFY(!_controller->networkRepository->isDownloading);
    }

    // Transient failures are tried again by themselves, each try resuming.
    void transientFailuresAreRetried_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("reason");
        QTest::newRow("stall") << Step::stall(64 * 1024) << "failed to request : 200 (";
        QTest::newRow("503") << Step::answer(503) << "failed to request : 503";
        QTest::newRow("429") << Step::answer(429) << "failed to request : 429";
        QTest::newRow("connection closed before the answer") << Step::cut(0) << "failed to request : 200 (";
    }
    void transientFailuresAreRetried() {
        QFETCH(Step, step);
        QFETCH(QString, reason);
        DownloadServer server(randomBytes(128 * 1024, 5));
        server.script = {step};
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 2);
        const QStringList tries = log.startingWith(QStringLiteral("downloadZenthra try 2 of 6 in "));
        QCOMPARE(tries.size(), 1);
        QVERIFY2(tries.first().contains(QStringLiteral(" s: ") + reason), qPrintable(tries.first()));
    }

    // A Retry-After of up to a minute is waited for; a longer one ends the tries at once.
    void retryAfterIsHonoured() {
        DownloadServer server(randomBytes(64 * 1024, 6));
        server.script = {Step::answer(503, "Retry-After: 1\r\n")};
        testing_support::LogLines log;
        QVERIFY(download(server.url()));
        QCOMPARE(_finished, 1);
        QCOMPARE(int(server.requests.size()), 2);
        QCOMPARE(
            log.startingWith(QStringLiteral("downloadZenthra try 2 of 6 in 1.0 s: failed to request : 503"))
                .size(),
            1);
        QVERIFY(server.requests[1].atMs - server.requests[0].atMs >= 950);

        server.script = {Step::answer(503, "Retry-After: 120\r\n")};
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().message, QStringLiteral("failed to request : 503"));
        QCOMPARE(int(server.requests.size()), 3);
    }

    // What no retry mends fails at once, through the failure stream only.
    void permanentFailuresFailAtOnce_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("410") << 410;
    }
    void permanentFailuresFailAtOnce() {
        QFETCH(int, status);
        DownloadServer server(randomBytes(1024, 7));
        server.script = {Step::answer(status)};
        testing_support::LogLines log;
        QVERIFY(download(server.url()));
        QCOMPARE(int(server.requests.size()), 1);
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().message, QStringLiteral("failed to request : ") + QString::number(status));
        QCOMPARE(_failures.first().dialogTitleKey(), QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE"));
        QVERIFY(log.startingWith(QStringLiteral("downloadZenthra try")).isEmpty());
        QVERIFY(!QFile::exists(finalPath()) && !QFile::exists(partialPath()));
    }

    // When the tries are used up the user hears it once; the next click resumes.
    void usedUpTriesFailOnceAndTheNextClickResumes() {
        DownloadServer server(randomBytes(300 * 1024, 8));
        // The cut brings bytes, so the tries count again from it; two 503s then use them up.
        server.script = {Step::cut(50 * 1024), Step::answer(503), Step::answer(503)};
        startController(withRetries(2));
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().kind, DownloadFailureKind::network);
        QCOMPARE(_failures.first().message, QStringLiteral("failed to request : 503"));
        QVERIFY(log.lines().contains(QStringLiteral("downloadZenthra gave up after 3 tries")));
        QCOMPARE(int(server.requests.size()), 3);
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(50 * 1024));
        QVERIFY(!QFile::exists(finalPath()));
        QVERIFY(!_controller->networkRepository->isDownloading);

        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(server.requests.last().headers.value("range"), QByteArray("bytes=51200-"));
    }

    // The tries count per stretch without progress: a download that keeps moving between drops
    // is not ended by its sixth one.
    void aDownloadThatKeepsMovingOutlastsItsTries() {
        DownloadServer server(randomBytes(512 * 1024, 33));
        for (int cut = 1; cut <= 8; ++cut)
            server.script << Step::cut(cut * 48 * 1024);
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 9);
    }

    // A server that accepts and then sends nothing is given up within the quiet limit, with
    // tries to spare, and the log says why.
    void aDownloadWithoutAByteIsToldWithinTheQuietLimit() {
        DownloadServer server(randomBytes(64 * 1024, 34));
        for (int stall = 0; stall < 6; ++stall)
            server.script << Step::stall(0);
        download::DownloadSettings settings = quick();
        settings.quietLimit = std::chrono::seconds(3);
        startController(settings);
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().kind, DownloadFailureKind::network);
        // One-second stalls in a three-second limit: at most three tries of the six allowed.
        QVERIFY2(server.requests.size() >= 2 && server.requests.size() <= 3,
                 qPrintable(QString::number(server.requests.size())));
        const QStringList gaveUp = log.startingWith(QStringLiteral("downloadZenthra gave up after "));
        QCOMPARE(gaveUp.size(), 1);
        QVERIFY2(gaveUp.first().endsWith(QStringLiteral(": no progress for 3 s")),
                 qPrintable(gaveUp.first()));
        QVERIFY(!QFile::exists(finalPath()));
    }

    // Progress is bytes beyond the most the file ever held, a few KiB of them: a server that cuts
    // every try with nothing to continue by (so every try starts from zero) or that sends a byte
    // per connection and stalls is told within the tries or the quiet limit, not asked forever.
    // Either script, served to its end, would then give the whole file: a download that kept
    // counting its tries again would end "successfully" after all of them.
    void aDownloadWithoutRealProgressEnds_data() {
        QTest::addColumn<bool>("validators");
        QTest::addColumn<bool>("byteByByte");
        QTest::addColumn<QString>("why");
        QTest::newRow("cut at half, every try from zero") << false << false << "gave up after 6 tries";
        QTest::newRow("a byte per connection, then a stall") << true << true << "no progress for 4 s";
    }
    void aDownloadWithoutRealProgressEnds() {
        QFETCH(bool, validators);
        QFETCH(bool, byteByByte);
        QFETCH(QString, why);
        DownloadServer server(randomBytes(256 * 1024, 36));
        server.validators = validators;
        for (int i = 1; i <= 24; ++i)
            server.script << (byteByByte ? Step::stall(i) : Step::cut(128 * 1024));
        download::DownloadSettings settings = quick();
        settings.quietLimit = std::chrono::seconds(4);
        startController(settings);
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body()), 30000));
        QCOMPARE(_finished, 0);
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().kind, DownloadFailureKind::network);
        QVERIFY2(server.requests.size() <= 7, qPrintable(QString::number(server.requests.size())));
        const QStringList gaveUp = log.startingWith(QStringLiteral("downloadZenthra gave up after "));
        QCOMPARE(gaveUp.size(), 1);
        QVERIFY2(gaveUp.first().contains(why), qPrintable(gaveUp.first()));
        QVERIFY(!QFile::exists(finalPath()));
    }

    // A temporary folder that cannot be written is said as such before anything is asked, and
    // a volume without the room to spare names that room.
    void anUnwritableFolderIsSaidSo() {
        QString why;
        const QString disk = mountTemporaryDisk(QStringLiteral("size=1m,ro"), &why);
        if (disk.isEmpty())
            QSKIP(qPrintable(why));
        startController();
        DownloadServer server(randomBytes(96 * 1024, 35));
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures[0].kind, DownloadFailureKind::file);
        QCOMPARE(_failures[0].message,
                 QStringLiteral("cannot write ") + disk + QStringLiteral(" : the temporary folder cannot be written"));
        QCOMPARE(int(server.requests.size()), 0);

        // Writable, but a megabyte is less than the file and the room kept free.
        QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), disk});
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 2);
        QCOMPARE(_failures[1].kind, DownloadFailureKind::diskFull);
        QVERIFY2(_failures[1].message.contains(QStringLiteral("needs 98304 bytes and 8388608 bytes to spare, the disk has ")),
                 qPrintable(_failures[1].message));
    }

    // A chunked answer, or one the transport decoded, that ends cleanly is whole.
    void answersWithoutALengthAreWhole_data() {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("chunked") << true << false;
        QTest::newRow("gzip") << false << true;
        QTest::newRow("gzip, chunked") << true << true;
    }
    void answersWithoutALengthAreWhole() {
        QFETCH(bool, chunked);
        QFETCH(bool, gzip);
        DownloadServer server(QByteArray(200 * 1024, 'x') + randomBytes(100 * 1024, 9));
        server.chunked = chunked;
        server.gzip = gzip;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 0);
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QVERIFY(!QFile::exists(partialPath()));
        // The bar moved while the bytes came, without reaching the end before the end.
        QVERIFY(!_ratios.isEmpty());
        QVERIFY2(_ratios.first() > 0.0 && _ratios.last() < 1.0 && ratiosNeverGoBack(),
                 qPrintable(QString::number(_ratios.first()) + u' ' + QString::number(_ratios.last())));
    }

    // Without a stated length the bar follows the bytes: it moves from the first piece, grows
    // with every byte and stays short of the end.
    void progressWithoutALength_data() {
        QTest::addColumn<qint64>("held");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("nothing") << qint64(0) << 0.0 << 0.0;
        QTest::newRow("one piece") << qint64(64 * 1024) << 0.003 << 0.005;
        QTest::newRow("16 MiB") << qint64(16) * 1024 * 1024 << 0.5 << 0.5;
        QTest::newRow("1 GiB") << (qint64(1) << 30) << 0.95 << 0.95;
        QTest::newRow("past 2^53") << (qint64(1) << 62) << 0.95 << 0.95;
    }
    void progressWithoutALength() {
        QFETCH(qint64, held);
        QFETCH(double, low);
        QFETCH(double, high);
        const double fraction = download::unsizedProgress(held);
        QVERIFY2(fraction >= low && fraction <= high, qPrintable(QString::number(fraction)));
        QVERIFY(download::unsizedProgress(held + 1024 * 1024) >= fraction);
    }

    // A chunked answer cut before its last chunk is not whole: it is tried again.
    void aCutChunkedAnswerIsNotWhole() {
        DownloadServer server(randomBytes(256 * 1024, 10));
        server.chunked = true;
        server.script = {Step::cut(128 * 1024)};
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 2);
    }

    void redirectsAreBoundedAtFive() {
        DownloadServer server(randomBytes(4096, 11));
        QVERIFY(download(server.url(QStringLiteral("redirect/5/file"))));
        QCOMPARE(_finished, 1);
        QCOMPARE(int(server.requests.size()), 6);

        QVERIFY(download(server.url(QStringLiteral("redirect/6/file"))));
        QCOMPARE(int(_failures.size()), 1);
        QVERIFY2(_failures.first().message.startsWith(QStringLiteral("failed to request : 302 (")),
                 qPrintable(_failures.first().message));
        QCOMPARE(int(server.requests.size()), 6 + 6);
    }

    // The proxy is asked on the launcher's proxy thread, never the window's; a lookup that hangs
    // (WPAD on a bad network) holds neither the window nor an abort, and the next download is
    // not refused for it.
    void aHungProxyLookupHoldsNeitherTheWindowNorTheAbort() {
        auto lookup = std::make_shared<HeldLookup>();
        download::DownloadSettings settings = quick();
        settings.proxyFor = HeldLookup::asker(lookup);
        // Longer than this test holds the lookup: here the abort ends the wait, not its bound.
        settings.connectSeconds = 60;
        startController(settings);
        DownloadServer server(randomBytes(4096, 36));
        runDetached(_controller->downloadZenthra(server.url(), sha256Of(server.body())));
        QTRY_COMPARE_WITH_TIMEOUT(lookup->asked.load(), 1, 10000);
        // The window's thread turns: a timer posted now fires while the lookup hangs.
        bool fired = false;
        QTimer::singleShot(0, [&fired]() { fired = true; });
        QTRY_VERIFY(fired);
        QVERIFY(_controller->networkRepository->isDownloading);
        QCOMPARE(lookup->thread, QStringLiteral("proxy lookup"));

        testing_support::abortNetwork(_controller.get());
        QVERIFY(!_controller->networkRepository->isDownloading);
        QCOMPARE(int(server.requests.size()), 0);
        _listeners.reset();
        _controller.reset();
        lookup->release();

        // The proxy thread is free again for the next download.
        startController(settings);
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QCOMPARE(lookup->asked.load(), 2);
    }

    // A system whose proxy settings never answer is waited for no longer than a connection: the
    // download goes direct and the log says why, instead of installing forever.
    void aProxyThatNeverAnswersIsNotWaitedForever() {
        auto lookup = std::make_shared<HeldLookup>();
        download::DownloadSettings settings = quick();
        settings.proxyFor = HeldLookup::asker(lookup);
        settings.connectSeconds = 1;
        startController(settings);
        DownloadServer server(randomBytes(4096, 37));
        testing_support::LogLines log;
        const bool ended = download(server.url(), sha256Of(server.body()));
        lookup->release();
        QVERIFY(ended);
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QVERIFY2(log.lines().contains(QStringLiteral(
                     "downloadZenthra going direct: the system's proxy settings did not answer within 1 s")),
                 qPrintable(log.lines().join(u'\n')));
    }

    // Run by CTest's hung-lookup entry with a resolver preloaded that never answers for names
    // under hang.invalid: the launcher's close (abort, then the controller's end, which joins
    // the download's thread) comes back while the lookup still hangs.
    void aHungNameLookupNeverHoldsTheClose() {
        const auto* hung = reinterpret_cast<std::atomic<int>*>(::dlsym(RTLD_DEFAULT, "zenthra_hung_lookups"));
        if (!hung)
            QSKIP("runs in a process of its own, with a resolver preloaded that never answers");
        runDetached(_controller->downloadZenthra(QStringLiteral("http://setup.hang.invalid:8080/file"), QString()));
        QTRY_VERIFY_WITH_TIMEOUT(hung->load() >= 1, 10000);
        testing_support::abortNetwork(_controller.get());
        _listeners.reset();
        _controller.reset();
        QVERIFY(hung->load() >= 1);
        QVERIFY(_failures.isEmpty());
    }

    // The system's proxy settings apply to downloads (on Linux, the proxy environment variables).
    void theSystemProxyIsUsed() {
        DownloadServer proxy(randomBytes(8192, 14));
        qputenv("http_proxy", proxy.url(QString()).toLatin1());
        qunsetenv("no_proxy");
        const QString address = QStringLiteral("http://setup-files.invalid/file");
        const bool ended = download(address, sha256Of(proxy.body()));
        qunsetenv("http_proxy");
        QVERIFY(ended);
        QCOMPARE(_finished, 1);
        QCOMPARE(int(proxy.requests.size()), 1);
        QVERIFY(proxy.requests[0].proxied);
        QCOMPARE(proxy.requests[0].headers.value("host"), QByteArray("setup-files.invalid"));
        QCOMPARE(finalBytes(), proxy.body());
    }

    // DOWNLOAD_RATE_LIMIT_KBPS caps the transfer; the window hears progress at most once per
    // interval whatever the pieces.
    void theRateCapHolds() {
        testing_support::loadEnv(testing_support::demoEnv() +
                                 QStringLiteral("\nDOWNLOAD_RATE_LIMIT_KBPS=256\n"));
        download::DownloadSettings settings = quick();
        settings.progressInterval = std::chrono::milliseconds(200);
        startController(settings);
        const qint64 size = 640 * 1024;
        DownloadServer server(randomBytes(size, 12));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(download(server.url(), QString(), 30000));
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        const double rate = static_cast<double>(size) / 1024.0 / seconds;
        QVERIFY2(rate <= 256.0 * 1.1, qPrintable(QStringLiteral("%1 KiB/s").arg(rate)));
        QVERIFY2(_ratios.size() <= seconds / 0.2 + 2, qPrintable(QString::number(_ratios.size())));
        QCOMPARE(_ratios.last(), 1.0);
    }

    // A full disk is reported as such, before writing when the length is stated, and at the
    // failed write otherwise, where the partial file stays for a later resume.
    void aFullDiskIsSaidSo() {
        QString why;
        const QString disk = mountTemporaryDisk(QStringLiteral("size=4m"), &why);
        if (disk.isEmpty())
            QSKIP(qPrintable(why));
        // What fails here is the disk, never the transfer: a stall limit of one second is passed
        // by a loaded machine running the sanitizer build before the disk is full.
        download::DownloadSettings settings = quick();
        settings.stallSeconds = 15;
        startController(settings);

        DownloadServer server(randomBytes(16 * 1024 * 1024, 13));
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures[0].kind, DownloadFailureKind::diskFull);
        QCOMPARE(_failures[0].dialogTitleKey(), QStringLiteral("STR_DISK_FULL_POPUP_TITLE"));
        QCOMPARE(_failures[0].dialogDescKey(), QStringLiteral("STR_DISK_FULL_POPUP_DESC"));
        QCOMPARE(int(server.requests.size()), 1);
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(0));

        server.chunked = true; // no length to check before writing
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 2);
        QCOMPARE(_failures[1].kind, DownloadFailureKind::diskFull);
        QVERIFY2(_failures[1].message.contains(QStringLiteral("the disk is full")),
                 qPrintable(_failures[1].message));
        QCOMPARE(int(server.requests.size()), 2);
        QVERIFY(QFileInfo(partialPath()).size() > 0);
        QVERIFY(!QFile::exists(finalPath()));
    }

    void retryWaits_data() {
        QTest::addColumn<int>("retry");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<int>("retryAfter"); // -1: none
        QTest::addColumn<int>("waitMs");     // -1: give up
        QTest::newRow("first, least") << 1 << 0.0 << -1 << 750;
        QTest::newRow("first, middle") << 1 << 0.5 << -1 << 1000;
        QTest::newRow("fifth, middle") << 5 << 0.5 << -1 << 16000;
        QTest::newRow("fifth, most") << 5 << 1.0 << -1 << 20000;
        QTest::newRow("sixth") << 6 << 0.5 << -1 << -1;
        QTest::newRow("Retry-After above the backoff") << 1 << 0.5 << 30 << 30000;
        QTest::newRow("Retry-After below the backoff") << 4 << 0.5 << 2 << 8000;
        QTest::newRow("Retry-After of a minute") << 1 << 0.5 << 60 << 60000;
        QTest::newRow("Retry-After above a minute") << 1 << 0.5 << 61 << -1;
    }
    void retryWaits() {
        QFETCH(int, retry);
        QFETCH(double, jitter);
        QFETCH(int, retryAfter);
        QFETCH(int, waitMs);
        const download::RetryPolicy policy;
        const auto wait = policy.waitBefore(
            retry, retryAfter < 0 ? std::nullopt : std::optional(std::chrono::seconds(retryAfter)), jitter);
        QCOMPARE(wait ? static_cast<int>(wait->count()) : -1, waitMs);
    }

    // The cap's pacing: a transfer ahead of the rate waits until it is not.
    // The cap holds over every stretch: pieces of 64 KiB at 256 KiB/s, taken as fast as the
    // pacer lets them. After a slow stretch only a second's worth of credit is left to catch up.
    void pacing_data() {
        QTest::addColumn<int>("idleMs");      // before the first piece
        QTest::addColumn<qint64>("taken");    // by then, as a slow server gave them
        QTest::addColumn<int>("atOnce");      // pieces taken without a wait after that
        QTest::newRow("at the start") << 0 << qint64(0) << 1;
        QTest::newRow("on time") << 1000 << qint64(256 * 1024) << 1;
        QTest::newRow("a second behind") << 2000 << qint64(256 * 1024) << 5;
        QTest::newRow("after ten slow seconds") << 10000 << qint64(256 * 1024) << 5;
        QTest::newRow("after a minute of nothing") << 60000 << qint64(0) << 5;
    }
    void pacing() {
        QFETCH(int, idleMs);
        QFETCH(qint64, taken);
        QFETCH(int, atOnce);
        const auto start = download::Pacer::Clock::time_point{};
        const auto now = start + std::chrono::milliseconds(idleMs);
        download::Pacer pacer(256 * 1024, start);
        pacer.took(taken);
        int pieces = 0;
        while (pacer.waitAt(now).count() == 0 && pieces < 100) {
            pacer.took(64 * 1024);
            ++pieces;
        }
        QCOMPARE(pieces, atOnce);
        // The wait then is what the rate asks for the piece ahead: a quarter of a second.
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(pacer.waitAt(now)).count(), 250);
        download::Pacer uncapped(0, start);
        uncapped.took(1 << 30);
        QCOMPARE(uncapped.waitAt(start).count(), 0);
    }

    void retryAfterReadsSecondsAndDates() {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1445412360, Qt::UTC); // 07:26:00
        using download::RetryPolicy;
        QCOMPARE(RetryPolicy::parseRetryAfter("5", now), std::optional(std::chrono::seconds(5)));
        QCOMPARE(RetryPolicy::parseRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT", now),
                 std::optional(std::chrono::seconds(120)));
        QCOMPARE(RetryPolicy::parseRetryAfter("soon", now), std::optional<std::chrono::seconds>());
        QCOMPARE(RetryPolicy::parseRetryAfter("-3", now), std::optional<std::chrono::seconds>());
    }

    // A large file from a server that takes ranges comes over several connections at once, each
    // range written where it goes in the one held file and hashed in file order: the file is the
    // offered one byte for byte, and the bar never goes back. Against nginx, as a CDN serves it,
    // and against the test server, which sees every request.
    void rangesSideBySideWriteOneFile_data() {
        QTest::addColumn<bool>("nginx");
        QTest::newRow("nginx") << true;
        QTest::newRow("test server") << false;
    }
    void rangesSideBySideWriteOneFile() {
        QFETCH(bool, nginx);
        const QByteArray body = randomBytes(4 * 1024 * 1024 + 12345, 71);
        startController(ranged());
        testing_support::LogLines log;
        QStringList asked;
        if (nginx) {
            if (!testing_support::NginxServer::available())
                QSKIP("nginx is not installed");
            QTemporaryDir site;
            QFile file(QDir(site.path()).filePath(QStringLiteral("ZenthraSetup.exe")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
            file.close();
            testing_support::NginxServer server;
            QString why;
            QVERIFY2(server.start({site.path()}, &why), qPrintable(why));
            QVERIFY(download(server.url(QStringLiteral("ZenthraSetup.exe")), sha256Of(body)));
            for (const testing_support::NginxServer::Request& request : server.requests()) {
                if (!request.range.isEmpty())
                    asked << request.range + QStringLiteral(" ") + QString::number(request.status);
            }
        } else {
            DownloadServer server(body);
            QVERIFY(download(server.url(), sha256Of(body)));
            asked = rangesAsked(server);
            QCOMPARE(asked.takeFirst(), QString()); // the first request names the file
            for (QString& range : asked)
                range += QStringLiteral(" 206");
        }
        QCOMPARE(_finished, 1);
        QVERIFY(_failures.isEmpty());
        QVERIFY(finalBytes() == body);
        QVERIFY(ratiosNeverGoBack());
        QCOMPARE(_ratios.last(), 1.0);
        // Four ranges of the whole, each asked once.
        const qint64 each = (body.size() + 3) / 4;
        QStringList expected;
        for (qint64 start = 0; start < body.size(); start += each)
            expected << QStringLiteral("bytes=%1-%2 206")
                            .arg(start)
                            .arg(std::min<qint64>(body.size(), start + each) - 1);
        asked.sort();
        expected.sort();
        QCOMPARE(asked, expected);
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra fetching ")),
                 QStringList{QStringLiteral("downloadZenthra fetching %1 bytes as 4 ranges side by side")
                                 .arg(body.size())});
        QVERIFY(!QFileInfo::exists(partialPath()) &&
                !QFileInfo::exists(partialPath() + QStringLiteral(".json")));
    }

    // A range cut short is asked again from where it stopped, and only that range: the others
    // are not fetched twice, and the file is whole and checked.
    void aCutRangeResumesAlone() {
        const QByteArray body = randomBytes(4 * 1024 * 1024, 72);
        DownloadServer server(body);
        const qint64 cut = 2 * 1024 * 1024 + 300 * 1024; // inside the third range
        server.cutOnceAt = cut;
        startController(ranged());
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(body)));
        QCOMPARE(_finished, 1);
        QVERIFY(finalBytes() == body);
        QStringList asked = rangesAsked(server);
        QCOMPARE(asked.size(), 6); // the first request, four ranges, the rest of the third
        QCOMPARE(asked.last(), QStringLiteral("bytes=%1-%2").arg(cut).arg(3 * 1024 * 1024 - 1));
        asked.removeDuplicates();
        QCOMPARE(asked.size(), 6);
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra range 3 try 2 at ")).size(), 1);
        QVERIFY(ratiosNeverGoBack());
    }

    // A server that stops taking ranges part-way, or whose file changes under the same address,
    // never has bytes of two answers pieced into one file: the ranges stop, the partial file
    // goes, and the file comes again over one connection, whole.
    void rangesTheServerContradicts_data() {
        QTest::addColumn<bool>("changes");
        QTest::addColumn<QString>("why");
        QTest::newRow("the whole file for a range")
            << false << "downloadZenthra starting over: the server sent the whole file (200) for a range";
        QTest::newRow("the file changes")
            << true << "downloadZenthra starting over: the server sent the whole file (200) for a range";
    }
    void rangesTheServerContradicts() {
        QFETCH(bool, changes);
        QFETCH(QString, why);
        const QByteArray body = randomBytes(4 * 1024 * 1024, 73);
        const QByteArray changed = randomBytes(4 * 1024 * 1024, 74);
        DownloadServer server(body);
        server.script = {DownloadServer::Step{}, DownloadServer::Step{},
                         changes ? Step::changedTo(changed) : Step::whole()};
        startController(ranged());
        testing_support::LogLines log;
        // No checksum offered: only the download itself keeps the two files apart.
        QVERIFY(download(server.url()));
        QCOMPARE(_finished, 1);
        QVERIFY(finalBytes() == (changes ? changed : body));
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra starting over: ")), QStringList{why});
        // After the contradiction, one connection from the first byte.
        QCOMPARE(rangesAsked(server).last(), QString());
    }

    // The record of a partial file fetched as ranges names where each stands: a later run asks
    // every range for its rest only. The front's digest still guards what it continues, checked
    // as the ranges go on: a front changed on disk starts the download over, and the file is
    // whole all the same.
    void rangesResumeWhereEachStood_data() {
        QTest::addColumn<bool>("frontChanged");
        QTest::newRow("as the record says") << false;
        QTest::newRow("the front changed on disk") << true;
    }
    void rangesResumeWhereEachStood() {
        QFETCH(bool, frontChanged);
        const QByteArray body = randomBytes(4 * 1024 * 1024, 75);
        DownloadServer server(body);
        const qint64 each = 1024 * 1024;
        const qint64 done[] = {each / 2, each + each / 4, 3 * each, 3 * each + 3 * each / 4};
        {
            QFile partial(partialPath());
            QVERIFY(partial.open(QIODevice::WriteOnly));
            QByteArray held = body.left(done[3]);
            if (frontChanged)
                held[100] = static_cast<char>(~held[100]);
            QVERIFY(partial.write(held) == done[3]);
        }
        QJsonArray ranges;
        for (int i = 0; i < 4; ++i)
            ranges.append(QJsonArray{double(i * each), double((i + 1) * each), double(done[i])});
        const QJsonObject record{{QStringLiteral("url"), server.url()},
                                 {QStringLiteral("etag"), QString::fromLatin1(server.etag())},
                                 {QStringLiteral("length"), double(body.size())},
                                 {QStringLiteral("held"), double(done[0])},
                                 {QStringLiteral("heldSha256"), sha256Of(body.left(done[0]))},
                                 {QStringLiteral("ranges"), ranges}};
        QFile file(partialPath() + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
        file.close();
        startController(ranged());
        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(body)));
        QCOMPARE(_finished, 1);
        QVERIFY(finalBytes() == body);
        QStringList asked = rangesAsked(server);
        const QStringList startedOver = log.startingWith(QStringLiteral("downloadZenthra starting over: "));
        if (frontChanged) {
            QCOMPARE(startedOver,
                     QStringList{QStringLiteral("downloadZenthra starting over: ") + partialPath() +
                                 QStringLiteral(" does not hold the bytes its record names")});
            return;
        }
        QVERIFY(startedOver.isEmpty());
        QStringList expected{QStringLiteral("bytes=%1-%2").arg(done[0]).arg(each - 1),
                             QStringLiteral("bytes=%1-%2").arg(done[1]).arg(2 * each - 1),
                             QStringLiteral("bytes=%1-%2").arg(done[3]).arg(4 * each - 1)};
        asked.sort();
        expected.sort();
        QCOMPARE(asked, expected);
    }

    // The resume record is read back from a shared folder: anything this launcher could not
    // have written is no record, so the download starts over instead of sending it on.
    void resumeRecordIsReadAsOutsideInput_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("kept");
        // Quotes as the JSON holds them: a tag's own quotes are escaped.
        const auto row = [](const char* label, const char* members, bool kept) {
            QTest::newRow(label) << QByteArray("{\"url\":\"http://127.0.0.1/f\",") + members + "}" << kept;
        };
        row("as written", "\"etag\":\"\\\"abc\\\"\",\"lastModified\":\"\",\"length\":100", true);
        row("length unknown", "\"etag\":\"\\\"abc\\\"\",\"length\":-1", true);
        row("length 2^53", "\"etag\":\"\\\"a\\\"\",\"length\":9007199254740992", true);
        row("length past 2^53", "\"etag\":\"\\\"a\\\"\",\"length\":1e300", false);
        row("length negative", "\"etag\":\"\\\"a\\\"\",\"length\":-5", false);
        row("length a fraction", "\"etag\":\"\\\"a\\\"\",\"length\":10.5", false);
        row("line break in the tag", "\"etag\":\"\\\"a\\\"\\r\\nX-Evil: 1\",\"length\":100", false);
        row("control character in the date", "\"lastModified\":\"Mon\\u0000\",\"length\":100", false);
        row("not ASCII", "\"etag\":\"\\\"\\u00e9\\\"\",\"length\":100", false);
        row("weak tag", "\"etag\":\"W/\\\"a\\\"\",\"length\":100", false);
        row("tag not a string", "\"etag\":5,\"length\":100", false);
        QTest::newRow("no url") << QByteArray("{\"etag\":\"x\",\"length\":100}") << false;
        row("ranges as written", "\"etag\":\"\\\"a\\\"\",\"length\":100,\"ranges\":[[0,50,10],[50,100,100]]",
            true);
        row("ranges with a gap", "\"etag\":\"\\\"a\\\"\",\"length\":100,\"ranges\":[[0,40,10],[50,100,60]]",
            false);
        row("ranges past the length",
            "\"etag\":\"\\\"a\\\"\",\"length\":100,\"ranges\":[[0,50,10],[50,120,60]]", false);
        row("a range done past its end",
            "\"etag\":\"\\\"a\\\"\",\"length\":100,\"ranges\":[[0,50,70],[50,100,60]]", false);
        row("ranges short of the length", "\"etag\":\"\\\"a\\\"\",\"length\":100,\"ranges\":[[0,50,10]]",
            false);
    }
    void resumeRecordIsReadAsOutsideInput() {
        QFETCH(QByteArray, json);
        QFETCH(bool, kept);
        const std::optional<download::PartialRecord> record = download::PartialRecord::fromJson(json);
        QCOMPARE(record.has_value(), kept);
        if (record) // what a kept record gives back, it would write again the same
            QCOMPARE(download::PartialRecord::fromJson(record->toJson())->toJson(), record->toJson());
    }

    // Only a Content-Range that says exactly which bytes come, within the whole, continues a file.
    void contentRangeIsReadStrictly_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("first"); // -1: no usable range
        QTest::addColumn<qint64>("total");
        QTest::newRow("the rest") << QByteArray("bytes 10-19/20") << qint64(10) << qint64(20);
        QTest::newRow("total unknown") << QByteArray("bytes 10-19/*") << qint64(10) << qint64(-1);
        QTest::newRow("upper-case unit, blanks") << QByteArray(" Bytes 0-0/1 ") << qint64(0) << qint64(1);
        QTest::newRow("last before first") << QByteArray("bytes 10-5/20") << qint64(-1) << qint64(-1);
        QTest::newRow("past the total") << QByteArray("bytes 10-19/5") << qint64(-1) << qint64(-1);
        QTest::newRow("last equals total") << QByteArray("bytes 10-20/20") << qint64(-1) << qint64(-1);
        QTest::newRow("negative start") << QByteArray("bytes -10-19/20") << qint64(-1) << qint64(-1);
        QTest::newRow("no last") << QByteArray("bytes 10-/20") << qint64(-1) << qint64(-1);
        QTest::newRow("unsatisfied form") << QByteArray("bytes */20") << qint64(-1) << qint64(-1);
        QTest::newRow("other unit") << QByteArray("items 10-19/20") << qint64(-1) << qint64(-1);
        QTest::newRow("beyond 64 bits")
            << QByteArray("bytes 0-1/99999999999999999999") << qint64(-1) << qint64(-1);
    }
    void contentRangeIsReadStrictly() {
        QFETCH(QByteArray, header);
        QFETCH(qint64, first);
        QFETCH(qint64, total);
        download::AnswerHeaders answer;
        answer.status = 206;
        answer.contentRange = header;
        QCOMPARE(answer.rangeStart(), first);
        QCOMPARE(answer.wholeLength(), first < 0 ? qint64(-1) : total);
        download::PartialRecord record;
        record.etag = "\"a\"";
        record.length = -1;
        // Continued only where the range is valid and starts at what is held.
        QCOMPARE(download::TransferCheck::continues(answer, record, 10).isEmpty(), first == 10);
    }

    // Only a date is kept to be sent back as If-Range: a Last-Modified that is not one makes the
    // answer one without a validator (nothing to continue by), and a kept record holding one is
    // not used.
    void onlyADateIsAValidator_data() {
        QTest::addColumn<QByteArray>("lastModified");
        QTest::addColumn<bool>("kept");
        QTest::newRow("IMF-fixdate") << QByteArray("Wed, 21 Oct 2015 07:28:00 GMT") << true;
        QTest::newRow("blanks around") << QByteArray("  Wed, 21 Oct 2015 07:28:00 GMT ") << true;
        QTest::newRow("seconds") << QByteArray("1445412480") << false;
        QTest::newRow("a word") << QByteArray("yesterday") << false;
        QTest::newRow("no zone") << QByteArray("Wed, 21 Oct 2015 07:28:00") << false;
        QTest::newRow("impossible day") << QByteArray("Wed, 32 Oct 2015 07:28:00 GMT") << false;
        QTest::newRow("a tag") << QByteArray("\"abc\"") << false;
    }
    void onlyADateIsAValidator() {
        QFETCH(QByteArray, lastModified);
        QFETCH(bool, kept);
        download::AnswerHeaders answer;
        answer.status = 200;
        answer.contentLength = 100;
        answer.lastModified = lastModified;
        const download::PartialRecord record = answer.record(QStringLiteral("http://h/f"));
        QCOMPARE(!record.validator().isEmpty(), kept);
        QCOMPARE(download::TransferCheck::canResume(record, QStringLiteral("http://h/f"), 10), kept);
        download::PartialRecord written;
        written.url = QStringLiteral("http://h/f");
        written.length = 100;
        written.lastModified = lastModified.trimmed();
        QCOMPARE(download::PartialRecord::fromJson(written.toJson()).has_value(), kept);
    }

    // A record whose tag would end its header line early: the server never sees the line it
    // carries, and the download starts over and ends whole.
    void poisonedRecordStartsOver() {
        DownloadServer server(randomBytes(64 * 1024, 21));
        leaveEarlierRun(server, server.body().left(1000), "\r\nX-Evil: 1");
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 1);
        QVERIFY(!server.requests.first().headers.contains("x-evil"));
        QVERIFY(!server.requests.first().headers.contains("if-range"));
        QVERIFY(!server.requests.first().headers.contains("range"));
    }

    // Under the partial name stands something that is not a plain file: a link to another file
    // (which must not change) or a folder. It goes, and the download starts over and ends whole.
    void partialThatIsNotAPlainFileStartsOver_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to another file") << true;
        QTest::newRow("a folder") << false;
    }
    void partialThatIsNotAPlainFileStartsOver() {
        QFETCH(bool, link);
        DownloadServer server(randomBytes(48 * 1024, 22));
        const QString victim = QDir(_tmp.path()).filePath(QStringLiteral("someone else's file"));
        QFile other(victim);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("keep me");
        other.close();
        if (link) {
            QVERIFY(QFile::link(victim, partialPath()));
        } else {
            // A folder, holding links to a file and to a folder of someone else's: the links
            // go, never what they lead to.
            QVERIFY(QDir().mkpath(partialPath() + QStringLiteral("/inside")));
            QVERIFY(QFile::link(victim, partialPath() + QStringLiteral("/inside/file link")));
            QVERIFY(QDir().mkpath(_tmp.filePath(QStringLiteral("their folder"))));
            QVERIFY(QFile::copy(victim, _tmp.filePath(QStringLiteral("their folder/theirs"))));
            QVERIFY(QFile::link(_tmp.filePath(QStringLiteral("their folder")),
                                partialPath() + QStringLiteral("/folder link")));
        }
        // A record that would let the download continue what stands there.
        leaveEarlierRun(server, QByteArray());

        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), server.body());
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        QVERIFY(QFileInfo::exists(_tmp.filePath(QStringLiteral("their folder/theirs"))) || link);
        QVERIFY(!server.requests.first().headers.contains("range"));
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra starting over: ")).size(), 1);
    }

    // The partial file swapped for another between the end of the transfer and the rename: the
    // final name then leads to a file that was never written nor checked, and the commit says so
    // instead of handing it on to be started. A link planted under the partial name is never
    // opened to write.
    void theCommitRefusesAFileThatTookThePartialsPlace() {
        const QString final = QDir(_tmp.path()).filePath(QStringLiteral("Swapped.exe"));
        download::FileSink sink(final);
        QVERIFY(sink.open(true));
        QVERIFY(sink.write("checked bytes", 13));
        const QString impostor = QDir(_tmp.path()).filePath(QStringLiteral("impostor"));
        QFile other(impostor);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("checked bytes");
        other.close();
        QVERIFY(QFile::remove(sink.partialPath()));
        QVERIFY(QFile::rename(impostor, sink.partialPath()));
        QVERIFY(!sink.commit());
        QCOMPARE(sink.errorString(), QStringLiteral("another file took the place of the one written"));
        // Nothing unchecked stands under the final name after the refusal.
        QVERIFY(!QFileInfo::exists(final) && !QFileInfo(final).isSymLink());

        // A link put under the partial name: refused the same way, and what it leads to stays.
        QVERIFY(QFile::remove(sink.partialPath()));
        QVERIFY(QFile::link(impostor + QStringLiteral(".kept"), sink.partialPath()));
        QFile kept(impostor + QStringLiteral(".kept"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4);
        kept.close();
        QVERIFY(!sink.commit());
        QVERIFY(!QFileInfo::exists(final) && !QFileInfo(final).isSymLink());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));

        // Written and committed undisturbed, the same steps pass.
        download::FileSink clean(QDir(_tmp.path()).filePath(QStringLiteral("Clean.exe")));
        QVERIFY(clean.open(true));
        QVERIFY(clean.write("checked bytes", 13));
        QVERIFY2(clean.commit(), qPrintable(clean.errorString()));

        download::FileSink linked(QDir(_tmp.path()).filePath(QStringLiteral("Linked.exe")));
        QVERIFY(QFile::link(final, linked.partialPath()));
        QVERIFY(!linked.open(false));
    }

    // Bytes pieced together from two answers that fail the check are fetched once more in one
    // piece before anyone is told; a file fetched in one piece that fails is told at once.
    void resumedFileThatFailsItsCheckIsFetchedOnceMore() {
        DownloadServer server(randomBytes(64 * 1024, 23));
        // The first 1000 bytes on disk are not the server's: only the whole file's hash shows it.
        leaveEarlierRun(server, QByteArray(1000, 'x'));

        testing_support::LogLines log;
        QVERIFY(download(server.url(), sha256Of(server.body())));
        QCOMPARE(_finished, 1);
        QVERIFY(_failures.isEmpty());
        QCOMPARE(finalBytes(), server.body());
        QCOMPARE(int(server.requests.size()), 2);
        QCOMPARE(server.requests[0].headers.value("range"), QByteArray("bytes=1000-"));
        QVERIFY(!server.requests[1].headers.contains("range"));
        QCOMPARE(log.startingWith(QStringLiteral("downloadZenthra starting over: the resumed file failed its check"))
                     .size(),
                 1);

        // In one piece and still wrong: told at once, nothing kept.
        QVERIFY(download(server.url(), sha256Of(QByteArray("another file"))));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().kind, DownloadFailureKind::checksum);
        QCOMPARE(int(server.requests.size()), 3);
        QVERIFY(!QFile::exists(partialPath()));
    }

    // A partial file the server gave no ETag nor date for can never be continued: when the
    // download gives up, it is not left behind.
    void partialWithoutValidatorsIsNotKept() {
        DownloadServer server(randomBytes(200 * 1024, 24));
        server.validators = false;
        server.script = {Step::cut(50 * 1024)};
        startController(withRetries(0));
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 1);
        QVERIFY(!QFile::exists(partialPath()));
        QVERIFY(!QFile::exists(partialPath() + QStringLiteral(".json")));

        // With a validator the same cut keeps what came, for the next click to continue.
        server.validators = true;
        server.script = {Step::cut(50 * 1024)};
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 2);
        QCOMPARE(QFileInfo(partialPath()).size(), qint64(50 * 1024));
    }

    // A stated length near 2^63 is more than any disk holds: told as such before a byte is
    // written, not summed past the largest number into a length that looks small.
    void hugeStatedLengthIsRefusedAsTooBig() {
        DownloadServer server(randomBytes(8 * 1024, 25));
        server.chunked = true; // the body's own length stays out of the way of the stated one
        server.script = {Step{0, "Content-Length: 9223372036854775000\r\n"}};
        QVERIFY(download(server.url()));
        QCOMPARE(int(_failures.size()), 1);
        QCOMPARE(_failures.first().kind, DownloadFailureKind::diskFull);
        QVERIFY2(_failures.first().message.contains(QStringLiteral("needs ")), qPrintable(_failures.first().message));
        QVERIFY(!QFile::exists(finalPath()));
    }

    // The address rule and libcurl read an address one way: an address the rule cannot place
    // (no host, a port out of range) is refused before a byte is sent. "https:@host" is https
    // without a host for Qt, and libcurl, given it as a string, fetched it as plain http.
    void addressesWithoutAHostAreRefused_data() {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("address"); // %1: the server's port
        QTest::newRow("https with an empty user, live") << "live" << "https:@127.0.0.1:%1/file";
        QTest::newRow("http with an empty user") << "dev" << "http:@127.0.0.1:%1/file";
        QTest::newRow("no host") << "dev" << "http:///file";
        QTest::newRow("port out of range") << "dev" << "http://127.0.0.1:99999/file";
    }
    void addressesWithoutAHostAreRefused() {
        QFETCH(QString, phase);
        QFETCH(QString, address);
        _listeners.reset();
        _controller.reset();
        QString env = testing_support::demoEnv(QStringLiteral("https://example.invalid/"));
        env.replace(QStringLiteral("SERVICE_PHASE=dev\n"), QStringLiteral("SERVICE_PHASE=") + phase + u'\n');
        testing_support::loadEnv(env);
        startController();
        DownloadServer server(randomBytes(1024, 31));
        QVERIFY(download(address.arg(QUrl(server.url()).port()), sha256Of(server.body())));
        QCOMPARE(int(_failures.size()), 1);
        QVERIFY2(_failures.first().message.contains(QStringLiteral("refused address")),
                 qPrintable(_failures.first().message));
        QCOMPARE(int(server.requests.size()), 0);
        QVERIFY(!QFile::exists(finalPath()));
        QVERIFY(!QFile::exists(partialPath()));
    }

    // What the transfer itself accepts: libcurl's reading of the address must be Qt's, and
    // libcurl is never left to guess a scheme.
    void theTransferReadsAddressesAsTheRuleDoes_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("plain") << QByteArray("http://127.0.0.1:8787/Setup.exe") << "";
        QTest::newRow("upper-case scheme") << QByteArray("HTTPS://127.0.0.1/Setup.exe") << "";
        QTest::newRow("IPv6") << QByteArray("http://[::1]:8787/Setup.exe") << "";
        QTest::newRow("name and port") << QByteArray("https://files.example:8443/a/b.exe?x=1") << "";
        QTest::newRow("https with an empty user") << QByteArray("https:@127.0.0.1:8787/Setup.exe")
                                                  << "not an absolute address with a host";
        QTest::newRow("no scheme") << QByteArray("127.0.0.1:8787/Setup.exe")
                                   << "not an absolute address with a host";
        QTest::newRow("another scheme") << QByteArray("ftp://127.0.0.1/Setup.exe")
                                        << "only http and https addresses are used";
        QTest::newRow("backslash before the host") << QByteArray("http:\\\\127.0.0.1/Setup.exe")
                                                   << "not an absolute address with a host";
        // Qt reads the circled digits as the digits they stand for (IDNA), libcurl keeps them:
        // the rule would pass one host and libcurl fetch another.
        QTest::newRow("host in circled digits")
            << QByteArray("http://①②⑦.0.0.1/Setup.exe") << "libcurl reads it as another address";
    }
    void theTransferReadsAddressesAsTheRuleDoes() {
        QFETCH(QByteArray, address);
        QFETCH(QString, refusal);
        const QString error = download::transferAddressError(address);
        if (refusal.isEmpty())
            QCOMPARE(error, QString());
        else
            QVERIFY2(error.contains(refusal), qPrintable(error));
    }

    // Over TLS with the reference service: a certificate nothing trusts fails the download at
    // once (no retry mends it) and leaves nothing behind.
    void untrustedCertificateFailsAtOnce() {
        QTemporaryDir dir;
        const testing_support::TestCertificates certificates(dir.path());
        if (!certificates.error.isEmpty())
            QSKIP(qPrintable(certificates.error));
        testing_support::ServiceFixture service(testing_support::ServiceFixture::defaultCatalogue(), {},
                                                certificates.serverCert, certificates.serverKey);
        QVERIFY2(service.isListening(), qPrintable(service.tlsError()));
        testing_support::LogLines log;
        QVERIFY(download(service.endPoint() + QStringLiteral("files/ZenthraSetup.exe")));
        QCOMPARE(int(_failures.size()), 1);
        QVERIFY2(_failures.first().message.contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
                 qPrintable(_failures.first().message));
        QVERIFY2(log.startingWith(QStringLiteral("downloadZenthra try ")).isEmpty(),
                 qPrintable(log.lines().join(u'\n')));
        QVERIFY(!QFile::exists(finalPath()));
        QVERIFY(!QFile::exists(partialPath()));

        // The same service, its authority trusted: the file comes.
        download::DownloadSettings trusting = quick();
        trusting.authorityFile = certificates.caCert.toLocal8Bit();
        startController(trusting);
        QVERIFY(download(service.endPoint() + QStringLiteral("files/ZenthraSetup.exe")));
        QCOMPARE(_finished, 1);
        QCOMPARE(finalBytes(), QByteArray("#!/bin/sh\nexit 0\n"));
    }

    // A redirect that stays on https is followed; one from https down to plain http is refused
    // and the plain server never hears the request.
    void httpsNeverRedirectsToHttp() {
        QTemporaryDir dir;
        const testing_support::TestCertificates certificates(dir.path());
        if (!certificates.error.isEmpty())
            QSKIP(qPrintable(certificates.error));
        download::DownloadSettings trusting = quick();
        trusting.authorityFile = certificates.caCert.toLocal8Bit();
        startController(trusting);
        testing_support::LoopbackHttpServer secure(testing_support::TestCertificates::serverConfiguration(
            certificates.serverCert, certificates.serverKey));
        DownloadServer plain(randomBytes(4096, 32));
        const auto via = [&secure](const QString& target) {
            return secure.url(QStringLiteral("to/") + QString::fromLatin1(QUrl::toPercentEncoding(target)));
        };
        QVERIFY(download(via(secure.url(QStringLiteral("redirect/0")))));
        QCOMPARE(_finished, 1);
        QVERIFY(download(via(plain.url())));
        QCOMPARE(int(_failures.size()), 1);
        QVERIFY2(_failures.first().message.startsWith(QStringLiteral("failed to request : 302 (")),
                 qPrintable(_failures.first().message));
        QCOMPARE(int(plain.requests.size()), 0);
        QVERIFY(!QFile::exists(finalPath()));
    }
};

QTEST_GUILESS_MAIN(TestDownloadEngine)
#include "test_download_engine.moc"

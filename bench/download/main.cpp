// Download benchmark, in two parts.
//
//   bench_download [--size-mib N] [--rounds R]              (defaults 1024 and 5)
//   bench_download --play [--size-mib N] [--rounds R]       (defaults 256 and 3)
//
// Throughput (the default): serves an N MiB file on loopback from a child process and fetches it
// to disk R times with curl and R times with NetworkController::downloadZenthra (SHA-256
// checked), alternately, then R times without the checksum to show what the hash costs. Prints
// the medians and their ratios to curl:
//   - throughput (MiB/s of wall time),
//   - CPU time per GiB (user + system; curl's from its own process, the launcher's from this
//     whole process, window thread included), against curl's plus sha256sum's over the file curl
//     wrote: what fetching and checking the file costs with the usual tools,
//   - peak resident memory growth of this process over the first download,
//   - the longest stall of the window's thread during a download, from a 1 ms timer probe, against
//     the same probe while curl downloads (this process idle, the machine as busy) and while
//     nothing runs at all.
//
// Time to play (--play): what a player waits from the click to a running setup program. An N MiB
// file of random bytes is served by Debian's nginx on 127.0.0.2 (tests/support/nginx_server.h),
// once without a limit and once capped at 40 MB/s per connection (limit_rate), as a mirror or CDN
// may cap each connection, where only more connections make a download faster. Four contestants
// fetch it, check its SHA-256 and start a stand-in setup program (a shell script that only exits;
// timed until it has started), R rounds each, the order rotated every round:
//   - curl, then sha256sum,
//   - aria2c with 4 connections, then sha256sum,
//   - the launcher with 4 connections and with 1 (DOWNLOAD_CONNECTIONS).
// Prints the medians and the launcher's against its goals: without a limit within 1.1x + 0.5 s of
// curl + sha256sum; capped, within 1.1x + 0.5 s of aria2c + sha256sum and at least 3x faster than
// itself on one connection. The machine's load average is printed at the start and the end.
//
// Every figure is printed beside its reference and the launcher's aim for it.

#include "core/base/env.h"
#include "core/network/download/transfer_check.h"
#include "core/network/network_controller.h"
#include "platform/connectivity.h"
#include "platform/platform_services.h"
#include "support/fake_connectivity.h"
#include "support/nginx_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// --- server side: one child process, path "/<bytes>" gives that many bytes ---

int serve() {
    auto* server = new QTcpServer;
    if (!server->listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("%u\n", server->serverPort());
    std::fflush(stdout);
    static const QByteArray block(kMiB, 'z');
    QObject::connect(server, &QTcpServer::newConnection, [server]() {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            auto left = std::make_shared<qint64>(-1);
            auto pump = [socket, left]() {
                // Keep a few blocks queued: enough to fill the socket, not the whole file.
                while (*left > 0 && socket->bytesToWrite() < 4 * kMiB) {
                    const qint64 n = std::min<qint64>(*left, block.size());
                    socket->write(block.constData(), n);
                    *left -= n;
                }
                if (*left == 0) {
                    *left = -2;
                    socket->disconnectFromHost();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, left, pump]() {
                *head += socket->readAll();
                if (*left != -1 || !head->contains("\r\n\r\n"))
                    return;
                const QByteArray path = head->split(' ').value(1);
                *left = path.mid(1).toLongLong();
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
                    "Content-Length: " +
                    QByteArray::number(*left) + "\r\n\r\n");
                pump();
            });
        }
    });
    return QCoreApplication::exec();
}

// --- client side ---

qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A 1 ms timer on the window's thread; a late tick is a stall. Run beside curl too, where this
// thread has nothing to do, it shows what the machine's own scheduling adds.
class StallProbe {
public:
    StallProbe() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this]() {
            _longest = std::max(_longest, _sinceTick.nsecsElapsed());
            _sinceTick.restart();
        });
        _sinceTick.start();
        _timer.start();
    }
    double longestMs() const { return static_cast<double>(_longest) / 1e6 - 1.0; }

private:
    QTimer _timer;
    QElapsedTimer _sinceTick;
    qint64 _longest = 0;
};

struct Run {
    double seconds = -1;
    double cpu = 0;
    double longestStallMs = 0;
    double checkCpu = 0; // sha256sum over the file curl wrote
};

Run launcherRun(network::NetworkController& controller, const QString& url, const QString& sha256,
                const QString& target, qint64 bytes) {
    QFile::remove(target);
    network::NetworkRepository* repository = controller.networkRepository.get();
    bool ended = false;
    bool failed = false;
    QObject listeners;
    repository->downloadFinishedStateStream.listen(&listeners, [&ended](bool) { ended = true; });
    repository->downloadFailedStream.listen(&listeners, [&](const download::DownloadFailure& failure) {
        std::fprintf(stderr, "launcher download failed: %s\n", qPrintable(failure.message));
        failed = ended = true;
    });

    Run run;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    StallProbe probe;
    [](QCoro::Task<> task) -> QCoro::Task<> {
        co_await std::move(task);
    }(controller.downloadZenthra(url, sha256));
    QEventLoop loop;
    while (!ended)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    run.longestStallMs = probe.longestMs();
    if (failed || QFileInfo(target).size() != bytes)
        run.seconds = -1;
    QFile::remove(target);
    return run;
}

Run curlRun(const QString& url, const QString& target, qint64 bytes) {
    QFile::remove(target);
    QProcess curl;
    Run run;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    StallProbe probe;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    if (curl.state() != QProcess::NotRunning)
        loop.exec();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 ||
        QFileInfo(target).size() != bytes) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return run;
    }
    run.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    run.longestStallMs = probe.longestMs();

    // The checksum the usual tools would add: sha256sum over what curl wrote, still in the page
    // cache as the launcher's own bytes are when it hashes them.
    QProcess sum;
    const double sumBefore = cpuSeconds(RUSAGE_CHILDREN);
    sum.start(QStringLiteral("sha256sum"), {target});
    if (!sum.waitForFinished(120000) || sum.exitStatus() != QProcess::NormalExit || sum.exitCode() != 0) {
        std::fprintf(stderr, "sha256sum failed: %s\n", sum.readAllStandardError().constData());
        run.seconds = -1;
        return run;
    }
    run.checkCpu = cpuSeconds(RUSAGE_CHILDREN) - sumBefore;
    QFile::remove(target);
    return run;
}

// The probe on its own for `milliseconds`, nothing else running in this process.
double quietStallMs(int milliseconds) {
    StallProbe probe;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return probe.longestMs();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The launcher's configuration here: any address is allowed, and the setup file is setup.bin in the
// launcher's own folder inside TMPDIR.
QString benchEnv() {
    return QStringLiteral(
        "SERVICE_PHASE=bench\nEND_POINT=http://127.0.0.1/\nZENTHRA_SETUP_FILE_NAME=setup.bin\n");
}

QString sha256OfServedFile(qint64 bytes) {
    download::Sha256 hash;
    const QByteArray block(kMiB, 'z');
    for (qint64 left = bytes; left > 0; left -= block.size())
        hash.add(block.constData(), std::min<qint64>(left, block.size()));
    return hash.hex();
}

int throughput(qint64 sizeMiB, int rounds) {
    const qint64 size = sizeMiB * kMiB;

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(10000))
        return 1;
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/%2").arg(server.readLine().trimmed().toInt()).arg(size);

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_download-XXXXXX"));
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    core::Env::loadFromText(benchEnv());
    network::NetworkController controller(std::make_unique<testing_support::FakeConnectivity>());
    // Where the launcher puts its downloads: its own folder inside TMPDIR.
    const QString target =
        QDir(platform::directories().temporaryDirectory()).filePath(QStringLiteral("setup.bin"));
    const QString curlTarget = dir.filePath(QStringLiteral("curl.bin"));
    const QString sha256 = sha256OfServedFile(size);

    std::vector<double> launcherSeconds, launcherCpu, stalls, curlSeconds, curlCpu, curlStalls, plainSeconds,
        plainCpu, sumCpu, quietStalls;
    const qint64 baseline = statusKiB("VmHWM:");
    qint64 afterFirst = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always meets a warmer page cache.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0)) {
                const Run run = launcherRun(controller, url, sha256, target, size);
                if (run.seconds < 0)
                    return 1;
                if (afterFirst == 0)
                    afterFirst = statusKiB("VmHWM:");
                launcherSeconds.push_back(run.seconds);
                launcherCpu.push_back(run.cpu);
                stalls.push_back(run.longestStallMs);
            } else {
                const Run run = curlRun(url, curlTarget, size);
                if (run.seconds < 0)
                    return 1;
                curlSeconds.push_back(run.seconds);
                curlCpu.push_back(run.cpu);
                curlStalls.push_back(run.longestStallMs);
                sumCpu.push_back(run.checkCpu);
                quietStalls.push_back(quietStallMs(1000));
            }
        }
    }
    for (int round = 0; round < rounds; ++round) {
        const Run run = launcherRun(controller, url, QString(), target, size);
        if (run.seconds < 0)
            return 1;
        plainSeconds.push_back(run.seconds);
        plainCpu.push_back(run.cpu);
    }
    server.kill();
    server.waitForFinished();

    const double mib = static_cast<double>(sizeMiB);
    const double gib = mib / 1024.0;
    const double curlRate = mib / median(curlSeconds);
    const double launcherRate = mib / median(launcherSeconds);
    const double curlCpuPerGib = median(curlCpu) / gib;
    const double referenceCpuPerGib = (median(curlCpu) + median(sumCpu)) / gib;
    const double launcherCpuPerGib = median(launcherCpu) / gib;
    const double plainRate = mib / median(plainSeconds);
    const double plainCpuPerGib = median(plainCpu) / gib;
    const double growthMiB = static_cast<double>(afterFirst - baseline) / 1024.0;
    const auto worst = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end());
    };
    const char* const met[] = {"NOT MET", "met"};
    std::printf("file: %lld MiB on loopback, %d rounds alternated with curl, medians; written to %s\n",
                static_cast<long long>(sizeMiB), rounds, qPrintable(dir.path()));
    std::printf("throughput, SHA-256 on: %.1f MiB/s vs curl %.1f (%.2fx, goal >= 1.0x: %s)\n", launcherRate,
                curlRate, launcherRate / curlRate, met[launcherRate >= curlRate]);
    std::printf("CPU per GiB, SHA-256 on: %.2f s vs curl + sha256sum %.2f s (curl %.2f, sha256sum %.2f; %.2fx, "
                "goal <= 1.0x: %s)\n",
                launcherCpuPerGib, referenceCpuPerGib, curlCpuPerGib, median(sumCpu) / gib,
                launcherCpuPerGib / referenceCpuPerGib, met[launcherCpuPerGib <= referenceCpuPerGib]);
    std::printf("without SHA-256: %.1f MiB/s vs curl %.1f (%.2fx), CPU %.2f s per GiB vs curl %.2f (%.2fx)\n",
                plainRate, curlRate, plainRate / curlRate, plainCpuPerGib, curlCpuPerGib,
                plainCpuPerGib / curlCpuPerGib);
    std::printf("peak resident growth over the first download: %.1f MiB (peak %.1f MiB; goal <= 20 MiB: %s)\n",
                growthMiB, static_cast<double>(afterFirst) / 1024.0, met[growthMiB <= 20.0]);
    const bool stallsMet =
        median(stalls) <= median(curlStalls) + 2.0 && worst(stalls) <= worst(curlStalls) + 2.0;
    std::printf("window-thread stall during downloadZenthra: median %.1f ms, worst %.1f vs the idle probe beside "
                "curl median %.1f, worst %.1f (goal within 2 ms of it: %s); probe with nothing running: median "
                "%.1f, worst %.1f\n",
                median(stalls), worst(stalls), median(curlStalls), worst(curlStalls), met[stallsMet],
                median(quietStalls), worst(quietStalls));
    return 0;
}

// --- time to play: from the click to a running setup program ---

// The stand-in setup program every contestant starts once its file is checked; timeToPlay writes
// it before the first round.
QString setupProgramPath;

// Starts the stand-in setup program: true once it runs. Its owner waits for its end after reading
// the clock, so only the start is timed, and timed alike for every contestant.
bool startSetupProgram(QProcess& process) {
    process.start(QStringLiteral("/bin/sh"), {setupProgramPath});
    return process.waitForStarted(10000);
}

// Runs `program` to its end; false, with what it printed, when it fails.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit code %d): %s%s\n", qPrintable(program), process.exitCode(),
                     qPrintable(process.errorString()), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// The usual tools' way: `program` fetches the file into `target`, sha256sum checks it, the setup
// program starts. Seconds, or -1.
double peerClickToStart(const QString& program, const QStringList& arguments, const QString& target,
                        const QString& sha256) {
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    QByteArray sum;
    if (!runTool(program, arguments) || !runTool(QStringLiteral("sha256sum"), {target}, &sum))
        return -1;
    if (sum.left(64) != sha256.toLatin1()) {
        std::fprintf(stderr, "%s fetched a file of another SHA-256: %s\n", qPrintable(program),
                     sum.constData());
        return -1;
    }
    QProcess setup;
    if (!startSetupProgram(setup))
        return -1;
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    setup.waitForFinished();
    QFile::remove(target);
    return seconds;
}

// The launcher's way over `connections` connections: downloadZenthra (the SHA-256 checked as the
// bytes come), then the setup program starts. Seconds, or -1.
double launcherClickToStart(network::NetworkController& controller, const QString& url, const QString& sha256,
                            int connections) {
    core::Env::loadFromText(benchEnv() + QStringLiteral("DOWNLOAD_CONNECTIONS=%1\n").arg(connections));
    const QString target =
        QDir(platform::directories().temporaryDirectory()).filePath(QStringLiteral("setup.bin"));
    QFile::remove(target);
    network::NetworkRepository* repository = controller.networkRepository.get();
    bool ended = false;
    bool failed = false;
    QObject listeners;
    repository->downloadFinishedStateStream.listen(&listeners, [&ended](bool) { ended = true; });
    repository->downloadFailedStream.listen(&listeners, [&](const download::DownloadFailure& failure) {
        std::fprintf(stderr, "launcher download failed: %s\n", qPrintable(failure.message));
        failed = ended = true;
    });

    QElapsedTimer timer;
    timer.start();
    [](QCoro::Task<> task) -> QCoro::Task<> {
        co_await std::move(task);
    }(controller.downloadZenthra(url, sha256));
    QEventLoop loop;
    while (!ended)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (failed || !QFileInfo(target).isFile())
        return -1;
    // What the setup step does with the finished download: its digest, computed as the bytes were
    // written, is compared with the offered one, and nothing is read again. (The step's own
    // half-second wait before the start is the goal's "+ 0.5 s".)
    const std::optional<download::DownloadedFile> file =
        controller.takeDownloadedFile(QStringLiteral("ZENTHRA_SETUP_FILE_NAME"));
    if (!file || !file->held || file->sha256 != sha256) {
        std::fprintf(stderr, "the launcher's download is not held with the offered SHA-256\n");
        return -1;
    }
    QProcess setup;
    if (!startSetupProgram(setup))
        return -1;
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    setup.waitForFinished();
    QFile::remove(target);
    return seconds;
}

// `bytes` from a seeded generator: a byte repeated could be fetched or hashed by a shortcut no
// real setup program allows. Returns the file's SHA-256, or nothing when it cannot be written.
QString writeRandomFile(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QRandomGenerator generator(QRandomGenerator::system()->generate());
    download::Sha256 hash;
    std::vector<quint32> block(kMiB / sizeof(quint32));
    for (qint64 left = bytes; left > 0; left -= kMiB) {
        generator.fillRange(block.data(), block.size());
        const qint64 n = std::min(left, kMiB);
        const char* data = reinterpret_cast<const char*>(block.data());
        if (file.write(data, n) != n)
            return {};
        hash.add(data, n);
    }
    return hash.hex();
}

// The 1-minute load average: a busy machine slows the contestants unevenly.
double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

struct Contestant {
    const char* name;
    std::function<double()> run;
    std::vector<double> seconds;
    qsizetype connections = 0; // nginx's connections in the last run
};

int timeToPlay(qint64 sizeMiB, int rounds) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString aria2c = QStandardPaths::findExecutable(QStringLiteral("aria2c"));
    QStringList missing;
    if (!testing_support::NginxServer::available())
        missing << QStringLiteral("nginx (/usr/sbin/nginx, Debian package nginx)");
    if (aria2c.isEmpty())
        missing << QStringLiteral("aria2c (Debian package aria2)");
    if (curl.isEmpty())
        missing << QStringLiteral("curl (Debian package curl)");
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "time to play cannot run without %s\n",
                     qPrintable(missing.join(QStringLiteral(", "))));
        return 2;
    }
    const double loadAtStart = loadAverage();

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_download-XXXXXX"));
    if (!dir.isValid())
        return 1;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const QString served = dir.filePath(QStringLiteral("served"));
    const QString fetched = dir.filePath(QStringLiteral("fetched"));
    QDir().mkpath(served);
    QDir().mkpath(fetched);
    const QString name = QStringLiteral("setup.bin");
    const QString sha256 = writeRandomFile(QDir(served).filePath(name), sizeMiB * kMiB);
    if (sha256.isEmpty()) {
        std::fprintf(stderr, "cannot write %lld MiB into %s\n", static_cast<long long>(sizeMiB),
                     qPrintable(served));
        return 1;
    }
    setupProgramPath = dir.filePath(QStringLiteral("setup.sh"));
    QFile script(setupProgramPath);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexit 0\n") < 0)
        return 1;
    script.close();

    core::Env::loadFromText(benchEnv());
    network::NetworkController controller(std::make_unique<testing_support::FakeConnectivity>());

    std::printf(
        "time to play: %lld MiB of random bytes from nginx on 127.0.0.2, %d rounds, the order rotated "
        "each round; medians from the click to a started setup program; written to %s\n",
        static_cast<long long>(sizeMiB), rounds, qPrintable(dir.path()));
    std::printf("load average (1 min) at the start: %.2f\n", loadAtStart);
    std::fflush(stdout);

    const char* const met[] = {"NOT MET", "met"};
    struct Setting {
        const char* name;
        qint64 limitRate;
    };
    const Setting settings[] = {{"no limit", 0}, {"40 MB/s per connection", 40 * 1000 * 1000}};
    const qint64 baseline = statusKiB("VmHWM:");
    for (const Setting& setting : settings) {
        testing_support::NginxServer server;
        QString error;
        if (!server.start({served, QStringLiteral("127.0.0.2"), setting.limitRate}, &error)) {
            std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(error));
            return 1;
        }
        const QString url = server.url(name);
        const QString curlTarget = QDir(fetched).filePath(QStringLiteral("curl.bin"));
        const QString aria2Name = QStringLiteral("aria2.bin");
        std::vector<Contestant> contestants;
        contestants.push_back({"curl + sha256sum", [&]() {
                                   return peerClickToStart(
                                       curl, {QStringLiteral("-s"), QStringLiteral("-o"), curlTarget, url},
                                       curlTarget, sha256);
                               }});
        contestants.push_back({"aria2c -x4 + sha256sum", [&]() {
                                   return peerClickToStart(
                                       aria2c,
                                       {QStringLiteral("-x4"), QStringLiteral("-s4"), QStringLiteral("-k1M"),
                                        QStringLiteral("--file-allocation=none"),
                                        QStringLiteral("--allow-overwrite=true"),
                                        QStringLiteral("--auto-file-renaming=false"), QStringLiteral("-q"),
                                        QStringLiteral("-d"), fetched, QStringLiteral("-o"), aria2Name, url},
                                       QDir(fetched).filePath(aria2Name), sha256);
                               }});
        contestants.push_back(
            {"launcher, 4 connections", [&]() { return launcherClickToStart(controller, url, sha256, 4); }});
        contestants.push_back(
            {"launcher, 1 connection", [&]() { return launcherClickToStart(controller, url, sha256, 1); }});

        const size_t count = contestants.size();
        for (int round = 0; round < rounds; ++round) {
            for (size_t turn = 0; turn < count; ++turn) {
                Contestant& contestant = contestants[(static_cast<size_t>(round) + turn) % count];
                const qsizetype before = server.requests().size();
                const double seconds = contestant.run();
                if (seconds < 0) {
                    std::fprintf(stderr, "%s failed (%s)\n", contestant.name, setting.name);
                    return 1;
                }
                contestant.seconds.push_back(seconds);
                QSet<qint64> connections;
                for (const auto& request : server.requests().mid(before))
                    connections.insert(request.connection);
                contestant.connections = connections.size();
            }
        }

        std::printf("%s:\n", setting.name);
        for (const Contestant& contestant : contestants) {
            QString each;
            for (double seconds : contestant.seconds)
                each += QStringLiteral(" %1").arg(seconds, 0, 'f', 2);
            std::printf("  %-24s %7.2f s  (rounds:%s; last round over %lld connection(s))\n", contestant.name,
                        median(contestant.seconds), qPrintable(each),
                        static_cast<long long>(contestant.connections));
        }
        const double launcher4 = median(contestants[2].seconds);
        const double launcher1 = median(contestants[3].seconds);
        const Contestant& reference = setting.limitRate == 0 ? contestants[0] : contestants[1];
        const double peer = median(reference.seconds);
        const double allowed = 1.1 * peer + 0.5;
        std::printf("  launcher(4) %.2f s vs %s %.2f s: %.2fx (goal <= 1.1x + 0.5 s = %.2f s: %s)\n",
                    launcher4, reference.name, peer, launcher4 / peer, allowed, met[launcher4 <= allowed]);
        if (setting.limitRate != 0)
            std::printf("  launcher(1) / launcher(4): %.2f s / %.2f s = %.2fx (goal >= 3x: %s)\n", launcher1,
                        launcher4, launcher1 / launcher4, met[launcher1 >= 3.0 * launcher4]);
        std::fflush(stdout);
    }
    // The launcher's downloads are the only work of this process that grows it: its peak over
    // them, four connections among them, is what the ranges cost in memory.
    const double growthMiB = static_cast<double>(statusKiB("VmHWM:") - baseline) / 1024.0;
    std::printf("peak resident growth over the launcher's downloads (4 connections and 1): %.1f MiB "
                "(goal <= 20 MiB: %s)\n",
                growthMiB, met[growthMiB <= 20.0]);
    std::printf("load average (1 min) at the end: %.2f\n", loadAverage());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--serve"))
        return serve();
    bool play = false;
    qint64 sizeMiB = 0;
    int rounds = 0;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--play")) {
            play = true;
        } else if (args[i] == QStringLiteral("--size-mib") && i + 1 < args.size()) {
            sizeMiB = args[++i].toLongLong();
        } else if (args[i] == QStringLiteral("--rounds") && i + 1 < args.size()) {
            rounds = std::max(1, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: bench_download [--play] [--size-mib N] [--rounds R]\n");
            return 2;
        }
    }
    if (play)
        return timeToPlay(sizeMiB > 0 ? sizeMiB : 256, rounds > 0 ? rounds : 3);
    return throughput(sizeMiB > 0 ? sizeMiB : 1024, rounds > 0 ? rounds : 5);
}

// Download benchmark.
//
//   bench_download [--size-mib N]     (default 1024)
//
// Serves an N MiB file on loopback from a child process, fetches it to disk with curl and with
// NetworkController::downloadZenthra, alternately, three times each, and prints the launcher's
// throughput as a ratio to curl's (best run of each, which discounts other load on the machine). Memory: the
// peak resident size of this process, and how much it grew during an N MiB download against a 1/16 as large
// one measured first; a bounded read buffer keeps that ratio near 1 whatever N is.

#include "core/env.h"
#include "core/launcher_exception.h"
#include "core/network/network_controller.h"
#include "platform/connectivity.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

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

QCoro::Task<> track(QCoro::Task<> task, QString* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (const core::LauncherException& e) {
        *error = e.message();
    }
    *done = true;
}

// Seconds for downloadZenthra to fetch `bytes`, or -1.
double launcherRun(NetworkController& controller, const QString& url, const QString& target, qint64 bytes) {
    QFile::remove(target);
    QString error;
    bool done = false;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    track(controller.downloadZenthra(url), &error, &done);
    while (!done)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!error.isEmpty() || QFileInfo(target).size() != bytes) {
        std::fprintf(stderr, "launcher download failed: %s\n", qPrintable(error));
        return -1;
    }
    QFile::remove(target);
    return seconds;
}

double curlRun(const QString& url, const QString& target, qint64 bytes) {
    QFile::remove(target);
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0 || QFileInfo(target).size() != bytes) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(target);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--serve"))
        return serve();
    qint64 sizeMiB = 1024;
    if (args.value(1) == QStringLiteral("--size-mib"))
        sizeMiB = args.value(2).toLongLong();
    const qint64 large = sizeMiB * kMiB;
    const qint64 small = std::max<qint64>(large / 16, kMiB);

    QProcess server;
    server.start(app.applicationFilePath(), {QStringLiteral("--serve")});
    if (!server.waitForReadyRead(10000))
        return 1;
    const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(server.readLine().trimmed().toInt());

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_download-XXXXXX"));
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    core::Env::loadFromText(
        QStringLiteral("SERVICE_PHASE=bench\nEND_POINT=%1\nZENTHRA_SETUP_FILE_NAME=setup.bin\n").arg(origin));
    NetworkController controller(std::make_unique<platform::FakeConnectivity>());
    const QString target = dir.filePath(QStringLiteral("setup.bin"));
    const QString curlTarget = dir.filePath(QStringLiteral("curl.bin"));

    // Memory first, while the peak still belongs to the downloads.
    const qint64 baseline = statusKiB("VmHWM:");
    if (launcherRun(controller, origin + QString::number(small), target, small) < 0)
        return 1;
    const qint64 afterSmall = statusKiB("VmHWM:");
    double best = launcherRun(controller, origin + QString::number(large), target, large);
    const qint64 afterLarge = statusKiB("VmHWM:");
    double bestCurl = curlRun(origin + QString::number(large), curlTarget, large);
    for (int round = 0; round < 2; ++round) {
        const double l = launcherRun(controller, origin + QString::number(large), target, large);
        const double c = curlRun(origin + QString::number(large), curlTarget, large);
        if (l < 0 || c < 0 || best < 0 || bestCurl < 0)
            return 1;
        best = std::min(best, l);
        bestCurl = std::min(bestCurl, c);
    }
    server.kill();
    server.waitForFinished();

    const double mib = static_cast<double>(sizeMiB);
    const double smallGrowth = static_cast<double>(std::max<qint64>(afterSmall - baseline, 1));
    const double largeGrowth = static_cast<double>(std::max<qint64>(afterLarge - baseline, 1));
    std::printf("file: %lld MiB on loopback, written to %s\n", static_cast<long long>(sizeMiB),
                qPrintable(dir.path()));
    std::printf("curl:             %8.1f MiB/s\n", mib / bestCurl);
    std::printf("downloadZenthra:  %8.1f MiB/s\n", mib / best);
    std::printf("throughput ratio (downloadZenthra / curl): %.2f\n", bestCurl / best);
    std::printf("peak resident size of this process: %.1f MiB (%.1f MiB before downloading)\n",
                afterLarge / 1024.0, baseline / 1024.0);
    std::printf("peak growth: %.1f MiB for %lld MiB vs %.1f MiB for %lld MiB, ratio %.2f\n",
                largeGrowth / 1024.0, static_cast<long long>(sizeMiB), smallGrowth / 1024.0,
                static_cast<long long>(small / kMiB), largeGrowth / smallGrowth);
    return 0;
}

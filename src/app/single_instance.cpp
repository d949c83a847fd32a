#include "app/single_instance.h"

#include "core/base/log.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {
constexpr char kShow[] = "show\n";
} // namespace

SingleInstance::SingleInstance(const QString& userFolder)
    : _folder(userFolder),
      _name(QStringLiteral("ZenthraLauncher-") +
            QString::fromLatin1(
                QCryptographicHash::hash(userFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))) {
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    _lock = platform::tryLockInstance(_name, _folder);
    if (!_lock && !handOver()) {
        // Nobody answered: the holder may have just died (the system lets its lock go a moment
        // later). Taken now, this start runs; otherwise it ends as a second start does.
        _lock = platform::tryLockInstance(_name, _folder);
        if (_lock)
            core::logLine(QStringLiteral("single launcher : the earlier launcher is gone; this one runs"));
    }
    if (!_lock)
        return false;
    _server = new QLocalServer(this);
    // Only this user may knock; a socket left by a launcher that was killed is ours to clear.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString address = platform::handOverAddress(_name);
    QLocalServer::removeServer(address);
    if (!_server->listen(address))
        core::logLine(QStringLiteral("single launcher : later starts cannot hand over : ") +
                      _server->errorString());
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::handOverReceived);
    return true;
}

bool SingleInstance::handOver() {
    // Another launcher runs. It may still be starting, so its door is knocked on for a while.
    platform::allowOtherProcessToComeToFront();
    QLocalSocket socket;
    for (int attempt = 0; attempt < 20; ++attempt) {
        socket.connectToServer(platform::handOverAddress(_name));
        if (socket.waitForConnected(250))
            break;
        socket.abort();
        QThread::msleep(100);
    }
    if (socket.state() != QLocalSocket::ConnectedState) {
        core::logLine(
            QStringLiteral("single launcher : another launcher holds the lock and did not answer : ") +
            socket.errorString());
        return false;
    }
    socket.write(kShow);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    core::logLine(
        QStringLiteral("single launcher : another launcher runs; it was asked to come to the front"));
    return true;
}

void SingleInstance::handOverReceived() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            if (!socket->canReadLine())
                return;
            if (socket->readLine(16) == QByteArray(kShow))
                bringToFront();
            socket->disconnectFromServer();
        });
    }
}

void SingleInstance::bringToFront() {
    core::logLine(
        QStringLiteral("single launcher : a later start handed over; the window comes to the front"));
    // Before its first frame the window is shown by the start-up itself.
    if (!_window || !_window->isVisible())
        return;
    _window->setWindowState((_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    _window->showNormal();
    _window->raise();
    _window->activateWindow();
}

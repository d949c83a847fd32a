#include "platform/instance_lock.h"
#include "platform/posix/private_folder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The lock is the descriptor's: the system drops it with the process however that ends, and
// nothing in the file (a process id another process may carry in a container) is ever read.
class DescriptorInstanceLock : public InstanceLock {
public:
    explicit DescriptorInstanceLock(int descriptor) : _descriptor(descriptor) {}
    ~DescriptorInstanceLock() override { ::close(_descriptor); }
    DescriptorInstanceLock(const DescriptorInstanceLock&) = delete;
    DescriptorInstanceLock& operator=(const DescriptorInstanceLock&) = delete;

private:
    int _descriptor;
};

// A socket address holds about 100 bytes of path.
bool fitsSocketAddress(const QString& path) {
    return QFile::encodeName(path).size() < 100;
}

// The socket's place: beside the lock, in a folder of the cache folder only the user enters; where
// that path is too long for a socket address, the user's runtime folder (0700 by definition, but
// checked) or a folder of the user's own in /tmp. Empty with `error` when none can be had.
QString handOverAddress(const QString& name, const QString& folder, QString* error) {
    const QString beside = folder + QStringLiteral("/run");
    const QString besideAddress = beside + QStringLiteral("/hand-over");
    const QString shortName = name.left(32);
    QStringList candidates;
    if (fitsSocketAddress(besideAddress))
        candidates << beside;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        candidates << runtime + QStringLiteral("/zenthra-launcher");
    candidates << QStringLiteral("/tmp/zenthra-launcher-") + QString::number(::geteuid()) +
                      QStringLiteral("-run");
    QStringList refused;
    for (const QString& candidate : candidates) {
        const QString address = candidate == beside ? besideAddress : candidate + u'/' + shortName;
        if (!fitsSocketAddress(address))
            continue;
        const posix::FolderRefusal made = posix::ownPrivateFolder(candidate);
        if (made.fit())
            return address;
        refused << made.why;
    }
    *error = QStringLiteral("no folder of this user's own for the hand-over (") +
             refused.join(QStringLiteral("; ")) + u')';
    return QString();
}

// The user on the other end of a local socket; -1 when the system does not say.
long peerUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

bool sameUser(qintptr descriptor) {
    return peerUser(descriptor) == static_cast<long>(::geteuid());
}

constexpr char kShow[] = "show\n";

class SocketHandOverListener : public HandOverListener {
public:
    explicit SocketHandOverListener(std::function<void()> onShow) : _onShow(std::move(onShow)) {
        // Only this user may connect to the socket file; the folder keeps others from its name.
        _server.setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(&_server, &QLocalServer::newConnection, [this]() { accept(); });
    }

    bool listen(const QString& address, QString* error) {
        // The lock is held: a socket left by a launcher that was killed is ours to clear.
        QLocalServer::removeServer(address);
        if (_server.listen(address))
            return true;
        *error = _server.errorString();
        return false;
    }

private:
    void accept() {
        while (QLocalSocket* socket = _server.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!sameUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket]() {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(16) == QByteArray(kShow))
                    _onShow();
                socket->disconnectFromServer();
            });
        }
    }

    std::function<void()> _onShow;
    QLocalServer _server;
};

} // namespace

LockAttempt tryLockInstance(const QString& name, const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + u'/' + name + QStringLiteral(".lock"));
    // Not through a link, and never blocked by a FIFO planted under the name.
    const int descriptor =
        ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return LockAttempt{nullptr, false,
                           QString::fromLocal8Bit(path) + QStringLiteral(" : ") + systemWords(errno)};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return LockAttempt{nullptr, false,
                           QString::fromLocal8Bit(path) + QStringLiteral(" : not a plain file")};
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(descriptor);
        if (why == EWOULDBLOCK)
            return LockAttempt{nullptr, true, QString()};
        return LockAttempt{nullptr, false,
                           QString::fromLocal8Bit(path) + QStringLiteral(" : ") + systemWords(why)};
    }
    return LockAttempt{std::make_unique<DescriptorInstanceLock>(descriptor), false, QString()};
}

std::unique_ptr<HandOverListener> listenForHandOver(const QString& name, const QString& folder,
                                                    std::function<void()> onShow, QString* error) {
    const QString address = handOverAddress(name, folder, error);
    if (address.isEmpty())
        return nullptr;
    auto listener = std::make_unique<SocketHandOverListener>(std::move(onShow));
    if (!listener->listen(address, error))
        return nullptr;
    return listener;
}

bool knockForHandOver(const QString& name, const QString& folder, int patienceMs, QString* error) {
    const QString address = handOverAddress(name, folder, error);
    if (address.isEmpty())
        return false;
    QLocalSocket socket;
    const QDeadlineTimer deadline(patienceMs);
    do {
        socket.connectToServer(address);
        if (socket.waitForConnected(250))
            break;
        *error = socket.errorString();
        socket.abort();
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    if (socket.state() != QLocalSocket::ConnectedState)
        return false;
    // The folder is the user's own, but the answer is checked all the same: "show" goes to no
    // other user's program.
    if (!sameUser(socket.socketDescriptor())) {
        *error = QStringLiteral("the listener is not this user's");
        socket.abort();
        return false;
    }
    socket.write(kShow);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

void allowOtherProcessToComeToFront() {}

} // namespace platform

#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class FlockFileLock : public FileLock {
public:
    FlockFileLock(int descriptor, QByteArray name) : _descriptor(descriptor), _name(std::move(name)) {}
    ~FlockFileLock() override {
        // Removed while still locked, so no lock file is left behind; a taker that opened the
        // old file meanwhile finds its name gone and does not count itself the holder.
        ::unlink(_name.constData());
        ::close(_descriptor);
    }

private:
    int _descriptor;
    QByteArray _name;
};

} // namespace

std::unique_ptr<FileLock> tryLockFile(const QString& path, QString* error, bool* busy) {
    *busy = false;
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        *error = descriptor < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                : QStringLiteral("not a plain file of this user");
        if (descriptor >= 0)
            ::close(descriptor);
        return nullptr;
    }
    // flock belongs to the open file, not the process: a second open in this process is refused
    // like another process's.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        *busy = errno == EWOULDBLOCK;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return nullptr;
    }
    // Locked, but perhaps a file its holder removed as it let go: only the file the name leads
    // to now is the lock.
    struct stat named {};
    if (::stat(name.constData(), &named) != 0 || named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
        *busy = true;
        *error = QStringLiteral("taken by another process just now");
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<FlockFileLock>(descriptor, name);
}

} // namespace platform

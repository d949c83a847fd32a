/*
 * Opens files by name so that only a plain file gets through, and tells files apart by device and
 * inode. The open flags refuse a link in the last part of the path, and fstat then judges the file
 * actually opened, so a name changed in between makes no difference. The caller owns a descriptor
 * it is given and must close it; -1 stands for failure.
 */
#include "platform/file_identity.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The system's words, but a refusal of what is not a plain file said as such.
QString openFailure(int error) {
    if (error == ELOOP)
        return QStringLiteral("a link, not a plain file");
    if (error == ENXIO || error == EISDIR)
        return QStringLiteral("not a plain file");
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

WritableFile openPlainFileToWrite(const QString& path, bool startOver, Sharing) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking: a FIFO without a reader fails at once instead of holding the thread for good;
    // a plain file ignores the flag.
    const int descriptor = ::open(
        name.constData(),
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (startOver ? O_TRUNC : O_APPEND), 0600);
    if (descriptor < 0)
        return WritableFile{-1, {}, openFailure(errno)};
    struct stat status {};
    // O_CREAT also opens a file that is already there, whoever made it, so the owner is checked as
    // well as the type.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return WritableFile{-1, {}, QStringLiteral("not a plain file of this user")};
    }
    return WritableFile{descriptor, FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}, {}};
}

ReadableFile openPlainFileToRead(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Opening a FIFO or a folder to read succeeds here, the FIFO without waiting for a writer; the
    // S_ISREG check below turns both away.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Only ENOENT counts as missing, and it carries no error text; a refused permission, for one,
    // is an error.
    if (descriptor < 0)
        return errno == ENOENT ? ReadableFile{-1, true, {}} : ReadableFile{-1, false, openFailure(errno)};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return ReadableFile{-1, false, QStringLiteral("not a plain file")};
    }
    return ReadableFile{descriptor, false, {}};
}

void closeDescriptor(int descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
}

// lstat looks at the name itself, so a link gives nullopt even when it leads to a plain file.
std::optional<FileIdentity> plainFileIdentity(const QString& path) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace platform

#include "platform/file_identity.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

WritableFile openPlainFileToWrite(const QString& path, bool startOver) {
    const QByteArray name = QFile::encodeName(path);
    const int descriptor =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (startOver ? O_TRUNC : O_APPEND), 0600);
    if (descriptor < 0)
        return WritableFile{-1, {}, QString::fromLocal8Bit(std::strerror(errno))};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return WritableFile{-1, {}, QStringLiteral("not a plain file of this user")};
    }
    return WritableFile{descriptor, FileIdentity{quint64(status.st_dev), quint64(status.st_ino)}, {}};
}

void closeDescriptor(int descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
}

std::optional<FileIdentity> plainFileIdentity(const QString& path) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace platform

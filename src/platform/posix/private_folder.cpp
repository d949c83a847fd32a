/*
 * Creates or adopts a directory that only the effective user can enter, and answers with a refusal
 * saying why when it cannot.
 */
#include "platform/posix/private_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

FolderRefusal ownPrivateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // An existing entry is not yet a failure; the lstat below decides whether it can serve.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        // errno is saved first because building the message could overwrite it.
        const int error = errno;
        return FolderRefusal{error, path + QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(error))};
    }
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return FolderRefusal{0, path + QStringLiteral(" : not a folder of this user's")};
    if ((status.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0)
        return FolderRefusal{0, path + QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(errno))};
    return FolderRefusal{};
}

} // namespace platform::posix

#include "platform/file_lock.h"
#include "platform/windows/win32_services.h"

#include <utility>

namespace platform {

namespace {

class HandleFileLock : public FileLock {
public:
    explicit HandleFileLock(win32::UniqueHandle handle) : _handle(std::move(handle)) {}

private:
    win32::UniqueHandle _handle;
};

} // namespace

std::unique_ptr<FileLock> tryLockFile(const QString& path, QString* error, bool* busy) {
    win32::UniqueHandle handle = win32::openExclusively(path.toStdWString(), busy);
    if (!handle) {
        *error = *busy ? QStringLiteral("held by another process") : QStringLiteral("cannot be opened");
        return nullptr;
    }
    return std::make_unique<HandleFileLock>(std::move(handle));
}

} // namespace platform

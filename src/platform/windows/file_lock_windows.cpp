/*
 * Locks a file by opening it exclusively: the lock is the open handle, kept in the returned object
 * and given up when that object is destroyed.
 */
#include "platform/file_lock.h"
#include "platform/windows/win32_services.h"

#include <utility>

#include <windows.h>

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
    unsigned long code = 0;
    const std::wstring file = path.toStdWString();
    win32::UniqueHandle handle = win32::openExclusively(file, busy, &code);
    // Both pointers must be valid, since a failed open reads *busy and writes *error. Busy is
    // tested before the code, so a lock held elsewhere is reported as such whatever code came with
    // it.
    if (!handle) {
        *error = *busy                         ? QStringLiteral("held by another process")
                 : code == ERROR_ACCESS_DENIED ? QStringLiteral("the folder cannot be written")
                                               : QString::fromStdString(win32::systemMessage(code, file));
        return nullptr;
    }
    return std::make_unique<HandleFileLock>(std::move(handle));
}

} // namespace platform

#pragma once

#include <QString>

#include <memory>

namespace platform {

// A file only one process at a time may hold: released by the system however the holder ends
// (a crash, kill -9), so none is left stale.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// Takes the lock file at `path` (created when missing), or gives null with the reason in
// `error`; `busy` tells whether another holder has it (rather than the file being unusable).
// Windows: the file opened with no sharing at all and deleted when closed; elsewhere an
// exclusive flock on a plain file of this user, opened without following links (the
// temporary folder may be shared between users). Within one process a second take of the same
// path is refused too.
std::unique_ptr<FileLock> tryLockFile(const QString& path, QString* error, bool* busy);

} // namespace platform

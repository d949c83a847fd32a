#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {

// A setup program held open from its check to its start, and on through its run. On Windows the
// file is opened for reading with read sharing only: while it is held nobody can write, rename
// or delete it, so the bytes checked through the handle are the bytes the system starts by the
// path. Linux has no such sharing rule; there the handle only pins the file that was checked
// against a name that leads elsewhere later (links are not followed).
class HeldSetup {
public:
    virtual ~HeldSetup() = default;
    // SHA-256 of the held file's bytes, lower-case hex, read through the handle from its first
    // byte. Throws core::LauncherException when the file cannot be read.
    virtual QString sha256() = 0;
    // The system's handle of the held file (a Windows HANDLE, elsewhere a file descriptor): for
    // a check that reads through it, or a process that keeps the file held after this one ends.
    virtual quintptr handle() const = 0;
};

// Opens the setup program at `path` for its start, or gives null with the reason in `error`:
// the file is missing, another process has it open in a way that excludes the hold (a sharing
// violation: `busy` is then set, when given; a virus scanner looking at a fresh file does this
// for a moment), or it is not a plain file (a folder, a link).
std::unique_ptr<HeldSetup> holdSetup(const QString& path, QString* error, bool* busy = nullptr);

// What opens a setup program for its start: holdSetup on every system; tests put a fake in
// its place with platform::ScopedService<SetupHolder> for what Linux lacks (sharing violations).
class SetupHolder {
public:
    virtual ~SetupHolder() = default;
    virtual std::unique_ptr<HeldSetup> hold(const QString& path, QString* error, bool* busy) {
        return holdSetup(path, error, busy);
    }
};
SetupHolder& setupHolder();

} // namespace platform

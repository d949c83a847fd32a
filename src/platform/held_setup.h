#pragma once

#include "platform/file_identity.h"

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

// A download's file, held open from its first byte to the start of the program it becomes: one
// writer, no link followed, on Windows shared for reading only, so nobody writes, renames or
// removes it while the launcher does. Its bytes go in at any offset (several ranges at once) and
// are read back through the same handle; the rename to the final name and the hold for the start
// keep the very file written. Used from one thread at a time.
class DownloadFile {
public:
    virtual ~DownloadFile() = default;
    // Writes all of `data` at `offset`; false with errorString() when it could not.
    virtual bool writeAt(qint64 offset, const char* data, qint64 size) = 0;
    // Reads up to `size` bytes at `offset`: how many (0 past the end), -1 on failure. Called by
    // the hash's thread while another writes: it leaves errorString() alone.
    virtual qint64 readAt(qint64 offset, char* data, qint64 size) = 0;
    // Bytes the file holds, -1 when the system cannot say.
    virtual qint64 size() = 0;
    // Cuts the file back (or extends it) to `size` bytes.
    virtual bool resize(qint64 size) = 0;
    virtual FileIdentity identity() const = 0;
    // Puts the held file under `to`, replacing what stood there, and nothing else: on Windows the
    // rename goes through the handle; elsewhere `from`, the name it was written under, is renamed
    // once it is seen to be this file, and the rename is undone when `to` then leads elsewhere
    // (the name changed hands between the two).
    virtual bool rename(const QString& from, const QString& to) = 0;
    // Gives up writing and holds the file for its start, the one file open as before: after this
    // nothing of the launcher writes it, and the system may start it (which it refuses while a
    // writer has it open). Null with errorString() when another program opened it meanwhile.
    // This object is spent either way.
    virtual std::unique_ptr<HeldSetup> holdForStart() = 0;
    const QString& errorString() const { return _error; }

protected:
    QString _error;
};

// Opens `path` for a download, created when missing, kept as it is otherwise (a resumed file).
// A link, a folder, a FIFO or a device under the name is refused, and elsewhere than on Windows
// a file of another user. Null with the reason in `error`.
std::unique_ptr<DownloadFile> openDownloadFile(const QString& path, QString* error);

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

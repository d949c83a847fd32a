#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// What tells one file from another whatever its name: the volume and the file's number on it.
struct FileIdentity {
    quint64 volume = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file opened to write, as a C runtime descriptor (for QFile::open(int, …)); -1 with the
// system's words in `error` when it could not be opened.
struct WritableFile {
    int descriptor = -1;
    FileIdentity identity;
    QString error;
};

// What other programs may do with a file while it is open here (Windows; elsewhere nobody is
// stopped anyway).
enum class Sharing {
    othersRead,          // read it, not write, rename or delete it
    othersReadAndRename, // also rename or delete it: a log file is moved aside while it is open
};

// Opens `path` to write, created when missing, emptied when `startOver`, otherwise written at
// its end. Never through a link: a link, a folder, a FIFO or a device under the name is refused
// (and never waited for), so nobody can aim these writes at another file or hang the launcher by
// planting one. Elsewhere than on Windows the file must also belong to this user (the temporary
// folder may be shared between users) and is made readable by its owner alone.
WritableFile openPlainFileToWrite(const QString& path, bool startOver, Sharing sharing = Sharing::othersRead);

// A file opened to read under the same rules, as a C runtime descriptor; -1 with `missing` when
// nothing is under the name, or with the reason in `error`.
struct ReadableFile {
    int descriptor = -1;
    bool missing = false;
    QString error;
};
ReadableFile openPlainFileToRead(const QString& path);
// Closes a descriptor openPlainFileToWrite gave that nobody took over.
void closeDescriptor(int descriptor);

// What stands under `path`, a link not followed: its identity when it is a plain file, nothing
// when it is missing or anything else.
std::optional<FileIdentity> plainFileIdentity(const QString& path);

} // namespace platform

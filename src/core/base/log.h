#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace core {

// The launcher's log: one plain line on standard output, flushed at once so that a process that
// ends right after (exit code 0 from a dialog) still leaves its last words, and the same line in
// the log file when one is named. Every address in it is written as loggedAddresses gives it.
void logLine(const QString& line);

// `line` with each address in it ("scheme://…") cut to its scheme, host, port and path: a
// password before the host, a query (a CDN's signed one) or a fragment never reaches the log,
// which players send to support.
QString loggedAddresses(const QString& line);

// Opens the log file at `path` to append (emptied first when `startOver`): null with why in
// `error`. The launcher's opener refuses links, FIFOs and folders and lets the file be renamed
// while it is open; the plain one (tests) opens whatever is there.
using LogFileOpener =
    std::function<std::unique_ptr<QFile>(const QString& path, bool startOver, QString* error)>;

// Also appends every line, with the local time in front, to the file at `path`, flushed line
// by line; once the file holds more than `capBytes` it is moved to `<path>.old` (replacing the
// one before) and a new file begins. A file that cannot be moved aside (another program holds
// it, a folder under the old name) keeps what it holds: one last line says so and no more lines
// go to it. Gives why the file cannot be written (the standard output goes on alone), or empty
// text. A later call replaces the file; an empty path stops it.
QString logToFile(const QString& path, qint64 capBytes = 5 * 1024 * 1024, LogFileOpener open = {});

// The file every line goes to, empty when none.
QString logFilePath();

// Also hands every line to `listener` until the returned id is removed (tests read the log
// this way; the launcher itself has no listener).
int addLogListener(std::function<void(const QString&)> listener);
void removeLogListener(int id);

// The text an absent value prints as.
inline QString orNull(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

} // namespace core

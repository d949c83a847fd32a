/*
 * Sends each log line, with its addresses shortened first, to the listeners, to standard output
 * and to an optional file. logToFile opens that file and sets its cap; writeToFile appends to it
 * and rolls it over when the next line would pass the cap. One mutex guards the file state, and a
 * null file means that no file is in use, which is also how a failed roll over ends file logging
 * until logToFile is called again.
 */
#include "core/base/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <map>
#include <memory>
#include <mutex>

namespace core {

namespace {
// Ordered by id, so listeners are called in the order they were added.
std::map<int, std::function<void(const QString&)>>& listeners() {
    static std::map<int, std::function<void(const QString&)>> all;
    return all;
}

// The log file. Lines can come from the download and setup workers as well as the UI thread,
// so the file is written under a lock.
struct LogFile {
    std::mutex lock;
    QString path;
    std::unique_ptr<QFile> file;
    qint64 capBytes = 0;
    LogFileOpener open;
};

LogFile& logFile() {
    static LogFile state;
    return state;
}

std::unique_ptr<QFile> openPlainly(const QString& path, bool startOver, QString* error) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | (startOver ? QIODevice::Truncate : QIODevice::Append))) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}

void sayOnOutput(const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray stamped(const QByteArray& utf8) {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() + utf8 +
           '\n';
}

// Moves the full file aside, still open (it is opened so that it can be), and starts a new one.
// A file that cannot be moved keeps its lines: it is neither emptied nor deleted, and is left
// with a last line that says why nothing more is written to it.
void rollOver(LogFile& state) {
    // Runs with the lock held by writeToFile. Problems go to sayOnOutput because logLine would
    // take the same lock again and deadlock.
    const QString old = state.path + QStringLiteral(".old");
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(state.path.toStdU16String()),
                            std::filesystem::path(old.toStdU16String()), error);
    if (error) {
        const QByteArray why =
            QStringLiteral("log file : %1 cannot be moved to %2 (%3); no more lines are written to it")
                .arg(state.path, old, QString::fromStdString(error.message()))
                .toUtf8();
        state.file->write(stamped(why));
        // Closes the file, and the null pointer makes later writeToFile calls return at once.
        state.file.reset();
        sayOnOutput(why);
        return;
    }
    state.file.reset();
    QString why;
    state.file = state.open(state.path, true, &why);
    if (!state.file)
        sayOnOutput(
            (QStringLiteral("log file not used : ") + state.path + QStringLiteral(" : ") + why).toUtf8());
}

void writeToFile(const QByteArray& utf8) {
    LogFile& state = logFile();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.file)
        return;
    const QByteArray line = stamped(utf8);
    // The size counts the time stamp too: with a cap of 100, a file of 90 bytes rolls over before
    // a line of 15. An empty file is exempt, so a line longer than the cap is still written
    // instead of moving an empty file aside.
    if (state.file->size() > 0 && state.file->size() + line.size() > state.capBytes) {
        rollOver(state);
        if (!state.file)
            return;
    }
    state.file->write(line);
    state.file->flush();
}
} // namespace

QString logToFile(const QString& path, qint64 capBytes, LogFileOpener open) {
    LogFile& state = logFile();
    std::lock_guard<std::mutex> guard(state.lock);
    // The earlier file is closed first, so an empty path or a failed open leaves no file in use.
    state.file.reset();
    if (path.isEmpty())
        return QString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    state.open = open ? std::move(open) : LogFileOpener(openPlainly);
    QString why;
    state.file = state.open(path, false, &why);
    if (!state.file)
        return why;
    // Set after a successful open, together with the cap, so both describe the file that is in
    // use.
    state.path = path;
    state.capBytes = capBytes;
    return QString();
}

QString logFilePath() {
    LogFile& state = logFile();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.file ? state.path : QString();
}

int addLogListener(std::function<void(const QString&)> listener) {
    // Ids start at 1 and are not reused after a removal.
    static int lastId = 0;
    listeners().emplace(++lastId, std::move(listener));
    return lastId;
}

void removeLogListener(int id) {
    listeners().erase(id);
}

QString loggedAddresses(const QString& line) {
    if (!line.contains(QStringLiteral("://")))
        return line;
    // An address ends where a blank or a quote does (JSON answers, messages).
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]*"));
    QString shown;
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(line);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString kept = match.captured();
        // The query and fragment go first, so that an "@" or "/" inside them cannot mislead the
        // search for the host below.
        const qsizetype cut = kept.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0)
            kept.truncate(cut);
        const qsizetype hostStart = kept.indexOf(QStringLiteral("://")) + 3;
        const qsizetype pathStart = kept.indexOf(u'/', hostStart);
        const qsizetype at = kept.lastIndexOf(u'@', pathStart < 0 ? -1 : pathStart);
        if (at >= hostStart)
            kept.remove(hostStart, at + 1 - hostStart);
        shown += line.mid(from, match.capturedStart() - from) + kept;
        from = match.capturedEnd();
    }
    return shown + line.mid(from);
}

void logLine(const QString& text) {
    // Shortened once, before the line is handed out, so no destination gets the full address.
    const QString line = loggedAddresses(text);
    // A listener must not remove itself from inside its call, since that erases the entry this
    // loop stands on.
    for (const auto& [id, listener] : listeners())
        listener(line);
    const QByteArray utf8 = line.toUtf8();
    // Output comes before the file, so a line dropped by a failed roll over has still been
    // printed.
    sayOnOutput(utf8);
    writeToFile(utf8);
}

} // namespace core

#include "core/base/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#include <map>
#include <memory>
#include <mutex>

namespace core {

namespace {
std::map<int, std::function<void(const QString&)>>& listeners() {
    static std::map<int, std::function<void(const QString&)>> all;
    return all;
}

// The log file. Lines can come from the download and setup workers as well as the UI thread,
// so the file is written under a lock.
struct LogFile {
    std::mutex lock;
    std::unique_ptr<QFile> file;
    qint64 capBytes = 0;
};

LogFile& logFile() {
    static LogFile state;
    return state;
}

// Moves a full file aside and starts a new one. A file that cannot be moved is started afresh
// rather than left to grow.
void rollOver(LogFile& state) {
    const QString path = state.file->fileName();
    state.file->close();
    const QString old = path + QStringLiteral(".old");
    QFile::remove(old);
    if (!QFile::rename(path, old))
        QFile::remove(path);
    if (!state.file->open(QIODevice::WriteOnly | QIODevice::Append))
        state.file.reset();
}

void writeToFile(const QByteArray& utf8) {
    LogFile& state = logFile();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.file)
        return;
    const QByteArray stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() + utf8 +
        '\n';
    if (state.file->size() > 0 && state.file->size() + stamped.size() > state.capBytes) {
        rollOver(state);
        if (!state.file)
            return;
    }
    state.file->write(stamped);
    state.file->flush();
}
} // namespace

QString logToFile(const QString& path, qint64 capBytes) {
    LogFile& state = logFile();
    std::lock_guard<std::mutex> guard(state.lock);
    state.file.reset();
    if (path.isEmpty())
        return QString();
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return file->errorString();
    state.file = std::move(file);
    state.capBytes = capBytes;
    return QString();
}

QString logFilePath() {
    LogFile& state = logFile();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.file ? state.file->fileName() : QString();
}

int addLogListener(std::function<void(const QString&)> listener) {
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
    const QString line = loggedAddresses(text);
    for (const auto& [id, listener] : listeners())
        listener(line);
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    writeToFile(utf8);
}

} // namespace core

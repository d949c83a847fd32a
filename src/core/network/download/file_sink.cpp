#include "core/network/download/file_sink.h"

#include "core/network/download/retry_policy.h"
#include "platform/plain_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace download {

QByteArray PartialRecord::toJson() const {
    QJsonObject object{{QStringLiteral("url"), url},
                       {QStringLiteral("etag"), QString::fromLatin1(etag)},
                       {QStringLiteral("lastModified"), QString::fromLatin1(lastModified)},
                       {QStringLiteral("length"), static_cast<double>(length)}};
    if (heldLength >= 0 && !heldSha256.isEmpty()) {
        object.insert(QStringLiteral("held"), static_cast<double>(heldLength));
        object.insert(QStringLiteral("heldSha256"), QString::fromLatin1(heldSha256));
    }
    if (!ranges.empty()) {
        QJsonArray list;
        for (const RangeRecord& range : ranges)
            list.append(QJsonArray{static_cast<double>(range.start), static_cast<double>(range.end),
                                   static_cast<double>(range.done)});
        object.insert(QStringLiteral("ranges"), list);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PartialRecord> PartialRecord::fromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("url")).isString() || !object.value(QStringLiteral("length")).isDouble())
        return std::nullopt;
    // The record lies in a folder other programs can write to: it is read as outside input, and
    // anything this launcher could not have written means the download starts over.
    constexpr double largestExact = 9007199254740992.0; // 2^53: beyond it a double skips integers
    const auto count = [](double value) {
        return value >= 0 && value <= largestExact && value == std::floor(value);
    };
    const double length = object.value(QStringLiteral("length")).toDouble();
    if (!(length == -1 || count(length)))
        return std::nullopt;
    PartialRecord record;
    record.url = object.value(QStringLiteral("url")).toString();
    record.length = static_cast<qint64>(length);
    const QJsonValue held = object.value(QStringLiteral("held"));
    const QJsonValue heldSha256 = object.value(QStringLiteral("heldSha256"));
    if (!held.isUndefined() || !heldSha256.isUndefined()) {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        if (!held.isDouble() || !count(held.toDouble()) || !heldSha256.isString() ||
            !hex.match(heldSha256.toString()).hasMatch())
            return std::nullopt;
        record.heldLength = static_cast<qint64>(held.toDouble());
        record.heldSha256 = heldSha256.toString().toLatin1();
    }
    if (const QJsonValue ranges = object.value(QStringLiteral("ranges")); !ranges.isUndefined()) {
        // Ranges only of a file of known length, in order, one after the other, each within
        // itself: anything else was not written here.
        if (!ranges.isArray() || ranges.toArray().size() > 64 || record.length <= 0)
            return std::nullopt;
        qint64 next = -1;
        for (const QJsonValue& entry : ranges.toArray()) {
            const QJsonArray triple = entry.toArray();
            if (triple.size() != 3 || !count(triple[0].toDouble(-1)) || !count(triple[1].toDouble(-1)) ||
                !count(triple[2].toDouble(-1)))
                return std::nullopt;
            const RangeRecord range{static_cast<qint64>(triple[0].toDouble()),
                                    static_cast<qint64>(triple[1].toDouble()),
                                    static_cast<qint64>(triple[2].toDouble())};
            if ((next >= 0 && range.start != next) || range.start > range.done || range.done > range.end ||
                range.start >= range.end || range.end > record.length)
                return std::nullopt;
            next = range.end;
            record.ranges.push_back(range);
        }
        if (next != record.length)
            return std::nullopt;
    }
    for (const auto& [key, field] : {std::pair{QStringLiteral("etag"), &record.etag},
                                     std::pair{QStringLiteral("lastModified"), &record.lastModified}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return std::nullopt;
        // Sent back as a header line: printable ASCII only, so it can never end the line early.
        const QString text = value.toString();
        for (const QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                return std::nullopt;
        }
        *field = text.toLatin1();
    }
    // A weak tag never goes into If-Range, nor a date that is not one; this launcher records
    // neither.
    if (record.etag.startsWith("W/") ||
        (!record.lastModified.isEmpty() && !parseHttpDate(record.lastModified)))
        return std::nullopt;
    return record;
}

namespace {

// Removes `path`, and what a real folder there holds; a link (to a file or a folder, a junction
// on Windows) goes itself and what it leads to is never touched. std::filesystem::remove_all
// cannot be trusted with that: MinGW's libstdc++ reads a link's target where it should read the
// link, and empties the folder it leads to.
void removeWithoutFollowing(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || !info.isDir()) {
        if (!QFile::remove(path))
            QDir().rmdir(path); // a link to a folder, on Windows, goes as a folder does
        return;
    }
    QDirIterator children(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (children.hasNext())
        removeWithoutFollowing(children.next());
    QDir().rmdir(path);
}

} // namespace

FileSink::FileSink(QString finalPath) : _finalPath(std::move(finalPath)) {}

FileSink::~FileSink() = default;

std::optional<PartialRecord> FileSink::record() const {
    if (!QFileInfo::exists(partialPath()))
        return std::nullopt;
    const platform::PlainFileRead read = platform::readPlainFile(recordPath(), 64 * 1024);
    if (!read.error.isEmpty() || read.missing)
        return std::nullopt;
    return PartialRecord::fromJson(read.bytes);
}

bool FileSink::saveRecord(const PartialRecord& record) {
    _error = platform::writeWholeFile(recordPath(), record.toJson());
    return _error.isEmpty();
}

qint64 FileSink::heldBytes() const {
    if (_file) {
        const qint64 size = _file->size();
        return std::max<qint64>(size, 0);
    }
    const QFileInfo info(partialPath());
    return info.exists() ? info.size() : 0;
}

bool FileSink::removeIfNotPlainFile() {
    const QFileInfo info(partialPath());
    if (!info.exists() && !info.isSymLink())
        return false;
    if (info.isFile() && !info.isSymLink())
        return false;
    // A link, a folder, a device: never written to nor through. It goes, and the bytes start over.
    removeWithoutFollowing(partialPath());
    QFile::remove(recordPath());
    return true;
}

bool FileSink::open(bool startOver) {
    if (!_file) {
        // The temporary folder may be shared between users: a link planted under the partial
        // name must not aim these writes at another file.
        _file = platform::openDownloadFile(partialPath(), &_error);
        if (!_file)
            return false;
    }
    if (startOver && !_file->resize(0)) {
        _error = _file->errorString();
        return false;
    }
    _end = _file->size();
    if (_end < 0) {
        _error = _file->errorString();
        return false;
    }
    return true;
}

bool FileSink::write(const char* data, qint64 size) {
    if (!writeAt(_end, data, size))
        return false;
    _end += size;
    return true;
}

bool FileSink::writeAt(qint64 offset, const char* data, qint64 size) {
    if (!_file) {
        _error = QStringLiteral("the partial file is not open");
        return false;
    }
    if (_file->writeAt(offset, data, size))
        return true;
    _error = _file->errorString();
    return false;
}

qint64 FileSink::readAt(qint64 offset, char* data, qint64 size) {
    // Called from the hash's thread while this one writes: it leaves the error words alone.
    return _file ? _file->readAt(offset, data, size) : -1;
}

bool FileSink::truncate(qint64 size) {
    if (_file && _file->resize(size)) {
        _end = std::min(_end, size);
        return true;
    }
    _error = _file ? _file->errorString() : QStringLiteral("the partial file is not open");
    return false;
}

void FileSink::close() {
    _file.reset();
}

bool FileSink::commit() {
    if (!_file) {
        _error = QStringLiteral("the partial file is not open");
        return false;
    }
    // What goes under the final name is the file written and checked, never whatever took the
    // partial name meanwhile (a file, a link): the held file itself is renamed.
    if (!_file->rename(partialPath(), _finalPath)) {
        _error = _file->errorString();
        return false;
    }
    QFile::remove(recordPath());
    return true;
}

std::unique_ptr<platform::HeldSetup> FileSink::holdForStart() {
    if (!_file) {
        _error = QStringLiteral("the file is not open");
        return nullptr;
    }
    std::unique_ptr<platform::HeldSetup> held = _file->holdForStart();
    if (!held)
        _error = _file->errorString();
    _file.reset();
    return held;
}

void FileSink::discard() {
    close();
    QFile::remove(partialPath());
    QFile::remove(recordPath());
}

} // namespace download

#include "core/network/download/file_sink.h"

#include "core/network/download/retry_policy.h"
#include "platform/file_identity.h"
#include "platform/plain_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <utility>
#include <system_error>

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

FileSink::~FileSink() {
    close();
}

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
    close();
    _file.setFileName(partialPath());
    // The temporary folder may be shared between users: a link planted under the partial name
    // must not aim these writes at another file. The open empties the file or writes at its end.
    const platform::WritableFile opened = platform::openPlainFileToWrite(partialPath(), startOver);
    if (opened.descriptor < 0) {
        _error = opened.error;
        return false;
    }
    // Unbuffered: the writer hands over large pieces, and a failed write must be seen at the
    // write that failed, not at a later flush.
    if (!_file.open(opened.descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append,
                    QFileDevice::AutoCloseHandle)) {
        _error = _file.errorString();
        platform::closeDescriptor(opened.descriptor);
        return false;
    }
    _written = opened.identity;
    return true;
}

bool FileSink::write(const char* data, qint64 size) {
    while (size > 0) {
        const qint64 written = _file.write(data, size);
        if (written <= 0) {
            _error = _file.errorString();
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void FileSink::close() {
    if (_file.isOpen())
        _file.close();
}

bool FileSink::commit() {
    close();
    // What goes under the final name must be the file written and checked, never whatever took
    // the partial name meanwhile (a file, a link): checked before the rename, and again after it,
    // since the name can change hands between the two; then the rename is undone, so that
    // nothing unchecked is left under the final name.
    const QString taken = QStringLiteral("another file took the place of the one written");
    if (_written && platform::plainFileIdentity(partialPath()) != _written) {
        _error = taken;
        return false;
    }
    std::error_code error;
    // One step that replaces the old file: the final name never shows a half-renamed state.
    std::filesystem::rename(std::filesystem::path(partialPath().toStdU16String()),
                            std::filesystem::path(_finalPath.toStdU16String()), error);
    if (error) {
        _error = QString::fromStdString(error.message());
        return false;
    }
    if (_written && platform::plainFileIdentity(_finalPath) != _written) {
        std::filesystem::rename(std::filesystem::path(_finalPath.toStdU16String()),
                                std::filesystem::path(partialPath().toStdU16String()), error);
        if (error)
            QFile::remove(_finalPath);
        _error = taken;
        return false;
    }
    QFile::remove(recordPath());
    return true;
}

void FileSink::discard() {
    close();
    _written.reset();
    QFile::remove(partialPath());
    QFile::remove(recordPath());
}

} // namespace download

#pragma once

#include "platform/held_setup.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace download {

// One range of a file fetched on a connection of its own: the bytes [start, end), of which
// [start, done) are in the partial file.
struct RangeRecord {
    qint64 start = 0;
    qint64 end = 0;
    qint64 done = 0;
    bool operator==(const RangeRecord&) const = default;
};

// What a partial file was downloaded from, so that a later attempt can ask for the rest of the
// same file and nothing else.
struct PartialRecord {
    QString url;
    QByteArray etag;         // strong entity tag, quotes included; empty when none or weak
    QByteArray lastModified; // as the server wrote it
    qint64 length = -1;      // the whole file's stated length, -1 when unknown
    // What the partial file held when the record was last written, and the SHA-256 of those
    // bytes (lower-case hex): the bytes are compared with it before they are continued, so a
    // partial file changed on disk is never pieced into a download. -1 / empty: not known (the
    // download was ended before its first try did), and the partial file is not continued.
    qint64 heldLength = -1;
    QByteArray heldSha256;
    // Fetched as ranges side by side: where each stands. heldLength is then the whole front the
    // digest covers, and the ranges go on from there. Empty: one connection, the file is
    // heldLength bytes.
    std::vector<RangeRecord> ranges;

    // What If-Range carries: the entity tag when there is one, else the date. Empty means the
    // server gave nothing a resumed request could be checked against.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }

    QByteArray toJson() const;
    static std::optional<PartialRecord> fromJson(const QByteArray& json);
};

// The bytes of a download on their way to the final name. They are kept as "<name>.partial"
// with the record beside it as "<name>.partial.json"; only commit() puts them under the final
// name, so a file there is always whole. The partial file is opened once and held through every
// try, the rename and on to the start of the program (holdForStart): one file from its first
// byte to its start. Used from one thread at a time.
class FileSink {
public:
    explicit FileSink(QString finalPath);
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    const QString& finalPath() const { return _finalPath; }
    QString partialPath() const { return _finalPath + QStringLiteral(".partial"); }
    QString recordPath() const { return _finalPath + QStringLiteral(".partial.json"); }

    // The record of the partial file, when both are there and readable.
    std::optional<PartialRecord> record() const;
    bool saveRecord(const PartialRecord& record);
    // Bytes the partial file holds (0 when there is none).
    qint64 heldBytes() const;

    // Removes what stands under the partial name when it is not a plain file (a link, a
    // folder), with its record; true when something was removed.
    bool removeIfNotPlainFile();
    // Opens the partial file, or keeps the one open, to add to what it holds; `startOver`
    // empties it first. Never writes through a link (on systems whose temporary folder other
    // users share).
    bool open(bool startOver);
    bool isOpen() const { return _file != nullptr; }
    // Writes all of `data` after what the file holds or fails; on failure the partial keeps what
    // reached it.
    bool write(const char* data, qint64 size);
    // Writes all of `data` at `offset` (a range of the file fetched on a connection of its own).
    bool writeAt(qint64 offset, const char* data, qint64 size);
    // Reads up to `size` bytes at `offset` of the open file: how many, -1 on failure. Safe beside
    // the writes of another thread.
    qint64 readAt(qint64 offset, char* data, qint64 size);
    // Cuts the open file back to `size` bytes.
    bool truncate(qint64 size);
    // Puts the partial file under the final name, replacing what stood there, and goes on
    // holding it; fails when the file that would go there is not the one written.
    bool commit();
    // Once committed: the file held for its start, the writer given up (see
    // platform::DownloadFile::holdForStart). Null with errorString() when it cannot be held.
    std::unique_ptr<platform::HeldSetup> holdForStart();
    // Lets go of the partial file, keeping it for a later run.
    void close();
    // Forgets the partial file and its record.
    void discard();

    // The system's words for the last failure.
    const QString& errorString() const { return _error; }

private:
    QString _finalPath;
    std::unique_ptr<platform::DownloadFile> _file;
    qint64 _end = 0; // where write() adds
    QString _error;
};

} // namespace download

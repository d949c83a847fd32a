#pragma once

#include "platform/file_identity.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>
#include <utility>

namespace download {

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

    // What If-Range carries: the entity tag when there is one, else the date. Empty means the
    // server gave nothing a resumed request could be checked against.
    QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }

    QByteArray toJson() const;
    static std::optional<PartialRecord> fromJson(const QByteArray& json);
};

// The bytes of a download on their way to the final name. They are kept as "<name>.partial"
// with the record beside it as "<name>.partial.json"; only commit() puts them under the final
// name, so a file there is always whole. Used from one thread at a time.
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
    // Opens the partial file to append to what it holds; `startOver` empties it first. Never
    // writes through a link (on systems whose temporary folder other users share).
    bool open(bool startOver);
    bool isOpen() const { return _file.isOpen(); }
    // Writes all of `data` or fails; on failure the partial keeps what reached it.
    bool write(const char* data, qint64 size);
    void close();
    // Closes the partial file and puts it under the final name, replacing what stood there;
    // fails when the final name then leads to another file than the one written.
    bool commit();
    // Forgets the partial file and its record.
    void discard();

    // The system's words for the last failure.
    const QString& errorString() const { return _error; }

private:
    QString _finalPath;
    QFile _file;
    QString _error;
    // The partial file the bytes went to.
    std::optional<platform::FileIdentity> _written;
};

} // namespace download

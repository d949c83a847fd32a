#pragma once

#include "core/network/download/file_sink.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace download {

// SHA-256 over a stream of pieces (the system's, which uses the processor's SHA instructions: the
// hash must keep up with the network).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void reset();
    void add(const char* data, qint64 size);
    // Lower-case hex of everything added since the last reset; the hash starts again.
    QString hex();
    // The same, of everything added so far, and the hash goes on.
    QString hexSoFar();
    // Why no digest can be computed here (the system's SHA-256 could not be opened or loaded);
    // empty when it can.
    QString unavailable() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

// The answer headers that decide whether bytes continue a partial file.
struct AnswerHeaders {
    int status = 0;
    qint64 contentLength = -1; // -1 when not stated
    QByteArray contentRange;   // "bytes 100-199/200"
    QByteArray contentEncoding;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray retryAfter;
    QByteArray acceptRanges;

    bool isEncoded() const;
    // The whole file's length as this answer states it: from Content-Range for 206, from
    // Content-Length for an unencoded 200; -1 when it cannot be known.
    qint64 wholeLength() const;
    // Where a 206 answer's bytes start, -1 when its Content-Range is not a valid one.
    qint64 rangeStart() const;
    // Content-Range read strictly: "bytes first-last/total" with first <= last < total, or a
    // total of "*" (-1). Nothing else is a range a file can be continued with.
    struct Range {
        qint64 first = 0;
        qint64 last = 0;
        qint64 total = -1;
    };
    std::optional<Range> range() const;
    // The record a partial file written from this answer keeps. An encoded answer, or one with
    // neither a strong entity tag nor a date, gives a record without a validator.
    PartialRecord record(const QString& url) const;
};

// Decides, from what a partial file was and what the server now answers, whether the bytes
// continue it; and checks the whole file at the end.
class TransferCheck {
public:
    explicit TransferCheck(QString expectedSha256) : _expected(expectedSha256.trimmed().toLower()) {}

    bool checksSha256() const { return !_expected.isEmpty(); }

    // The partial file may be continued at `held` bytes: it was fetched from `url` and its
    // record names a validator for If-Range.
    static bool canResume(const std::optional<PartialRecord>& record, const QString& url, qint64 held);

    // A 206 answer continues the partial file exactly: it starts at `held`, its length and
    // validator are the recorded ones. Empty when it does; otherwise why not.
    static QString continues(const AnswerHeaders& answer, const PartialRecord& record, qint64 held);

    // Empty when `received` is the stated `length` (or nothing was stated); otherwise why not.
    static QString checkLength(qint64 received, qint64 length);
    // Empty when no SHA-256 was offered or `actualHex` is it; otherwise why not.
    QString checkSha256(const QString& actualHex) const;

private:
    QString _expected;
};

} // namespace download

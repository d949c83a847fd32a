#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

// What a request's Range and If-Range headers ask of a file of `size` bytes, decided the way
// common file servers do: one range of the forms "bytes=a-b", "bytes=a-" and "bytes=-n"; a range
// that cannot be read or several ranges are ignored (the whole file); a first byte at or past the
// end cannot be satisfied (416). `rangesRefused` (a test switch) ignores every Range.
struct RangeDecision {
    enum Outcome { Whole, Partial, Unsatisfiable };
    Outcome outcome = Whole;
    qint64 first = 0; // inclusive
    qint64 last = -1; // inclusive
};
RangeDecision decideRange(const QByteArray& range, qint64 size);

// The validators a file is served with: a strong ETag made of its modification time and size,
// and its modification time as an HTTP date.
struct FileValidators {
    QByteArray etag;
    QByteArray lastModified;
};
FileValidators validatorsOf(qint64 size, const QDateTime& modified);
QByteArray httpDate(const QDateTime& time);

// Whether an If-Range value still names the file: an ETag that equals the strong ETag, or a date
// that equals Last-Modified exactly. A weak ETag never matches.
bool ifRangeMatches(const QByteArray& ifRange, const FileValidators& validators);

// Sends bytes [first, last] of a file over a socket as they can be written, read from disk a
// piece at a time, so a file of any size costs a few pieces of memory. Test switches make it
// misbehave: broken off at a byte (the connection closed after the bytes before it), stalled at
// a byte (nothing more is sent, the connection stays open), or throttled to a rate. Lives as a
// child of the socket, so a client that goes away ends it.
class FileTransfer : public QObject {
public:
    struct Faults {
        qint64 cutAt = -1;         // file offset; -1: none
        qint64 stallAt = -1;       // file offset; -1: none
        qint64 bytesPerSecond = 0; // 0: as fast as the socket takes it
    };

    FileTransfer(QTcpSocket* socket, const QString& path, qint64 first, qint64 last, Faults faults,
                 bool closeWhenDone);

    // Opens the file; false when it cannot be read (nothing has been sent then).
    bool open();
    void start();

private:
    void pump();
    void finish();
    qint64 waitingToBeSent() const;

    QPointer<QTcpSocket> _socket;
    QFile _file;
    qint64 _position;
    qint64 _end; // exclusive
    Faults _faults;
    bool _closeWhenDone;
    bool _stopped = false;
    bool _pumpScheduled = false;
    qint64 _sent = 0;
    QElapsedTimer _clock;
};

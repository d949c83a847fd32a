#pragma once

#include "core/network/download/file_sink.h"
#include "core/network/download/transfer_check.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace download {

// Puts a transfer's pieces into the partial file and into its hash. libcurl hands over pieces
// of tens of KiB: writing each on its own costs a system call apiece, and hashing them in line
// holds the transfer to the hash's speed. Here the pieces are gathered into 256 KiB writes, and
// each written piece is hashed on a thread of its own while the transfer goes on. The hash takes
// the bytes only once they are written, in the order they were written: its digest is the
// file's.
//
// Everything but the hash runs on the caller's thread. The pieces are a few buffers made once
// and passed back and forth, so memory stays at their size however large the file. The hash
// thread waits for nothing but its own queue; the destructor stops and joins it on every way
// out of a download.
class HashedWriter {
public:
    // `hash` null: nothing is hashed and no thread is started; the writes are gathered all the
    // same. 256 KiB is written and hashed while the processor's cache still holds it (1-2 MiB
    // pieces were slower: the copy into the file and the hash each read them back from memory);
    // eight of them give the hash room to fall behind for a moment.
    explicit HashedWriter(FileSink& sink, Sha256* hash, qint64 pieceBytes = 256 * 1024, int pieces = 8);
    ~HashedWriter();
    HashedWriter(const HashedWriter&) = delete;
    HashedWriter& operator=(const HashedWriter&) = delete;

    // Takes `data`, writing whenever a piece fills. false when a write failed: the sink's
    // errorString() says why, failedBytes() how much was being written.
    bool add(const char* data, qint64 size);
    // Writes what was taken and not yet written: the partial file then holds every byte taken.
    bool flush();
    qint64 failedBytes() const { return _failedBytes; }
    // Bytes were taken and not yet written.
    bool holdsBytes() const;
    // Drops what was taken and not yet written.
    void forget();

    // Once the hash has every byte written: its lower-case hex (empty without a hash).
    QString hex();
    // The same, and the hash goes on: what the partial file holds so far, for its record.
    QString hexSoFar();
    // The hash starts again, once it has taken what was queued (nothing else may touch it while
    // the thread does); what was taken and not yet written is dropped.
    void resetHash();

private:
    struct Piece {
        std::unique_ptr<char[]> data;
        qint64 size = 0;
    };

    bool writeCurrent();
    // Waits until the hash thread has taken every written piece and holds none.
    void drain();
    void hashLoop();
    void startThread();

    FileSink& _sink;
    Sha256* _hash;
    qint64 _pieceBytes;
    std::vector<Piece> _pieces;
    int _current = -1; // the piece being filled, owned by the caller's thread
    qint64 _failedBytes = 0;

    std::mutex _mutex;
    std::condition_variable _toHash; // the thread waits here for pieces or the stop
    std::condition_variable _freed;  // the caller waits here for a piece to fill
    std::deque<int> _queued;         // written, not yet hashed, in file order
    std::deque<int> _free;
    bool _hashing = false; // the thread holds a piece
    bool _stop = false;
    bool _inLine = false; // no thread could be started: the caller hashes
    // A QThread rather than a bare system thread, as everywhere in the launcher; it touches no
    // Qt object.
    std::unique_ptr<QThread> _thread;
};

// The hash of a file written as ranges side by side, taken in file order: the front of the file
// grows as the first unfinished range fills, and a thread of its own reads each new stretch of
// the front back through the held file (from the page cache, just written) into the hash while
// the transfers go on. Memory stays at one buffer however large the file.
class FileOrderHash {
public:
    // `hashed`: bytes of the file's front the hash has already taken.
    FileOrderHash(FileSink& sink, Sha256& hash, qint64 hashed);
    ~FileOrderHash();
    FileOrderHash(const FileOrderHash&) = delete;
    FileOrderHash& operator=(const FileOrderHash&) = delete;

    // Bytes [0, front) are in the file: the hash may take them.
    void frontAt(qint64 front);
    // Once the hash has taken the first `length` bytes, its digest must be `sha256` (lower-case
    // hex): a partial file an earlier run left is checked this way while the transfers go on,
    // not read through once before them. Otherwise the hash stops, broken.
    void checkAt(qint64 length, QByteArray sha256);
    bool broken();
    // Waits until the hash has taken the whole front; false when the file could not be read
    // back (error() says why).
    bool drain();
    qint64 hashed();
    QString error();

private:
    void hashLoop();

    FileSink& _sink;
    Sha256& _hash;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _caughtUp;
    qint64 _hashed;
    qint64 _front;
    bool _reading = false;
    bool _stop = false;
    qint64 _checkAt = -1;
    QByteArray _checkSha256;
    bool _broken = false;
    QString _error;
    std::unique_ptr<QThread> _thread;
};

} // namespace download

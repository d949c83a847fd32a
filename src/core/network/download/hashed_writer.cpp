#include "core/network/download/hashed_writer.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace download {

HashedWriter::HashedWriter(FileSink& sink, Sha256* hash, qint64 pieceBytes, int pieces)
    : _sink(sink), _hash(hash), _pieceBytes(std::max<qint64>(pieceBytes, 1)) {
    // Without a hash one piece is enough: it is written and filled again by the same thread.
    const int count = hash ? std::max(pieces, 2) : 1;
    _pieces.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        _free.push_back(i);
}

HashedWriter::~HashedWriter() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _toHash.notify_all();
    if (_thread)
        _thread->wait();
}

void HashedWriter::startThread() {
    if (_thread || _inLine)
        return;
    _thread.reset(QThread::create([this]() { hashLoop(); }));
    _thread->start();
    // A system out of threads still gets a checked file, only slower.
    if (!_thread->isRunning() && !_thread->isFinished())
        _inLine = true;
}

void HashedWriter::hashLoop() {
    std::unique_lock lock(_mutex);
    while (true) {
        _toHash.wait(lock, [this]() { return _stop || !_queued.empty(); });
        // A stop leaves queued pieces unhashed: it comes only once nobody will ask the digest.
        if (_stop)
            return;
        const int index = _queued.front();
        _queued.pop_front();
        _hashing = true;
        lock.unlock();
        const Piece& piece = _pieces[static_cast<size_t>(index)];
        _hash->add(piece.data.get(), piece.size);
        lock.lock();
        _hashing = false;
        _free.push_back(index);
        _freed.notify_all();
    }
}

bool HashedWriter::add(const char* data, qint64 size) {
    while (size > 0) {
        if (_current < 0) {
            std::unique_lock lock(_mutex);
            // The hash thread always gives a piece back within one piece's hashing.
            _freed.wait(lock, [this]() { return !_free.empty(); });
            _current = _free.front();
            _free.pop_front();
            Piece& piece = _pieces[static_cast<size_t>(_current)];
            // Made at first use: a try that brings nothing costs no memory.
            if (!piece.data)
                piece.data = std::make_unique<char[]>(static_cast<size_t>(_pieceBytes));
            piece.size = 0;
        }
        Piece& piece = _pieces[static_cast<size_t>(_current)];
        const qint64 taken = std::min(size, _pieceBytes - piece.size);
        std::memcpy(piece.data.get() + piece.size, data, static_cast<size_t>(taken));
        piece.size += taken;
        data += taken;
        size -= taken;
        if (piece.size == _pieceBytes && !writeCurrent())
            return false;
    }
    return true;
}

bool HashedWriter::holdsBytes() const {
    return _current >= 0 && _pieces[static_cast<size_t>(_current)].size > 0;
}

bool HashedWriter::flush() {
    return !holdsBytes() || writeCurrent();
}

bool HashedWriter::writeCurrent() {
    Piece& piece = _pieces[static_cast<size_t>(_current)];
    if (!_sink.write(piece.data.get(), piece.size)) {
        // What reached the file before the failure is not in the hash; the download ends here
        // with the failure, and the hash is started again before any later use.
        _failedBytes = piece.size;
        piece.size = 0;
        return false;
    }
    if (!_hash) {
        piece.size = 0;
        return true;
    }
    startThread();
    if (_inLine) {
        _hash->add(piece.data.get(), piece.size);
        piece.size = 0;
        return true;
    }
    {
        std::lock_guard lock(_mutex);
        _queued.push_back(_current);
    }
    _current = -1;
    _toHash.notify_one();
    return true;
}

void HashedWriter::forget() {
    if (_current >= 0)
        _pieces[static_cast<size_t>(_current)].size = 0;
}

void HashedWriter::drain() {
    std::unique_lock lock(_mutex);
    _freed.wait(lock, [this]() { return _queued.empty() && !_hashing; });
}

QString HashedWriter::hex() {
    if (!_hash)
        return {};
    drain();
    return _hash->hex();
}

QString HashedWriter::hexSoFar() {
    if (!_hash)
        return {};
    drain();
    return _hash->hexSoFar();
}

void HashedWriter::resetHash() {
    // Starting the hash again starts the bytes again: nothing taken before may be written after.
    forget();
    if (!_hash)
        return;
    drain();
    _hash->reset();
}

FileOrderHash::FileOrderHash(FileSink& sink, Sha256& hash, qint64 hashed)
    : _sink(sink), _hash(hash), _hashed(hashed), _front(hashed) {
    _thread.reset(QThread::create([this]() { hashLoop(); }));
    _thread->start();
}

FileOrderHash::~FileOrderHash() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    _thread->wait();
}

void FileOrderHash::frontAt(qint64 front) {
    {
        std::lock_guard lock(_mutex);
        if (front <= _front)
            return;
        _front = front;
    }
    _wake.notify_one();
}

bool FileOrderHash::drain() {
    std::unique_lock lock(_mutex);
    // A thread that could not start leaves the work to this one.
    if (!_thread->isRunning() && !_thread->isFinished() && _error.isEmpty()) {
        lock.unlock();
        std::vector<char> buffer(1 << 20);
        while (_hashed < _front) {
            const qint64 read =
                _sink.readAt(_hashed, buffer.data(), std::min<qint64>(buffer.size(), _front - _hashed));
            if (read <= 0) {
                _error = QStringLiteral("cannot read back ") + _sink.partialPath();
                return false;
            }
            _hash.add(buffer.data(), read);
            _hashed += read;
        }
        return true;
    }
    _caughtUp.wait(lock, [this]() { return !_error.isEmpty() || (_hashed >= _front && !_reading); });
    return _error.isEmpty();
}

void FileOrderHash::checkAt(qint64 length, QByteArray sha256) {
    std::lock_guard lock(_mutex);
    _checkAt = length;
    _checkSha256 = std::move(sha256);
}

bool FileOrderHash::broken() {
    std::lock_guard lock(_mutex);
    return _broken;
}

qint64 FileOrderHash::hashed() {
    std::lock_guard lock(_mutex);
    return _hashed;
}

QString FileOrderHash::error() {
    std::lock_guard lock(_mutex);
    return _error;
}

void FileOrderHash::hashLoop() {
    // 1 MiB at a time: few reads, and the bytes are hashed while the cache still holds them.
    std::vector<char> buffer(1 << 20);
    std::unique_lock lock(_mutex);
    while (true) {
        _wake.wait(lock, [this]() { return _stop || (_hashed < _front && _error.isEmpty()); });
        if (_stop)
            return;
        const qint64 at = _hashed;
        qint64 size = std::min<qint64>(static_cast<qint64>(buffer.size()), _front - at);
        if (_checkAt > at)
            size = std::min(size, _checkAt - at);
        _reading = true;
        lock.unlock();
        const qint64 read = _sink.readAt(at, buffer.data(), size);
        if (read > 0)
            _hash.add(buffer.data(), read);
        lock.lock();
        _reading = false;
        if (read <= 0)
            _error = QStringLiteral("cannot read back ") + _sink.partialPath();
        else
            _hashed = at + read;
        if (_error.isEmpty() && _checkAt > 0 && _hashed == _checkAt) {
            _checkAt = -1;
            if (_hash.hexSoFar().toLatin1() != _checkSha256) {
                _broken = true;
                _error = _sink.partialPath() + QStringLiteral(" does not hold the bytes its record names");
            }
        }
        _caughtUp.notify_all();
    }
}

} // namespace download

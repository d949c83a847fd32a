/*
 * Works out which bytes of a file a request wants and feeds them to a socket without loading the
 * file whole. The free functions judge the Range and If-Range headers and make the validators. A
 * FileTransfer is then opened and started, in that order; after that pump runs each time the
 * socket has written something, or when a throttle timer fires, until the range is sent or a fault
 * stops it.
 */
#include "file_transfer.h"

#include <QLocale>
#include <QSslSocket>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace {

// Read from disk and handed to the socket a piece at a time; the socket's own buffer is kept
// below a few pieces.
constexpr qint64 kPiece = 64 * 1024;
// pump compares against this before adding a piece, so the backlog may pass it by up to one piece.
constexpr qint64 kSocketBuffer = 4 * kPiece;

// Digits only, because toLongLong alone would also take a sign or surrounding spaces. A number too
// large for qint64 fails as well.
bool toOffset(const QByteArray& text, qint64* value) {
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

} // namespace

// For 1000 bytes, "bytes=900-5000" gives 900 to 999, "bytes=1000-" cannot be satisfied and
// "bytes=5-2" gives the whole file. For an empty file the whole is 0 to -1, a length of 0.
RangeDecision decideRange(const QByteArray& range, qint64 size) {
    RangeDecision whole{RangeDecision::Whole, 0, size - 1};
    const QByteArray value = range.trimmed();
    if (!value.toLower().startsWith("bytes="))
        return whole;
    const QByteArray byteRange = value.mid(6).trimmed();
    if (byteRange.contains(','))
        return whole; // several ranges: the whole file, as a server may answer
    const qsizetype dash = byteRange.indexOf('-');
    if (dash < 0)
        return whole;
    const QByteArray firstText = byteRange.left(dash).trimmed();
    const QByteArray lastText = byteRange.mid(dash + 1).trimmed();
    qint64 first = 0;
    qint64 last = 0;
    // The form "-n" asks for the last n bytes: of 1000 bytes, "-200" gives 800 to 999, and "-5000"
    // starts at 0.
    if (firstText.isEmpty()) {
        qint64 suffix = 0;
        if (!toOffset(lastText, &suffix))
            return whole;
        if (suffix == 0 || size == 0)
            return {RangeDecision::Unsatisfiable, 0, -1};
        return {RangeDecision::Partial, std::max<qint64>(0, size - suffix), size - 1};
    }
    if (!toOffset(firstText, &first))
        return whole;
    if (lastText.isEmpty()) {
        last = size - 1;
    } else {
        if (!toOffset(lastText, &last) || last < first)
            return whole;
        last = std::min(last, size - 1);
    }
    if (first >= size)
        return {RangeDecision::Unsatisfiable, 0, -1};
    return {RangeDecision::Partial, first, last};
}

// The C locale keeps day and month names in English, and the time is moved to UTC because the text
// says GMT.
QByteArray httpDate(const QDateTime& time) {
    return QLocale::c()
        .toString(time.toTimeZone(QTimeZone::utc()), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// The tag counts milliseconds and the date whole seconds, so two changes within one second differ
// in the tag only.
FileValidators validatorsOf(qint64 size, const QDateTime& modified) {
    FileValidators validators;
    validators.etag =
        '"' + QByteArray::number(modified.toMSecsSinceEpoch(), 16) + '-' + QByteArray::number(size, 16) + '"';
    validators.lastModified = httpDate(modified);
    return validators;
}

bool ifRangeMatches(const QByteArray& ifRange, const FileValidators& validators) {
    const QByteArray value = ifRange.trimmed();
    if (value.startsWith("W/"))
        return false;
    if (value.startsWith('"'))
        return value == validators.etag;
    return value == validators.lastModified;
}

FileTransfer::FileTransfer(QTcpSocket* socket, const QString& path, qint64 first, qint64 last, Faults faults,
                           bool closeWhenDone)
    : QObject(socket), _socket(socket), _file(path), _position(first), _end(last + 1), _faults(faults),
      _closeWhenDone(closeWhenDone) {}

bool FileTransfer::open() {
    return _file.open(QIODevice::ReadOnly) && _file.seek(_position);
}

void FileTransfer::start() {
    _clock.start();
    connect(_socket, &QTcpSocket::bytesWritten, this, [this]() { pump(); });
    // Over TLS, bytesWritten comes when a piece is encrypted; the network takes it later.
    if (auto* tls = qobject_cast<QSslSocket*>(_socket.data()))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, [this]() { pump(); });
    pump();
}

qint64 FileTransfer::waitingToBeSent() const {
    const auto* tls = qobject_cast<const QSslSocket*>(_socket.data());
    return _socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

void FileTransfer::pump() {
    _pumpScheduled = false;
    if (_stopped || !_socket)
        return;
    while (_position < _end && waitingToBeSent() < kSocketBuffer) {
        qint64 piece = std::min(kPiece, _end - _position);
        // The piece is shortened to end just before the fault, so a later round lands exactly on
        // it. With cutAt 100000 and no throttle, a transfer from 0 sends 65536 bytes, then 34464,
        // then breaks off.
        if (_faults.cutAt >= _position && _faults.cutAt < _end) {
            if (_position == _faults.cutAt) {
                // Broken off: what was written before the byte still reaches the client.
                _stopped = true;
                _socket->disconnectFromHost();
                return;
            }
            piece = std::min(piece, _faults.cutAt - _position);
        }
        if (_faults.stallAt >= _position && _faults.stallAt < _end) {
            if (_position == _faults.stallAt) {
                _stopped = true; // nothing more, and the connection stays open
                return;
            }
            piece = std::min(piece, _faults.stallAt - _position);
        }
        if (_faults.bytesPerSecond > 0) {
            // A few pieces a second at the most, so the rate is smooth over a second.
            piece = std::min(piece, std::max<qint64>(1, _faults.bytesPerSecond / 10));
            // What the rate permits since the start, less what was sent. At 10240 bytes a second a
            // piece is 1024; after 50 ms with nothing sent 512 are allowed, so pump waits 512 *
            // 1000 / 10240 + 1 = 51 ms.
            const qint64 allowed = _faults.bytesPerSecond * _clock.elapsed() / 1000 - _sent;
            if (allowed < piece) {
                if (!_pumpScheduled) {
                    _pumpScheduled = true;
                    const qint64 waitMs = (piece - allowed) * 1000 / _faults.bytesPerSecond + 1;
                    QTimer::singleShot(static_cast<int>(std::min<qint64>(waitMs, 1000)), this,
                                       [this]() { pump(); });
                }
                return;
            }
        }
        const QByteArray bytes = _file.read(piece);
        if (bytes.isEmpty()) {
            // The file shrank under the transfer: the client must not take this for a whole file.
            _stopped = true;
            _socket->abort();
            return;
        }
        _socket->write(bytes);
        _position += bytes.size();
        _sent += bytes.size();
    }
    if (_position >= _end)
        finish();
}

// The last bytes may still be in the socket's buffer; disconnectFromHost lets them go out before
// it closes. deleteLater is needed because pump is still running on this object.
void FileTransfer::finish() {
    if (_stopped)
        return;
    _stopped = true;
    _file.close();
    if (_closeWhenDone && _socket)
        _socket->disconnectFromHost();
    deleteLater();
}

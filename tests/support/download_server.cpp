/*
 * Serves one in-memory body over loopback HTTP, with faults scripted per request. Bytes gather per
 * socket until a blank line ends the head; answer() then parses and records the request, takes the
 * next step and picks a redirect, an empty status or the file. File bytes leave through
 * sendBody(), which can cut or stall them. Everything runs from socket signals, so the server's
 * thread needs a running event loop.
 */
#include "support/download_server.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace testing_support {

namespace {

// Table-driven CRC-32, one lookup per byte, as the gzip trailer requires. It starts from all ones
// and is inverted at the end, so empty data gives 0.
quint32 crc32(const QByteArray& data) {
    quint32 table[256];
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void appendLe32(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray gzipped(const QByteArray& data) {
    // qCompress gives a 4-byte length, a zlib stream (2-byte header, raw deflate, 4-byte Adler-32).
    const QByteArray zlib = qCompress(data);
    // The 6 skips the length and the zlib header, the 4 drops the Adler-32: gzip wants the bare
    // deflate data with its own header and trailer.
    const QByteArray deflate = zlib.mid(6, zlib.size() - 6 - 4);
    // The explicit length is needed because the header contains zero bytes, at which a plain C
    // string would end.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += deflate;
    appendLe32(out, crc32(data));
    appendLe32(out, static_cast<quint32>(data.size()));
    return out;
}

DownloadServer::DownloadServer(QByteArray body) {
    setBody(std::move(body));
    _clock.start();
    // Port 0 lets the system pick a free port, which url() reads back, so several servers can run
    // at once.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            // A head may arrive in several reads; the readyRead lambda shares this buffer, one per
            // connection, and keeps it alive between them.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, head]() {
                *head += socket->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray request = head->left(end);
                head->clear();
                answer(socket, request);
            });
        }
    });
}

// Stalled connections are still open here and have to be ended. One the client closed has deleted
// itself, which leaves its QPointer null.
DownloadServer::~DownloadServer() {
    for (const QPointer<QTcpSocket>& socket : _held) {
        if (socket)
            socket->abort();
    }
}

// The counter makes both validators change even when the new body equals the old one. A 5-byte
// body set as version 2 gets the ETag "v2-5" and a date one second after version 1's, the smallest
// step an HTTP date can show. The C locale keeps day and month names English.
void DownloadServer::setBody(QByteArray body) {
    _body = std::move(body);
    ++_version;
    _etag = "\"v" + QByteArray::number(_version) + '-' + QByteArray::number(_body.size()) + '"';
    _lastModified = QLocale::c()
                        .toString(QDateTime::fromSecsSinceEpoch(1700000000 + _version, Qt::UTC),
                                  QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                        .toLatin1();
}

void DownloadServer::answer(QTcpSocket* socket, const QByteArray& head) {
    Request request;
    // Splitting at '\n' leaves a '\r' on each line; trimming the header values below removes it.
    const QList<QByteArray> lines = head.split('\n');
    request.path = lines.value(0).split(' ').value(1);
    // As a proxy it is asked for absolute addresses, and serves them as its own.
    if (request.path.startsWith("http://")) {
        request.proxied = true;
        request.path = request.path.mid(request.path.indexOf('/', 7));
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    request.atMs = _clock.elapsed();
    requests << request;
    // Each request uses up a step, redirect hops included, so a script has to count them.
    Step step = script.isEmpty() ? Step{} : script.takeFirst();
    // The body changes before conditions are checked, so an If-Range with the old ETag no longer
    // matches this very request.
    if (!step.newBody.isEmpty())
        setBody(step.newBody);

    QByteArray reply;
    // Overwrites the reply, so it has to run before further headers are appended.
    const auto status = [&reply](int code, const char* text) {
        reply = "HTTP/1.1 " + QByteArray::number(code) + ' ' + text + "\r\nConnection: close\r\n";
    };
    if (request.path.startsWith("/redirect/")) {
        const QList<QByteArray> parts = request.path.split('/');
        // "/redirect/3/file" leads to "/redirect/2/file", and a count of 1 leads to "/file".
        const int left = parts.value(2).toInt();
        const QByteArray next = left > 1 ? "/redirect/" + QByteArray::number(left - 1) + "/file" : "/file";
        status(302, "Found");
        socket->write(reply + "Location: " + next + "\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // A scripted status wins over the path; without one, any path but "/file" is a 404.
    if (step.status > 0 || request.path != "/file") {
        status(step.status > 0 ? step.status : 404, "Answer");
        socket->write(reply + step.headers + "Content-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }

    // Ranges are not looked at here, and cut or stall offsets count compressed bytes.
    if (gzip) {
        const QByteArray encoded = gzipped(_body);
        status(200, "OK");
        reply += "Content-Encoding: gzip\r\nETag: " + _etag + "\r\n";
        reply += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                         : "Content-Length: " + QByteArray::number(encoded.size()) + "\r\n";
        socket->write(reply + step.headers + "\r\n");
        sendBody(socket, encoded, 0, step);
        return;
    }

    qint64 from = 0;
    qint64 to = _body.size(); // one past the last byte sent
    const QByteArray range = request.headers.value("range");
    const QByteArray ifRange = request.headers.value("if-range");
    // A range is honoured without If-Range or when it names the current ETag or date. Otherwise
    // the client gets the whole file with 200, so it cannot join bytes of two versions.
    const bool rangeValid = ifRange.isEmpty() || ifRange == _etag || ifRange == _lastModified;
    if (acceptRanges && !step.wholeForRange && range.startsWith("bytes=") && rangeValid) {
        const qsizetype dash = range.indexOf('-');
        // "bytes=100-199" gives from 100 and to 200, limited to the body's size; "bytes=100-" runs
        // to the end.
        from = range.mid(6, dash - 6).toLongLong();
        if (const QByteArray last = range.mid(dash + 1).trimmed(); !last.isEmpty())
            to = std::min<qint64>(to, last.toLongLong() + 1);
        // A start equal to the size is refused too, so resuming a complete file gets 416 with the
        // total.
        if (from >= _body.size()) {
            status(416, "Range Not Satisfiable");
            socket->write(reply + "Content-Range: bytes */" + QByteArray::number(_body.size()) +
                          "\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        status(206, "Partial Content");
        // Lets sendBody() apply cutOnceAt, which is meant for ranges alone.
        step.ranged = true;
        reply += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to - 1) + '/' +
                 QByteArray::number(_body.size()) + "\r\n";
    } else {
        status(200, "OK");
    }
    if (acceptRanges)
        reply += "Accept-Ranges: bytes\r\n";
    if (validators)
        reply += "ETag: " + _etag + "\r\nLast-Modified: " + _lastModified + "\r\n";
    // The length states what was promised, even if sendBody() cuts it, so the client can notice
    // missing bytes.
    reply += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                     : "Content-Length: " + QByteArray::number(to - from) + "\r\n";
    socket->write(reply + step.headers + "\r\n");
    sendBody(socket, _body.mid(from, to - from), from, step);
}

void DownloadServer::sendBody(QTcpSocket* socket, QByteArray bytes, qint64 from, const Step& given) {
    Step step = given;
    // The offset must lie strictly inside this answer, and a step with its own cut or stall keeps
    // it. The exchange resets cutOnceAt, so later answers pass uncut.
    if (given.ranged && cutOnceAt > from && cutOnceAt < from + bytes.size() && step.cutAt < 0 &&
        step.stallAt < 0)
        step.cutAt = std::exchange(cutOnceAt, -1);
    // A stall wins over a cut. Offsets count from the start of the file: with from 100 and stop
    // 150, 50 bytes go out; a stop before from sends headers only.
    const qint64 stop = step.stallAt >= 0 ? step.stallAt : step.cutAt;
    const bool whole = stop < 0 || stop >= from + bytes.size();
    if (!whole)
        bytes = bytes.left(std::max<qint64>(0, stop - from));
    if (chunked) {
        // Pieces of 64 KiB, each its own chunk; the last chunk only when the body is whole.
        // Room for the whole answer at once: grown piece by piece, a body of many MiB is copied
        // over and over, which in the sanitizer build keeps the client waiting past its stall limit.
        QByteArray out;
        // A full piece adds 9 bytes, five hex digits and two line ends, so 16 per piece is ample;
        // the 2 covers a short piece and the last chunk.
        out.reserve(bytes.size() + (bytes.size() / (64 * 1024) + 2) * 16);
        for (qsizetype at = 0; at < bytes.size(); at += 64 * 1024) {
            const QByteArray piece = bytes.mid(at, 64 * 1024);
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        if (whole)
            out += "0\r\n\r\n";
        socket->write(out);
    } else {
        socket->write(bytes);
    }
    if (!whole && step.stallAt >= 0) {
        _held << socket;
        return;
    }
    // Closes only after the written bytes have gone out, so a cut delivers everything up to its
    // offset.
    socket->disconnectFromHost();
}

} // namespace testing_support

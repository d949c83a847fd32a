/*
 * Plays the remote side of an HTTP exchange inside the test process, runs coroutine tasks from
 * plain test code and captures standard output. The server records a request once its head and
 * body are complete, then picks the answer from the path, so a test chooses the behaviour by the
 * URL it asks for and can inspect the request afterwards. Accepting, reading and the paused pieces
 * depend on a running event loop, which runTask() keeps turning while it waits. LogCapture stands
 * apart and works on the file descriptor, below Qt.
 */
#pragma once

// A loopback HTTP server for the network tests. The path picks the behaviour:
//   /status/<code>                 that status with a JSON "{}" body
//   /answer?type=<ct>&body=<text>  200 with the given content type and body (percent-encoded)
//   /pieces/<n>,<n>,...            Content-Length of the sum, sent in those pieces with pauses
//   /nolength/<n>                  n bytes, no Content-Length, ended by closing the connection
//   /deflate/<n>                   n bytes compressed with Content-Encoding: deflate
//   /short/<stated>/<sent>         states one length, sends fewer bytes and closes
//   /redirect/<n>                  n redirects before a 200 JSON answer
//   /array                         a JSON array of two notification answers
// Body bytes are patternByte(i), so a file can be checked without keeping a copy.

#include "core/launcher_exception.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <unistd.h>

namespace testing_support {

inline char patternByte(qint64 i) {
    return static_cast<char>('a' + i % 26);
}

// offset is the position of the first byte in the whole body, so a body built in parts equals one
// built at once: pattern(3, 25) is "zab".
inline QByteArray pattern(qint64 size, qint64 offset = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = patternByte(offset + i);
    return bytes;
}

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

class LoopbackHttpServer : public QObject {
public:
    // Pause between the pieces of /pieces: long enough for each piece to be read on its own.
    int pieceGapMs = 150;
    QList<RecordedRequest> requests;

    LoopbackHttpServer() {
        // Port 0 lets the system choose a free port, so test programs can run side by side; port()
        // and url() read the chosen one.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // Belongs to one connection and lives in the shared pointer its handler holds,
                // because a request may arrive over several readyRead signals.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer]() {
                    *buffer += socket->readAll();
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    RecordedRequest request;
                    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon > 0)
                            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                                   lines[i].mid(colon + 1).trimmed());
                    }
                    // The 4 below is the blank line that ends the head. With headEnd at 100 and a
                    // Content-Length of 20, the request is complete at 124 buffered bytes. Without
                    // that header the body counts as empty.
                    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
                    if (buffer->size() < headEnd + 4 + length)
                        return;
                    request.body = buffer->mid(headEnd + 4, length);
                    buffer->clear();
                    requests << request;
                    respond(socket, request);
                });
            }
        });
    }

    quint16 port() const { return _server.serverPort(); }
    QString url(const QString& path = QString()) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port()) + path;
    }

private:
    static void send(QTcpSocket* socket, int status, const QList<QByteArray>& headers, const QByteArray& body,
                     bool withLength = true) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
        for (const QByteArray& header : headers)
            head += header + "\r\n";
        if (withLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        // The socket writes out what is pending before disconnectFromHost() closes it, so the body
        // is not cut off. Without a Content-Length this close is what tells the client that the
        // body has ended.
        socket->write(head + "\r\n" + body);
        socket->disconnectFromHost();
    }

    void respond(QTcpSocket* socket, const RecordedRequest& request) {
        const QUrl url(QString::fromLatin1(request.path));
        const QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
        const QString kind = parts.value(0);
        const QByteArray json = "Content-Type: application/json";
        if (kind == QStringLiteral("status")) {
            send(socket, parts.value(1).toInt(), {json}, "{}");
        } else if (kind == QStringLiteral("answer")) {
            const QUrlQuery query(url);
            send(socket, 200,
                 {"Content-Type: " +
                  query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded).toLatin1()},
                 query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toUtf8());
        } else if (kind == QStringLiteral("pieces")) {
            // /pieces/3,4 states a Content-Length of 7, then sends "abc" and, after the pause,
            // "defg". The sum is needed first because the head goes out before the pieces.
            QList<qint64> sizes;
            for (const QString& size : parts.value(1).split(u','))
                sizes << size.toLongLong();
            qint64 total = 0;
            for (qint64 size : sizes)
                total += size;
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " +
                          QByteArray::number(total) + "\r\n\r\n");
            sendPieces(socket, sizes, 0);
        } else if (kind == QStringLiteral("nolength")) {
            send(socket, 200, {"Content-Type: application/octet-stream"},
                 pattern(parts.value(1).toLongLong()), false);
        } else if (kind == QStringLiteral("deflate")) {
            // qCompress() puts a four-byte length before the zlib stream; mid(4) drops it, since
            // the deflate content encoding expects the zlib stream alone.
            const QByteArray zlib = qCompress(pattern(parts.value(1).toLongLong())).mid(4);
            send(socket, 200, {"Content-Type: application/octet-stream", "Content-Encoding: deflate"}, zlib);
        } else if (kind == QStringLiteral("short")) {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                          parts.value(1).toLatin1() + "\r\n\r\n" + pattern(parts.value(2).toLongLong()));
            socket->disconnectFromHost();
        } else if (kind == QStringLiteral("redirect")) {
            // /redirect/2 leads over /redirect/1 to /redirect/0, so the client makes three
            // requests for two redirects.
            const int left = parts.value(1).toInt();
            if (left == 0)
                send(socket, 200, {json}, "{}");
            else
                send(socket, 302, {"Location: /redirect/" + QByteArray::number(left - 1)}, QByteArray());
        } else if (kind == QStringLiteral("array")) {
            send(socket, 200, {json},
                 "[{\"maintenanceDatas\":[{\"title\":\"a\"}]},{\"header\":{\"errorCode\":\"ERR_FAILED\"}}]");
        } else {
            send(socket, 404, {json}, "{}");
        }
    }

    void sendPieces(QTcpSocket* socket, QList<qint64> sizes, qint64 offset) {
        // The pause leaves time for the client to close and for the socket to be deleted. The
        // guard held by the timer then turns null, and the delayed call ends here instead of
        // writing to a freed socket.
        QPointer<QTcpSocket> guard(socket);
        if (!guard)
            return;
        if (sizes.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        const qint64 size = sizes.takeFirst();
        socket->write(pattern(size, offset));
        socket->flush();
        QTimer::singleShot(pieceGapMs, this,
                           [this, guard, sizes, offset, size]() { sendPieces(guard, sizes, offset + size); });
    }

    QTcpServer _server;
};

// Runs `task` to its end on the event loop. Gives its value (if any) and sets *error to the
// message of a LauncherException it ended with. Parameters, not captures: a coroutine must not
// refer to a lambda object that dies before it ends.
template <typename T>
QCoro::Task<> collectInto(QCoro::Task<T> task, std::optional<T>* value, QString* error, bool* done) {
    try {
        *value = co_await std::move(task);
    } catch (const core::LauncherException& e) {
        *error = e.message();
    }
    *done = true;
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, QString* error, bool* done) {
    try {
        co_await std::move(task);
    } catch (const core::LauncherException& e) {
        *error = e.message();
    }
    *done = true;
}

// *error is written on an exception or a time-out and otherwise left alone, so the caller passes
// an empty string to tell success apart. The result is empty when the task threw.
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, QString* error, int timeoutMs = 30000) {
    std::optional<T> value;
    bool done = false;
    // The coroutine runs up to its first suspension inside this call and goes on from the event
    // loop, which qWaitFor() turns until done is set.
    collectInto(std::move(task), &value, error, &done);
    if (!QTest::qWaitFor([&done]() { return done; }, timeoutMs))
        *error = QStringLiteral("timed out");
    return value;
}

inline void runTask(QCoro::Task<> task, QString* error, int timeoutMs = 30000) {
    bool done = false;
    collectVoid(std::move(task), error, &done);
    if (!QTest::qWaitFor([&done]() { return done; }, timeoutMs))
        *error = QStringLiteral("timed out");
}

// Collects what the launcher writes to standard output (its log) while it lives.
class LogCapture {
public:
    LogCapture() {
        // Text buffered before the capture goes to the real standard output first; otherwise it
        // would end up in the temporary file.
        std::fflush(stdout);
        _saved = ::dup(STDOUT_FILENO);
        _file = std::tmpfile();
        ::dup2(::fileno(_file), STDOUT_FILENO);
    }
    ~LogCapture() { restore(); }

    // The descriptor shares its file position with standard output. Reading from 0 to the end
    // leaves that position at the end again, so later output is appended. The flush brings in what
    // stdio still holds.
    QStringList lines() {
        std::fflush(stdout);
        QFile file;
        file.open(::fileno(_file), QIODevice::ReadOnly);
        file.seek(0);
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // May be called early and again by the destructor: -1 marks the capture as ended. The flush
    // sends the last captured text to the file first.
    void restore() {
        if (_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(_saved, STDOUT_FILENO);
        ::close(_saved);
        _saved = -1;
    }

private:
    int _saved = -1;
    std::FILE* _file = nullptr;
};

} // namespace testing_support

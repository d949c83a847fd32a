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
//   /silent                        reads the request, never answers
//   /drip/<n>                      states n bytes, then sends one every dripGapMs
//   /flood                         a status line, then header lines without end
//   /big/<n>, /bignolength/<n>     a JSON answer of n bytes, with / without Content-Length
//   /chunked/<kind>                a chunked JSON answer: good, badsize (the first chunk-size line
//                                  is not hex), badmiddle (the second one is not), cut (closed
//                                  inside a chunk)
//   /reset/<stated>/<sent>         states a length, sends fewer bytes, then resets the connection
//   /to/<url>                      302 to the percent-encoded address
// Body bytes are patternByte(i), so a file can be checked without keeping a copy. Given a TLS
// configuration, the server speaks https.

#include "core/base/launcher_exception.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

inline char patternByte(qint64 i) {
    return static_cast<char>('a' + i % 26);
}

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
    int dripGapMs = 100;
    QList<RecordedRequest> requests;

    explicit LoopbackHttpServer(const std::optional<QSslConfiguration>& tls = std::nullopt) {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            _server = std::move(server);
        } else {
            _server = std::make_unique<QTcpServer>();
        }
        _server->listen(QHostAddress::LocalHost, 0);
        // pendingConnectionAvailable, not newConnection: a TLS server has a connection to hand out
        // only once its handshake is done.
        QObject::connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this]() {
            while (QTcpSocket* socket = _server->nextPendingConnection()) {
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

    quint16 port() const { return _server->serverPort(); }
    QString url(const QString& path = QString()) const {
        const bool tls = qobject_cast<QSslServer*>(_server.get()) != nullptr;
        return QStringLiteral("%1://127.0.0.1:%2/")
                   .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                   .arg(port()) +
               path;
    }

private:
    static void send(QTcpSocket* socket, int status, const QList<QByteArray>& headers, const QByteArray& body,
                     bool withLength = true) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
        for (const QByteArray& header : headers)
            head += header + "\r\n";
        if (withLength)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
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
            const QByteArray zlib = qCompress(pattern(parts.value(1).toLongLong())).mid(4);
            send(socket, 200, {"Content-Type: application/octet-stream", "Content-Encoding: deflate"}, zlib);
        } else if (kind == QStringLiteral("short")) {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                          parts.value(1).toLatin1() + "\r\n\r\n" + pattern(parts.value(2).toLongLong()));
            socket->disconnectFromHost();
        } else if (kind == QStringLiteral("redirect")) {
            const int left = parts.value(1).toInt();
            if (left == 0)
                send(socket, 200, {json}, "{}");
            else
                send(socket, 302, {"Location: /redirect/" + QByteArray::number(left - 1)}, QByteArray());
        } else if (kind == QStringLiteral("silent")) {
            // Holds the connection open and says nothing.
        } else if (kind == QStringLiteral("drip")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          parts.value(1).toLatin1() + "\r\n\r\n");
            drip(socket, parts.value(1).toLongLong());
        } else if (kind == QStringLiteral("flood")) {
            socket->write("HTTP/1.1 200 OK\r\n");
            flood(socket, 0);
        } else if (kind == QStringLiteral("big") || kind == QStringLiteral("bignolength")) {
            const qint64 size = parts.value(1).toLongLong();
            QByteArray body =
                "{\"header\":{\"errorMessage\":\"" + QByteArray(std::max<qint64>(0, size - 32), 'x');
            body += "\"}}";
            send(socket, 200, {json}, body, kind == QStringLiteral("big"));
        } else if (kind == QStringLiteral("chunked")) {
            const QString how = parts.value(1);
            QByteArray body =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                "Connection: close\r\n\r\n";
            if (how == QStringLiteral("good"))
                body += "c\r\n{\"header\":{}\r\n1\r\n}\r\n0\r\n\r\n";
            else if (how == QStringLiteral("badsize"))
                body += "zz\r\n{\"header\":{}}\r\n0\r\n\r\n";
            else if (how == QStringLiteral("badmiddle"))
                body += "c\r\n{\"header\":{}\r\nzz\r\n}\r\n0\r\n\r\n";
            else
                body += "40\r\n{\"header\":";
            socket->write(body);
            socket->disconnectFromHost();
        } else if (kind == QStringLiteral("reset")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          parts.value(1).toLatin1() + "\r\n\r\n" + QByteArray(parts.value(2).toInt(), ' '));
            socket->flush();
            QPointer<QTcpSocket> guard(socket);
            // Late enough for the head to have been read: a reset in the middle of the body.
            QTimer::singleShot(300, this, [guard]() {
                if (!guard)
                    return;
                const linger hard{1, 0};
                ::setsockopt(static_cast<int>(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                             sizeof hard);
                guard->abort();
            });
        } else if (kind == QStringLiteral("to")) {
            // From the raw path: the decoded one has the address split at its slashes.
            const QByteArray target = request.path.mid(request.path.indexOf("/to/") + 4);
            send(socket, 302, {"Location: " + QUrl::fromPercentEncoding(target).toLatin1()}, QByteArray());
        } else if (kind == QStringLiteral("array")) {
            send(socket, 200, {json},
                 "[{\"maintenanceDatas\":[{\"title\":\"a\"}]},{\"header\":{\"errorCode\":\"ERR_FAILED\"}}]");
        } else {
            send(socket, 404, {json}, "{}");
        }
    }

    void sendPieces(QTcpSocket* socket, QList<qint64> sizes, qint64 offset) {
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

    void drip(QTcpSocket* socket, qint64 left) {
        QPointer<QTcpSocket> guard(socket);
        if (!guard || left <= 0)
            return;
        socket->write(" ");
        QTimer::singleShot(dripGapMs, this, [this, guard, left]() { drip(guard, left - 1); });
    }

    void flood(QTcpSocket* socket, int line) {
        QPointer<QTcpSocket> guard(socket);
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write("X-Flood-" + QByteArray::number(line) + ": " + QByteArray(1000, 'f') + "\r\n");
        QTimer::singleShot(5, this, [this, guard, line]() { flood(guard, line + 1); });
    }

    std::unique_ptr<QTcpServer> _server;
};

// Throw-away certificates made with openssl: a test authority, and two server certificates it
// signed, one for 127.0.0.1 and one for another name.
struct TestCertificates {
    QString caCert, caKey, serverCert, serverKey, otherCert, otherKey;
    QString error; // why they could not be made; empty when they were

    explicit TestCertificates(const QString& dir) {
        const auto path = [&dir](const char* name) { return dir + u'/' + QLatin1String(name); };
        caCert = path("ca.pem");
        caKey = path("ca.key");
        serverCert = path("server.pem");
        serverKey = path("server.key");
        otherCert = path("other.pem");
        otherKey = path("other.key");
        if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", caCert, "-days",
                  "2", "-subj", "/CN=Zenthra Test Authority"}))
            return;
        issue(serverKey, serverCert, QStringLiteral("IP:127.0.0.1"), dir);
        if (error.isEmpty())
            issue(otherKey, otherCert, QStringLiteral("DNS:elsewhere.invalid"), dir);
    }

    // The server side of a TLS configuration from one of the certificates.
    static QSslConfiguration serverConfiguration(const QString& cert, const QString& key) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(QSslCertificate::fromPath(cert));
        QFile file(key);
        file.open(QIODevice::ReadOnly);
        configuration.setPrivateKey(QSslKey(file.readAll(), QSsl::Rsa));
        return configuration;
    }

private:
    bool run(const QStringList& arguments) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            error = QStringLiteral("openssl ") + arguments.join(u' ') + QStringLiteral(": ") +
                    openssl.errorString() + u' ' + QString::fromLocal8Bit(openssl.readAllStandardError());
            return false;
        }
        return true;
    }

    void issue(const QString& key, const QString& cert, const QString& name, const QString& dir) {
        const QString request = cert + QStringLiteral(".csr");
        const QString extensions = cert + QStringLiteral(".ext");
        QFile file(extensions);
        file.open(QIODevice::WriteOnly);
        file.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\nsubjectAltName=" +
                   name.toLatin1() + "\n");
        file.close();
        if (run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj",
                 "/CN=server"}))
            run({"x509", "-req", "-in", request, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial",
                 "-CAserial", dir + QStringLiteral("/ca.srl"), "-out", cert, "-days", "2", "-extfile",
                 extensions});
    }
};

// Makes the system trust an extra authority for as long as it lives (what a machine with the
// publisher's certificate installed would do).
class TrustedAuthority {
public:
    explicit TrustedAuthority(const QString& caCert) : _saved(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration configuration = _saved;
        configuration.addCaCertificates(QSslCertificate::fromPath(caCert));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TrustedAuthority() { QSslConfiguration::setDefaultConfiguration(_saved); }

private:
    QSslConfiguration _saved;
};

} // namespace testing_support

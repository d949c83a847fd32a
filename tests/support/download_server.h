#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace testing_support {

// A file server on 127.0.0.1 that behaves like a real one (length, Range, If-Range, ETag,
// Last-Modified, 206, 416) and misbehaves the way real networks do when told: each request
// takes the next entry of `script` (or serves normally when it is empty).
//
//   /file                  the file
//   /redirect/<n>/file     n redirects, then the file
class DownloadServer : public QObject {
public:
    struct Step {
        int status = 0;      // answer this status with an empty body instead of the file
        QByteArray headers;  // extra header lines, each ending in "\r\n"
        qint64 cutAt = -1;   // close the connection once the file's first cutAt bytes are out
        qint64 stallAt = -1; // stop sending there and hold the connection open
        bool wholeForRange =
            false;           // answer a range with the whole file (200), as a server that stopped taking them
        QByteArray newBody;  // not empty: the file changes (new ETag and date) before this answer
        bool ranged = false; // set by the server: this answer is a range (206)
        static Step answer(int status, QByteArray headers = {}) { return Step{status, std::move(headers)}; }
        static Step cut(qint64 at) { return Step{0, {}, at}; }
        static Step stall(qint64 at) { return Step{0, {}, -1, at}; }
        static Step whole() { return Step{0, {}, -1, -1, true}; }
        static Step changedTo(QByteArray body) { return Step{0, {}, -1, -1, false, std::move(body)}; }
    };
    struct Request {
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        qint64 atMs = 0;                       // since the server started
        bool proxied = false;                  // asked as a proxy, for an absolute address
    };

    explicit DownloadServer(QByteArray body = {});
    ~DownloadServer() override;

    QString url(const QString& path = QStringLiteral("file")) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(_server.serverPort()) + path;
    }

    // A new file under the same address: a new ETag and date.
    void setBody(QByteArray body);
    const QByteArray& body() const { return _body; }
    QByteArray etag() const { return _etag; }

    QList<Step> script;
    bool acceptRanges = true;
    bool validators = true; // ETag and Last-Modified on a plain answer
    bool chunked = false; // Transfer-Encoding: chunked, no stated length
    bool gzip = false;    // Content-Encoding: gzip (no ranges)
    // The first answer to a Range request whose bytes pass this offset of the file is cut there,
    // whichever request it answers (ranges come over several connections in no fixed order).
    qint64 cutOnceAt = -1;
    QList<Request> requests;

private:
    void answer(QTcpSocket* socket, const QByteArray& head);
    void sendBody(QTcpSocket* socket, QByteArray bytes, qint64 from, const Step& step);

    QTcpServer _server;
    QElapsedTimer _clock;
    QByteArray _body;
    QByteArray _etag;
    QByteArray _lastModified;
    int _version = 0;
    QList<QPointer<QTcpSocket>> _held;
};

// The bytes of `data` as a gzip member, the way a web server encodes an answer.
QByteArray gzipped(const QByteArray& data);

} // namespace testing_support

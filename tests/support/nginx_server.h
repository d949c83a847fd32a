#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace testing_support {

// Debian's nginx serving a folder as static files on a loopback address: the web server a
// setup program is really fetched from, with its own Range, ETag and If-Range handling and
// sendfile, where DownloadServer is one written to misbehave on cue. It runs as a child process
// in the foreground, one process (no master, no workers), from a configuration written into a
// temporary folder that also holds its logs, pid file and temp paths, so nothing outside it is
// touched. It ends with this object (and with the thread that started it, should the test die).
//
// A static file is answered with a strong ETag ("<mtime hex>-<size hex>") and Last-Modified, a
// Range request with 206 and Content-Range, and If-Range is honoured against either validator.
class NginxServer {
public:
    struct Options {
        QString folder; // served as the site's root
        QString address = QStringLiteral("127.0.0.2");
        qint64 limitRateBytesPerSecond = 0; // per connection (nginx's limit_rate); 0: none
    };
    // One line of the access log.
    struct Request {
        qint64 connection = 0; // nginx's serial number of the connection that carried it
        int status = 0;
        qint64 bodyBytes = 0; // of the answer's body, as sent
        QString range;        // the Range header as asked, empty without one
        QString line;         // "GET /setup.bin HTTP/1.1"
    };

    NginxServer();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Whether /usr/sbin/nginx is there to be started (Debian package nginx).
    static bool available();

    // Stops a server this object runs, then starts one with `options` on a free port of the
    // address. Returns once the port takes a connection; false with the reason (and what nginx
    // printed) in `error` when it does not within 10 s.
    bool start(const Options& options, QString* error);
    // Ends nginx (SIGTERM, then SIGKILL after 5 s) and waits for it. The logs stay readable until
    // the next start or the end of this object.
    void stop();
    bool isRunning() const;

    QString address() const { return _address; }
    quint16 port() const { return _port; }
    // "http://127.0.0.2:<port>/<fileName>", the name percent-encoded.
    QString url(const QString& fileName) const;

    // The access log: one line per answered request, written as the answer ends, in the form
    //   <connection> <status> <body bytes> "<Range header or ->" "<request line>"
    QString accessLog() const;
    QString errorLog() const;
    // The access log's lines as read now.
    QList<Request> requests() const;

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<QProcess> _process;
    QString _address;
    quint16 _port = 0;
};

} // namespace testing_support

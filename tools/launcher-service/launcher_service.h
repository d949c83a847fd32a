#pragma once

#include "catalogue.h"

#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>

#include <memory>
#include <vector>

// Test switches: ways the service's file transfers misbehave the way real networks and servers
// do, so that a launcher can be seen to survive them. Off by default.
struct ServiceSwitches {
    // A transfer that covers this byte of the file sends the bytes before it, then the
    // connection is closed. -1: never.
    qint64 cutAt = -1;
    // How many transfers are cut; 0: every one that covers the byte.
    int cutTimes = 1;
    // A transfer that covers this byte sends the bytes before it, then nothing more, with the
    // connection left open. -1: never.
    qint64 stallAt = -1;
    int stallTimes = 1;
    // The next this many file requests are answered 503 with Retry-After.
    int unavailable = 0;
    int retryAfterSeconds = 1;
    // Range and If-Range are ignored: every answer is the whole file with 200.
    bool noRanges = false;
    // Neither ETag nor Last-Modified on a file: nothing a client could continue a file by.
    bool noValidators = false;
    // Each transfer sends at most this many bytes a second; 0: no limit.
    qint64 bytesPerSecond = 0;
    // Login and notices are answered 503: the service is away, as a launcher meets it during an
    // outage (files are still served, so a download under way is not what this shows).
    bool down = false;
    // Login and notices are taken and not answered while this is on (a service that accepted
    // the connection and hangs); the held ones are answered when it goes off.
    bool hold = false;

    // Reads the switches from query-style items (the names of the command-line options:
    // cut-at, cut-times, stall-at, stall-times, unavailable, retry-after, no-ranges,
    // no-validators, throttle in KiB/s, down, hold). Gives the reason when an item cannot be read.
    static QString fromItems(const QList<std::pair<QString, QString>>& items, ServiceSwitches* switches);
    QByteArray toJson() const;
};

// Answers "api/Login" and "/api/Notification" from a catalogue and serves its setup programs
// under /files/<name> as a file server does: streamed from disk with their length, Range and
// If-Range, ETag and Last-Modified, 206 and 416. Logs one line per request on standard output.
class LauncherService {
public:
    explicit LauncherService(Catalogue catalogue);

    // Serves over TLS with this certificate (chain) and key; call before listen().
    void setTls(const QList<QSslCertificate>& chain, const QSslKey& key);
    // Reads a PEM certificate (chain) and key; gives the reason when they cannot be used.
    QString setTlsFiles(const QString& certificatePath, const QString& keyPath);

    // Listens on address:port (port 0 picks one). Returns the port, or 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);
    // http://address:port or https://address:port once listening.
    QString origin() const { return _origin; }

    const ServiceSwitches& switches() const { return _switches; }
    // Held exchanges are answered as soon as `hold` is off.
    void setSwitches(const ServiceSwitches& switches);
    // Offers GET/POST /control/switches to read and set the switches over HTTP (query items as
    // in ServiceSwitches::fromItems). Off unless asked for: it lets anyone break the service.
    void enableControl();

private:
    struct Digest {
        qint64 size = -1;
        qint64 modifiedMs = -1;
        QString sha256;
    };

    struct HeldExchange {
        QString what; // "POST /api/Login", as logged
        QByteArray body;
        QHttpServerResponse (LauncherService::*answer)(const QByteArray& body);
        QPointer<QTcpSocket> socket;
        QHttpServerResponder responder;
    };
    void exchange(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                  QHttpServerResponse (LauncherService::*answer)(const QByteArray& body));
    void answerExchange(HeldExchange& exchange);
    void answerHeld();
    QHttpServerResponse login(const QByteArray& body);
    QHttpServerResponse notification(const QByteArray& body);
    QHttpServerResponse control(const QHttpServerRequest& request);
    void file(const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder);
    QString fileUrl(const OfferedApp& app) const;
    // The setup program's SHA-256 as the file is now: a file replaced on disk is hashed again.
    QString currentSha256(const OfferedApp& app);

    Catalogue _catalogue;
    QHttpServer _server;
    QString _origin; // http(s)://address:port
    bool _tls = false;
    bool _controlEnabled = false;
    ServiceSwitches _switches;
    std::vector<std::unique_ptr<HeldExchange>> _held;
    QHash<QString, Digest> _digests; // by setup path
};

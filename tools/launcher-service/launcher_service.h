#pragma once

#include "catalogue.h"

#include <QHostAddress>
#include <QHttpServer>

// Answers "api/Login" and "/api/Notification" from a catalogue and serves its setup programs
// under /files/<name> with their length. Logs one line per request on standard output.
class LauncherService {
public:
    explicit LauncherService(Catalogue catalogue);

    // Listens on address:port (port 0 picks one). Returns the port, or 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);

private:
    QHttpServerResponse login(const QHttpServerRequest& request) const;
    QHttpServerResponse notification(const QHttpServerRequest& request) const;
    QHttpServerResponse file(const QString& name) const;
    QString fileUrl(const OfferedApp& app) const;

    Catalogue _catalogue;
    QHttpServer _server;
    QString _origin; // http://address:port
};

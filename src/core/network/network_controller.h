#pragma once

#include <QObject>
#include <QUrl>

// The launcher's one gateway to the launcher service.
class NetworkController : public QObject {
    Q_OBJECT
public:
    // Reads SERVICE_PHASE and END_POINT, and END_POINT_LIVE in the live phase; a missing key
    // ends construction with the environment's error.
    explicit NetworkController(QObject* parent = nullptr);

    const QUrl& baseUrl() const { return _baseUrl; }
    bool isConnected() const { return true; }

    // Exactly "live" selects the live address; any other phase, whatever its case, END_POINT.
    static QString selectEndPoint();

private:
    QUrl _baseUrl;
};

#pragma once

#include <QCoroTask>
#include <QNetworkInformation>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The kinds of connection the launcher tells apart; only ethernet and wifi count as connected.
enum class ConnectionKind { bluetooth, wifi, ethernet, mobile, vpn, other, none };

// "wifi", "ethernet", ...: the text form used in log lines.
QString toString(ConnectionKind kind);

// How the system's report maps onto a kind: offline is none whatever the adapter; otherwise the
// transport medium decides, and a link whose medium the system cannot name is ethernet.
ConnectionKind connectionKindFrom(QNetworkInformation::Reachability reachability,
                                  QNetworkInformation::TransportMedium medium);

// The system's view of the network connection.
class Connectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The current kind. Throws core::LauncherException carrying the platform's error text when
    // the system cannot tell (no connectivity backend on this machine).
    virtual QCoro::Task<ConnectionKind> checkConnectivity() = 0;

Q_SIGNALS:
    // Each change the system reports, already mapped to a kind.
    void connectivityChanged(platform::ConnectionKind kind);
};

// The connectivity monitor for this machine: QNetworkInformation (reachability and transport
// medium), or whatever a test installed with setConnectivityFactory.
std::unique_ptr<Connectivity> createConnectivity();

// Replaces what createConnectivity() makes, for tests that build the launcher's objects
// through their default constructors. An empty function restores the system's monitor. Gives
// the factory it replaced, so that a test can put it back.
std::function<std::unique_ptr<Connectivity>()>
setConnectivityFactory(std::function<std::unique_ptr<Connectivity>()> factory);

} // namespace platform

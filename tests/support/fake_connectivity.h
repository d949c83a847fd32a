#pragma once

#include "platform/connectivity.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace testing_support {

// A monitor that answers what it is told: for tests on machines without a connectivity
// backend, and for kinds (vpn, mobile, bluetooth) a development machine cannot produce.
class FakeConnectivity : public platform::Connectivity {
    Q_OBJECT
public:
    using platform::Connectivity::Connectivity;

    // What the next checkConnectivity() answers; unset makes it fail with `failure`.
    std::optional<platform::ConnectionKind> current = platform::ConnectionKind::ethernet;
    QString failure = QStringLiteral("PlatformException(no connectivity backend)");

    QCoro::Task<platform::ConnectionKind> checkConnectivity() override;

    // Reports a change, as the system would.
    void report(platform::ConnectionKind kind);
};

// While it lives, every monitor the launcher makes (platform::createConnectivity) is a
// FakeConnectivity: the factory it replaced comes back when it goes.
class InstalledConnectivity {
public:
    InstalledConnectivity();
    ~InstalledConnectivity();
    InstalledConnectivity(const InstalledConnectivity&) = delete;
    InstalledConnectivity& operator=(const InstalledConnectivity&) = delete;

    // What each new monitor answers first; unset makes its first check fail.
    std::optional<platform::ConnectionKind> initial = platform::ConnectionKind::ethernet;
    // How many monitors were made, and the latest one while it lives.
    int made = 0;
    QPointer<FakeConnectivity> latest;

private:
    std::function<std::unique_ptr<platform::Connectivity>()> _previous;
};

} // namespace testing_support

#pragma once

#include "platform/connectivity.h"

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

} // namespace testing_support

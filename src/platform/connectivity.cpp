/*
 * Reports the machine's kind of network connection, built on Qt's QNetworkInformation.
 * createConnectivity uses the installed factory when there is one, otherwise it makes a
 * SystemConnectivity, which loads its backend once, in its constructor. Both the answer on request
 * and the change signal get their kind from connectionKindFrom, so they agree on the mapping.
 */
#include "platform/connectivity.h"

#include "core/base/launcher_exception.h"

#include <QNetworkInformation>

#include <utility>

namespace platform {

QString toString(ConnectionKind kind) {
    switch (kind) {
    case ConnectionKind::bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectionKind::wifi:
        return QStringLiteral("wifi");
    case ConnectionKind::ethernet:
        return QStringLiteral("ethernet");
    case ConnectionKind::mobile:
        return QStringLiteral("mobile");
    case ConnectionKind::vpn:
        return QStringLiteral("vpn");
    case ConnectionKind::other:
        return QStringLiteral("other");
    case ConnectionKind::none:
        // Shares the return below. With no default case, compilers can warn when a new kind is
        // left out.
        break;
    }
    return QStringLiteral("none");
}

namespace {

// A local static is built on first use, so this works even during static initialisation. The
// reference lets setConnectivityFactory swap the stored function.
std::function<std::unique_ptr<Connectivity>()>& factory() {
    static std::function<std::unique_ptr<Connectivity>()> current;
    return current;
}

ConnectionKind kindOf(const QNetworkInformation& info) {
    return connectionKindFrom(info.reachability(), info.transportMedium());
}

class SystemConnectivity : public Connectivity {
public:
    SystemConnectivity() {
        // A backend that knows both reachability and the medium is preferred; one that knows
        // only reachability (Windows' network-list backend as mingw-w64 builds it) still tells
        // online from offline. Without either the launcher keeps its optimistic default.
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability |
                                                       QNetworkInformation::Feature::TransportMedium) ||
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            _info = QNetworkInformation::instance();
        // With no backend the object still exists but never signals a change, and
        // checkConnectivity throws.
        if (!_info)
            return;
        // Either signal reports the full current kind, so listeners can get the same kind twice,
        // for example when reachability goes from Site to Online on Wi-Fi.
        connect(_info, &QNetworkInformation::reachabilityChanged, this,
                [this]() { Q_EMIT connectivityChanged(kindOf(*_info)); });
        connect(_info, &QNetworkInformation::transportMediumChanged, this,
                [this]() { Q_EMIT connectivityChanged(kindOf(*_info)); });
    }

    // As a coroutine it keeps its exceptions in the task: they reach the caller at co_await, not
    // at the call.
    QCoro::Task<ConnectionKind> checkConnectivity() override {
        if (!_info)
            throw core::LauncherException(
                QStringLiteral("PlatformException(no connectivity backend available on this system)"));
        // Only both values unknown count as no answer. Online with an unknown medium passes and
        // becomes ethernet.
        if (_info->reachability() == QNetworkInformation::Reachability::Unknown &&
            _info->transportMedium() == QNetworkInformation::TransportMedium::Unknown)
            throw core::LauncherException(QStringLiteral("PlatformException(connectivity status unknown)"));
        co_return kindOf(*_info);
    }

private:
    QNetworkInformation* _info = nullptr;
};

} // namespace

ConnectionKind connectionKindFrom(QNetworkInformation::Reachability reachability,
                                  QNetworkInformation::TransportMedium medium) {
    // Tested before the medium, which may still name an adapter: Disconnected with WiFi is none.
    // Every other reachability, Local and Unknown included, goes by the medium. No medium leads to
    // vpn or other.
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return ConnectionKind::none;
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionKind::ethernet;
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionKind::mobile;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return ConnectionKind::bluetooth;
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    // Online through an adapter the system does not name (virtual adapters, some wired ones):
    // the link works, so it counts as the wired default rather than as no connection.
    return ConnectionKind::ethernet;
}

std::unique_ptr<Connectivity> createConnectivity() {
    // An empty std::function tests false. The first call fetches the stored function, the second
    // runs it.
    if (factory())
        return factory()();
    return std::make_unique<SystemConnectivity>();
}

std::function<std::unique_ptr<Connectivity>()>
setConnectivityFactory(std::function<std::unique_ptr<Connectivity>()> next) {
    // Affects later createConnectivity calls only; monitors already made stay as they are. The
    // result is empty when no factory was set.
    return std::exchange(factory(), std::move(next));
}

} // namespace platform

#pragma once

#include "core/base/bloc.h"
#include "features/app_info/bloc/app_info_event.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

namespace network {
class NetworkController;
}
namespace features::install {
class InstallBloc;
}
namespace features::launcher_app {
class LauncherAppRepository;
}
namespace features::system_info {
class SystemInfoRepository;
}

namespace features::app_info {

class AppInfoRepository;

// Screens read the repository itself; the state carries what they show of it, so that a change
// of an installed version or of being offline is published and what shows it is drawn again.
struct AppInfoState {
    AppInfoRepository* appInfoRepository = nullptr;
    std::optional<QString> launcherVersion;
    std::optional<QString> zenthraVersion;
    bool offline = false;
    bool operator==(const AppInfoState&) const = default;
};

// Reads the installed versions from the registry, logs in with them, and decides what Zenthra's
// button offers and whether the launcher must update itself.
class AppInfoBloc : public core::Bloc<AppInfoState> {
    Q_OBJECT
public:
    AppInfoBloc(launcher_app::LauncherAppRepository* launcherAppRepository,
                network::NetworkController* networkController);

    launcher_app::LauncherAppRepository* const launcherAppRepository;
    network::NetworkController* const networkController;
    AppInfoRepository* const appInfoRepository;
    system_info::SystemInfoRepository* const systemInfoRepository;
    // The home screen's InstallBloc once it exists; it stores itself here.
    QPointer<install::InstallBloc> installBloc;

    // Both registry keys; an error leaves that application's version and path absent. Never fails.
    QCoro::Task<> loadRegistryAppInfo();
    // The login; stores both offered addresses. Fails when the request fails, leaving the
    // previous addresses in place.
    QCoro::Task<> loadServerAppInfo();
    // Registry, login, then UpdateAppInfoEvent. Fails when the login fails.
    QCoro::Task<> loadAllInfo();

    // Whether OFFLINE_PLAY lets the launcher go on without the service.
    static bool offlinePlayAllowed();
    // How long start-up waits for an answer before it shows the offline view (OFFLINE_WAIT_SECONDS).
    static int offlineWaitSeconds();
    // The service cannot be reached: when offline play is allowed and Zenthra is installed (as
    // the registry was last read), goes offline (nothing offered, so the update pass offers to
    // run Zenthra and no launcher update) and gives true. Otherwise changes nothing.
    bool goOffline();

    // The update pass, in this order.
    void updateZenthraAppInfoState();
    void updateInstallButton();
    void checkLauncherUpdate();

private:
    void publish();
    void loadLauncherAppRegistryVersion();
    void loadZenthraRegistryVersion();
};

} // namespace features::app_info

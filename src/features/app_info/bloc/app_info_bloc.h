#pragma once

#include "core/bloc.h"
#include "features/app_info/bloc/app_info_event.h"

#include <QCoroTask>
#include <QPointer>

class LauncherAppRepository;
class NetworkController;
class AppInfoRepository;
class SystemInfoRepository;
class InstallBloc;

// Nothing rebuilds from this state; screens read the repository itself.
struct AppInfoState {
    AppInfoRepository* appInfoRepository = nullptr;
    bool operator==(const AppInfoState&) const = default;
};

// Reads the installed versions from the registry, logs in with them, and decides what Zenthra's
// button offers and whether the launcher must update itself.
class AppInfoBloc : public core::Bloc<AppInfoState> {
    Q_OBJECT
public:
    AppInfoBloc(LauncherAppRepository* launcherAppRepository, NetworkController* networkController);

    LauncherAppRepository* const launcherAppRepository;
    NetworkController* const networkController;
    AppInfoRepository* const appInfoRepository;
    SystemInfoRepository* const systemInfoRepository;
    // The home screen's InstallBloc once it exists; it stores itself here.
    QPointer<InstallBloc> installBloc;

    // Both registry keys; an error leaves that application's version and path absent. Never fails.
    QCoro::Task<> loadRegistryAppInfo();
    // The login; stores both offered addresses. Fails when the request fails, leaving the
    // previous addresses in place.
    QCoro::Task<> loadServerAppInfo();
    // Registry, login, then UpdateAppInfoEvent. Fails when the login fails.
    QCoro::Task<> loadAllInfo();

    // The update pass, in this order.
    void updateZenthraAppInfoState();
    void updateInstallButton();
    void checkLauncherUpdate();

private:
    void loadLauncherAppRegistryVersion();
    void loadZenthraRegistryVersion();
};

#pragma once

#include "core/bloc.h"

#include <memory>

class LauncherAppRepository;
class NetworkController;
class SystemInfoBloc;
class MaintenanceBloc;
class AppInfoBloc;

struct LauncherAppInitState {
    bool operator==(const LauncherAppInitState&) const = default;
};
using LauncherAppState = LauncherAppInitState;

// The shell's state holder: owns the three state holders every screen shares and is the one
// place where dialogs are opened.
class LauncherAppBloc : public core::Bloc<LauncherAppState> {
    Q_OBJECT
public:
    LauncherAppBloc(LauncherAppRepository* launcherAppRepository, NetworkController* networkController);
    ~LauncherAppBloc() override;

    LauncherAppRepository* const launcherAppRepository;
    NetworkController* const networkController;

    SystemInfoBloc* systemInfoBloc() const { return _systemInfoBloc.get(); }
    MaintenanceBloc* maintenanceBloc() const { return _maintenanceBloc.get(); }
    AppInfoBloc* appInfoBloc() const { return _appInfoBloc.get(); }

private:
    std::unique_ptr<SystemInfoBloc> _systemInfoBloc;
    std::unique_ptr<MaintenanceBloc> _maintenanceBloc;
    std::unique_ptr<AppInfoBloc> _appInfoBloc;
};

#include "features/launcher_app/bloc/launcher_app_bloc.h"

#include "features/app_info/bloc/app_info_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/system_info/bloc/system_info_bloc.h"

LauncherAppBloc::LauncherAppBloc(LauncherAppRepository* launcherAppRepository,
                                 NetworkController* networkController)
    : core::Bloc<LauncherAppState>(LauncherAppInitState{}), launcherAppRepository(launcherAppRepository),
      networkController(networkController) {
    _systemInfoBloc = std::make_unique<SystemInfoBloc>(launcherAppRepository->systemInfoRepository());
    _maintenanceBloc = std::make_unique<MaintenanceBloc>();
    _appInfoBloc = std::make_unique<AppInfoBloc>(launcherAppRepository, networkController);
}

LauncherAppBloc::~LauncherAppBloc() = default;

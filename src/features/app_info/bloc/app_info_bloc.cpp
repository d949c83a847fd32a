#include "features/app_info/bloc/app_info_bloc.h"

#include "features/launcher_app/domain/launcher_app_repository.h"

AppInfoBloc::AppInfoBloc(LauncherAppRepository* launcherAppRepository, NetworkController* networkController)
    : core::Bloc<AppInfoState>(AppInfoState{}), launcherAppRepository(launcherAppRepository),
      networkController(networkController) {
    launcherAppRepository->appInfoRepository();
}

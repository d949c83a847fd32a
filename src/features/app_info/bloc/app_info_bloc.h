#pragma once

#include "core/bloc.h"
#include "features/app_info/bloc/app_info_event.h"

class LauncherAppRepository;
class NetworkController;

struct AppInfoState {
    bool operator==(const AppInfoState&) const = default;
};

// Installed and offered versions, and the decision what Zenthra's button offers.
class AppInfoBloc : public core::Bloc<AppInfoState> {
    Q_OBJECT
public:
    AppInfoBloc(LauncherAppRepository* launcherAppRepository, NetworkController* networkController);

    LauncherAppRepository* const launcherAppRepository;
    NetworkController* const networkController;
};

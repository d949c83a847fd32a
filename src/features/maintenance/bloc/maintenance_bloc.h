#pragma once

#include "core/bloc.h"
#include "features/maintenance/bloc/maintenance_event.h"

struct MaintenanceState {
    bool operator==(const MaintenanceState&) const = default;
};

// The service's maintenance notices.
class MaintenanceBloc : public core::Bloc<MaintenanceState> {
    Q_OBJECT
public:
    MaintenanceBloc() : core::Bloc<MaintenanceState>(MaintenanceState{}) {}
};

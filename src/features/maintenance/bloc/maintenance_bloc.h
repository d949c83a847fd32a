#pragma once

#include "core/base/bloc.h"
#include "core/network/protocol/launcher.pb.h"
#include "features/maintenance/bloc/maintenance_event.h"
#include "features/maintenance/domain/notice_date.h"

#include <QCoroTask>
#include <QList>

namespace features::maintenance {

using MaintenanceData = velmora::launcher::protocol::MaintenanceData;

// At most three notices, in the order the service sent them. Offline: the service could not be
// reached, the notices are those of the last successful start, under a line that says so.
struct MaintenanceState {
    QList<MaintenanceData> maintenances;
    bool offline = false;
    bool operator==(const MaintenanceState& other) const;
};

// The service's maintenance notices: one per run, filled by the loading sequence and refreshed
// by the frame's refresh button.
class MaintenanceBloc : public core::Bloc<MaintenanceState> {
    Q_OBJECT
public:
    MaintenanceBloc();

    static constexpr int maxNotices = 3;

    // Fetches the notices, publishes them and keeps them in the cache folder for an offline
    // start; fails when the request fails, leaving the previous notices in place.
    QCoro::Task<> loadMaintenance(network::NetworkController* networkController);

    // The service cannot be reached: publishes the kept notices (none when the file is missing
    // or unusable, which is logged) as offline.
    void showOffline();

private:
    static QString savedNoticesPath();
    static void saveNotices(const QList<MaintenanceData>& notices);
    static QList<MaintenanceData> loadSavedNotices();
};

} // namespace features::maintenance

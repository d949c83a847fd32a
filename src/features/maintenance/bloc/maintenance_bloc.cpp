#include "features/maintenance/bloc/maintenance_bloc.h"

#include "core/network/network_controller.h"
#include "core/task.h"

#include <google/protobuf/util/message_differencer.h>

namespace lp = velmora::launcher::protocol;

bool MaintenanceState::operator==(const MaintenanceState& other) const {
    if (maintenances.size() != other.maintenances.size())
        return false;
    for (qsizetype i = 0; i < maintenances.size(); ++i) {
        if (!google::protobuf::util::MessageDifferencer::Equals(maintenances[i], other.maintenances[i]))
            return false;
    }
    return true;
}

MaintenanceBloc::MaintenanceBloc() : core::Bloc<MaintenanceState>(MaintenanceState{}) {
    on<MaintenanceLoadEvent>([this](const MaintenanceLoadEvent& event) {
        core::detach(loadMaintenance(event.networkController));
    });
}

QCoro::Task<> MaintenanceBloc::loadMaintenance(NetworkController* networkController) {
    QPointer<MaintenanceBloc> self(this);
    const auto answer = co_await networkController->request<lp::NotificationRes, lp::NotificationReq>(
        QStringLiteral("/api/Notification"), lp::NotificationReq{});
    if (!self)
        co_return;
    const lp::NotificationRes& notices = answer.single();
    MaintenanceState next;
    for (const MaintenanceData& notice : notices.maintenancedatas()) {
        if (next.maintenances.size() == maxNotices)
            break;
        next.maintenances << notice;
    }
    emitState(std::move(next));
}

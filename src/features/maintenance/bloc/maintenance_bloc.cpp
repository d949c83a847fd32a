#include "features/maintenance/bloc/maintenance_bloc.h"

#include "core/base/log.h"
#include "core/network/network_controller.h"
#include "core/base/task.h"
#include "features/maintenance/domain/saved_notices.h"
#include "platform/platform_services.h"

#include <QFile>
#include <QSaveFile>

#include <google/protobuf/util/message_differencer.h>

namespace features::maintenance {

namespace lp = velmora::launcher::protocol;

bool MaintenanceState::operator==(const MaintenanceState& other) const {
    if (offline != other.offline || maintenances.size() != other.maintenances.size())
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
    saveNotices(next.maintenances);
    emitState(std::move(next));
}

void MaintenanceBloc::showOffline() {
    emitState(MaintenanceState{loadSavedNotices(), true});
}

QString MaintenanceBloc::savedNoticesPath() {
    return platform::directories().cacheDirectory() + u'/' + savedNoticesFileName;
}

// Written whole (a temporary file renamed over the old one), so a start that reads it never
// finds half of it. Keeping them is a convenience: a failure is logged and nothing else.
void MaintenanceBloc::saveNotices(const QList<MaintenanceData>& notices) {
    try {
        QSaveFile file(savedNoticesPath());
        const QByteArray bytes = encodeSavedNotices(notices);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            core::logLine(QStringLiteral("notices not kept : ") + file.errorString());
    } catch (...) {
        core::logLine(QStringLiteral("notices not kept : ") +
                      core::describeException(std::current_exception()));
    }
}

// Read with the care of any file another program could have written: bounded, and anything
// that is not what the launcher wrote gives no notices rather than a failure.
QList<MaintenanceData> MaintenanceBloc::loadSavedNotices() {
    QString why;
    try {
        QFile file(savedNoticesPath());
        if (!file.exists())
            return {};
        if (!file.open(QIODevice::ReadOnly)) {
            why = file.errorString();
        } else if (auto notices = decodeSavedNotices(file.read(maxSavedNoticesBytes + 1), maxNotices, &why)) {
            return *notices;
        }
    } catch (...) {
        why = core::describeException(std::current_exception());
    }
    core::logLine(savedNoticesFileName + QStringLiteral(" unusable : ") + why);
    return {};
}

} // namespace features::maintenance

#include "features/maintenance/bloc/maintenance_bloc.h"

#include "core/base/log.h"
#include "core/base/task.h"
#include "core/network/network_controller.h"
#include "features/maintenance/domain/saved_notices.h"
#include "platform/plain_files.h"
#include "platform/platform_services.h"

#include <QFile>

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

QCoro::Task<> MaintenanceBloc::loadMaintenance(network::NetworkController* networkController) {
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
// finds half of it, and only over a plain file (never through a link planted under the name).
// Keeping them is a convenience: a failure is logged and nothing else.
void MaintenanceBloc::saveNotices(const QList<MaintenanceData>& notices) {
    try {
        const QString why = platform::writeWholeFile(savedNoticesPath(), encodeSavedNotices(notices));
        if (!why.isEmpty())
            core::logLine(QStringLiteral("notices not kept : ") + why);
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
        // Never through a link, never blocked on a FIFO: the loading screen waits on this.
        const platform::PlainFileRead read =
            platform::readPlainFile(savedNoticesPath(), maxSavedNoticesBytes + 1);
        if (read.missing)
            return {};
        if (!read.error.isEmpty()) {
            why = read.error;
        } else if (auto notices = decodeSavedNotices(read.bytes, maxNotices, &why)) {
            return *notices;
        }
    } catch (...) {
        why = core::describeException(std::current_exception());
    }
    core::logLine(savedNoticesFileName + QStringLiteral(" unusable : ") + why);
    return {};
}

} // namespace features::maintenance

#pragma once

#include "core/base/bloc.h"
#include "features/launcher_app/bloc/launcher_app_event.h"


#include <memory>

namespace network {
class NetworkController;
}
namespace core {
class Route;
}
namespace features::app_info {
class AppInfoBloc;
}
namespace features::maintenance {
class MaintenanceBloc;
}
namespace features::system_info {
class SystemInfoBloc;
}

namespace features::launcher_app {

class LauncherAppRepository;

struct LauncherAppInitState {
    bool operator==(const LauncherAppInitState&) const = default;
};
using LauncherAppState = LauncherAppInitState;

// The shell's state holder: owns the three state holders every screen shares and is the one
// place where dialogs are opened. Its state never changes; dialogs are side effects.
class LauncherAppBloc : public core::Bloc<LauncherAppState> {
    Q_OBJECT
public:
    LauncherAppBloc(LauncherAppRepository* launcherAppRepository,
                    network::NetworkController* networkController);
    ~LauncherAppBloc() override;

    LauncherAppRepository* const launcherAppRepository;
    network::NetworkController* const networkController;

    system_info::SystemInfoBloc* systemInfoBloc() const { return _systemInfoBloc.get(); }
    maintenance::MaintenanceBloc* maintenanceBloc() const { return _maintenanceBloc.get(); }
    app_info::AppInfoBloc* appInfoBloc() const { return _appInfoBloc.get(); }

    // Opens a CommonDialog as a modal route of the outermost navigator above `context`. The
    // route's removed() signal tells when the dialog has been closed; nothing in the launcher
    // waits for it, so no task stays suspended for a dialog's whole life.
    static core::Route* showCommonDialog(QPointer<QWidget> context, QString titleKey, QString descriptionKey,
                                         QList<dialog::DialogEvent> buttons);
    // Opens the self-update dialog.
    core::Route* showUpdatePopup(QPointer<QWidget> context);

    // A modal dialog over the whole window, in the theme in force at `context`; nullptr (and
    // the dialog discarded) when `context` has no navigator above it.
    static core::Route* showDialog(QPointer<QWidget> context, QWidget* dialog);

private:
    void raiseEndingDialog(const QPointer<QWidget>& context, const QString& titleKey,
                           const QString& descriptionKey);

    std::unique_ptr<system_info::SystemInfoBloc> _systemInfoBloc;
    std::unique_ptr<maintenance::MaintenanceBloc> _maintenanceBloc;
    std::unique_ptr<app_info::AppInfoBloc> _appInfoBloc;
};

} // namespace features::launcher_app

#pragma once

#include "core/bloc.h"
#include "features/launcher_app/bloc/launcher_app_event.h"

#include <QCoroTask>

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
// place where dialogs are opened. Its state never changes; dialogs are side effects.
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

    // Opens a CommonDialog as a modal route of the outermost navigator above `context`;
    // completes when the dialog has been closed.
    static QCoro::Task<> showCommonDialog(QPointer<QWidget> context, QString titleKey, QString descriptionKey,
                                          QList<DialogEvent> buttons);
    // Opens the self-update dialog; completes when it has been closed.
    QCoro::Task<> showUpdatePopup(QPointer<QWidget> context);

    // A modal dialog over the whole window, in the theme in force at `context`; completes when
    // it has been closed. Returns at once when `context` has no navigator above it.
    static QCoro::Task<> showDialog(QPointer<QWidget> context, QWidget* dialog);

private:
    void raiseEndingDialog(const QPointer<QWidget>& context, const QString& titleKey,
                           const QString& descriptionKey);

    std::unique_ptr<SystemInfoBloc> _systemInfoBloc;
    std::unique_ptr<MaintenanceBloc> _maintenanceBloc;
    std::unique_ptr<AppInfoBloc> _appInfoBloc;
};

#pragma once

#include "core/base/bloc.h"
#include "features/loading/domain/loading_steps.h"

#include <QCoroTask>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace network {
class NetworkController;
}
namespace features::launcher_app {
class LauncherAppBloc;
}
namespace features::system_info {
class SystemInfoRepository;
}

namespace features::loading {

struct LoadingState {
    QList<LoadingStepName> loadingSteps;
    bool operator==(const LoadingState&) const = default;
};

struct LoadingProcessStepAddEvent {
    LoadingStepName stepName;
    QPointer<QWidget> context;
};

struct LoadingProcessEndEvent {
    QPointer<QWidget> context;
};

// Runs the start-up sequence once the machine description is ready: registry, notices, login,
// then the home screen. Each step is raised by the end of the one before.
class LoadingBloc : public core::Bloc<LoadingState> {
    Q_OBJECT
public:
    explicit LoadingBloc(QWidget* context);

    void loadApp(QWidget* context);
    QCoro::Task<> loadingAppState(QPointer<QWidget> context);
    QCoro::Task<> loadingMaintenance(QPointer<QWidget> context);
    QCoro::Task<> loadingServerInfo(QPointer<QWidget> context);

private:
    // Whether `work` may begin: the loading screen is there and, where the work needs one, a
    // connection (otherwise the no-connection dialog is raised).
    bool mayBegin(LoadingWork work, const QPointer<QWidget>& context);
    // `work` is done: the step it finishes, only while the loading screen is still there.
    void finished(LoadingWork work, const QPointer<QWidget>& context);
    enum class StartUpFailure { noConnection, serverError };
    bool connectedOrTell(const QPointer<QWidget>& context);
    void reportServerError(const QPointer<QWidget>& context);
    QCoro::Task<> goOfflineOrTell(QPointer<QWidget> context, StartUpFailure failure);
    // With offline play allowed, a service that took the connection but does not answer is
    // waited for OFFLINE_WAIT_SECONDS, then the offline view is shown (Zenthra installed); the
    // answer, if it comes later, brings the normal state back.
    void startOfflineWait(const QPointer<QWidget>& context);
    QCoro::Task<> goOfflineWhileWaiting(QPointer<QWidget> context);
    // After a step's request ended: whether start-up already went offline while it waited, and
    // if so what that late end means (an answer reloads as a refresh does; a failure is logged).
    static bool handledAfterOfflineWait(const std::shared_ptr<bool>& wentOffline, bool answered,
                                        QPointer<QWidget> context, network::NetworkController* controller);

    launcher_app::LauncherAppBloc* _launcherAppBloc;
    network::NetworkController* _networkController;
    system_info::SystemInfoRepository* _systemInfoRepository;
    bool _started = false;
    bool _offlineWaitStarted = false;
    // Shared with the steps' coroutines, which may end after this state holder is gone.
    std::shared_ptr<bool> _wentOfflineWhileWaiting = std::make_shared<bool>(false);
};

} // namespace features::loading

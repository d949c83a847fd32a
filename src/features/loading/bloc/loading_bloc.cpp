/*
 * Runs start-up as a chain of steps: a finished step arrives as an event, loadingWorkAfter picks
 * the next work, and that work's coroutine reports back through finished() until the end event
 * replaces the loading route. Two side paths leave the chain for the home screen when offline play
 * is allowed: a missing connection or failed request, and a timer for a service that is slow to
 * answer. Coroutines can outlive both the screen and this bloc, so they hold QPointers and test
 * them after each wait. A flag shared with the requests tells a late answer that the home screen
 * is already up.
 */
#include "features/loading/bloc/loading_bloc.h"

#include "core/base/log.h"
#include "core/base/task.h"
#include "core/network/network_controller.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/system_info/domain/system_info_repository.h"
#include "golbal_variable.h"

#include <QTimer>

namespace features::loading {

using features::app_info::AppInfoBloc;
using features::app_info::LoadAppInfoEvent;
using features::app_info::UpdateAppInfoEvent;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppInternetErrorEvent;
using features::launcher_app::LauncherAppServerErrorEvent;
using features::maintenance::MaintenanceBloc;
using features::maintenance::MaintenanceLoadEvent;
using features::system_info::SystemInfoRepository;

LoadingBloc::LoadingBloc(QWidget* context)
    : core::Bloc<LoadingState>(LoadingState{}),
      _launcherAppBloc(core::Scope::lookup<LauncherAppBloc>(context)),
      _networkController(core::Scope::lookup<network::NetworkController>(context)),
      _systemInfoRepository(core::Scope::lookup<SystemInfoRepository>(context)) {
    on<LoadingProcessStepAddEvent>([this](const LoadingProcessStepAddEvent& event) {
        core::logLine(QStringLiteral("LoadingProcessStepAddEvent ") + toString(event.stepName));
        // Each work is detached, so the handler returns at once and the chain goes on only when
        // that work adds its own step event.
        switch (loadingWorkAfter(event.stepName)) {
        case LoadingWork::readRegistry:
            core::detach(loadingAppState(event.context));
            break;
        case LoadingWork::fetchNotices:
            core::detach(loadingMaintenance(event.context));
            break;
        case LoadingWork::logIn:
            core::detach(loadingServerInfo(event.context));
            break;
        case LoadingWork::finish:
            add(LoadingProcessEndEvent{event.context});
            break;
        }
    });
    on<LoadingProcessEndEvent>([](const LoadingProcessEndEvent& event) {
        if (!event.context)
            return;
        // The two lookups are independent: without an AppInfoBloc the route still changes, and
        // without a navigator the update is still sent.
        if (auto* appInfoBloc = core::Scope::find<AppInfoBloc>(event.context))
            appInfoBloc->add(UpdateAppInfoEvent{});
        if (core::Navigator* navigator = core::Navigator::of(event.context))
            navigator->pushReplacementNamed(startUpRouteAfter(QStringLiteral("/loading")));
    });

    // Ready before this screen existed, or ready later: either way the chain starts once. A
    // description whose examination was given up counts as ready, so start-up goes on with it.
    QPointer<QWidget> position(context);
    if (_systemInfoRepository->isReadyForStartUp())
        loadApp(context);
    _systemInfoRepository->systemInfoloadStream().listen(this, [this, position](const bool& loaded) {
        if (loaded)
            loadApp(position);
    });
}

void LoadingBloc::loadApp(QWidget* context) {
    // A context that is already gone leaves _started false, so the chain is not marked as begun
    // without a screen.
    if (_started || !context)
        return;
    _started = true;
    add(LoadingProcessStepAddEvent{LoadingStepName::SYSTEM_INFO_LOAD, context});
}

bool LoadingBloc::mayBegin(LoadingWork work, const QPointer<QWidget>& context) {
    if (!context)
        return false;
    // When this gives false for want of a connection, connectedOrTell has already dealt with it,
    // so callers just return. A work that needs no check never asks.
    return !loadingWorkChecksConnection(work) || connectedOrTell(context);
}

void LoadingBloc::finished(LoadingWork work, const QPointer<QWidget>& context) {
    const std::optional<LoadingStepName> step = stepFinishedBy(work);
    // If any of these fails, the chain simply stops: no step event is added and nothing is shown.
    if (step && context && !isClosed())
        add(LoadingProcessStepAddEvent{*step, context});
}

bool LoadingBloc::connectedOrTell(const QPointer<QWidget>& context) {
    if (_networkController->isConnected())
        return true;
    if (AppInfoBloc::offlinePlayAllowed())
        core::detach(goOfflineOrTell(context, StartUpFailure::noConnection));
    else
        _launcherAppBloc->add(LauncherAppInternetErrorEvent{context});
    // False in the offline case too: the current work must not go on, because goOfflineOrTell
    // takes over and adds the end event itself.
    return false;
}

// The loading screen has nothing else to offer: a failed request is said in a dialog that ends
// the launcher, instead of a screen that waits for ever.
void LoadingBloc::reportServerError(const QPointer<QWidget>& context) {
    // Call this only from inside a catch block; elsewhere std::current_exception() is null and
    // there is no failure to describe.
    core::logLine(core::describeException(std::current_exception()));
    if (AppInfoBloc::offlinePlayAllowed())
        core::detach(goOfflineOrTell(context, StartUpFailure::serverError));
    else
        _launcherAppBloc->add(LauncherAppServerErrorEvent{context});
}

// Offline play: with Zenthra installed the player reaches the home screen without the service,
// with the notices of the last successful start; otherwise the dialog of `failure`, as always.
QCoro::Task<> LoadingBloc::goOfflineOrTell(QPointer<QWidget> context, StartUpFailure failure) {
    // Both the bloc and the screen can go away during the wait below. Afterwards self is tested
    // before isClosed(), which is itself a member call.
    QPointer<LoadingBloc> self(this);
    if (!context)
        co_return;
    auto* appInfoBloc = core::Scope::lookup<AppInfoBloc>(context);
    // With no connection at the first step the registry has not been read yet; read again in
    // any case, so the decision rests on what is installed now.
    co_await appInfoBloc->loadRegistryAppInfo();
    if (!self || !context || isClosed())
        co_return;
    if (!appInfoBloc->goOffline()) {
        if (failure == StartUpFailure::noConnection)
            _launcherAppBloc->add(LauncherAppInternetErrorEvent{context});
        else
            _launcherAppBloc->add(LauncherAppServerErrorEvent{context});
        co_return;
    }
    core::Scope::lookup<MaintenanceBloc>(context)->showOffline();
    // Goes straight to the end event rather than through finished(), so the remaining steps are
    // skipped.
    add(LoadingProcessEndEvent{context});
}

void LoadingBloc::startOfflineWait(const QPointer<QWidget>& context) {
    // Both requests call this, but only the first call starts the timer, so the wait covers them
    // together: with 10 seconds allowed and notices that took 7, the login has 3 left.
    if (_offlineWaitStarted || !AppInfoBloc::offlinePlayAllowed())
        return;
    _offlineWaitStarted = true;
    // Parented to this state holder: closed with the loading screen, it never fires after it.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this,
            [this, context]() { core::detach(goOfflineWhileWaiting(context)); });
    // The setting is in seconds, the timer in milliseconds.
    timer->start(AppInfoBloc::offlineWaitSeconds() * 1000);
}

QCoro::Task<> LoadingBloc::goOfflineWhileWaiting(QPointer<QWidget> context) {
    QPointer<LoadingBloc> self(this);
    if (!context || isClosed())
        co_return;
    auto* appInfoBloc = core::Scope::lookup<AppInfoBloc>(context);
    co_await appInfoBloc->loadRegistryAppInfo();
    // Without Zenthra installed there is nothing to play: the wait goes on, as without offline
    // play, and the request's own end decides.
    if (!self || !context || isClosed() || *_wentOfflineWhileWaiting || !appInfoBloc->goOffline())
        co_return;
    *_wentOfflineWhileWaiting = true;
    // The flag is already set here, before the end event, so a request still under way finds it on
    // its return and neither continues the chain nor reports an error.
    core::logLine(QStringLiteral("offline : the launcher service has not answered in %1 s")
                      .arg(AppInfoBloc::offlineWaitSeconds()));
    core::Scope::lookup<MaintenanceBloc>(context)->showOffline();
    add(LoadingProcessEndEvent{context});
}

bool LoadingBloc::handledAfterOfflineWait(const std::shared_ptr<bool>& wentOffline, bool answered,
                                          QPointer<QWidget> context, network::NetworkController* controller) {
    // False tells the caller to carry on as usual, with the next step or the error report. True
    // means the late result has been dealt with here. Everything needed comes in as arguments and
    // no member is used, since the bloc may be gone by now.
    if (!*wentOffline)
        return false;
    // A late failure is only logged, as the player is already on the home screen. This branch too
    // relies on being called from a catch block.
    if (!answered) {
        core::logLine(core::describeException(std::current_exception()));
        return true;
    }
    core::logLine(QStringLiteral("offline : the launcher service answered; reloading"));
    // The home screen is up by now; its frame's scopes still reach the shared state holders.
    QWidget* position = context ? context.data() : app::GlobalVariable::navigatorState.currentContext();
    if (!position)
        return true;
    // Both are loaded anew whichever request answered, since the chain does not go on from here to
    // its next step.
    if (auto* maintenanceBloc = core::Scope::find<MaintenanceBloc>(position))
        maintenanceBloc->add(MaintenanceLoadEvent{controller});
    if (auto* appInfoBloc = core::Scope::find<AppInfoBloc>(position))
        appInfoBloc->add(LoadAppInfoEvent{});
    return true;
}

QCoro::Task<> LoadingBloc::loadingAppState(QPointer<QWidget> context) {
    QPointer<LoadingBloc> self(this);
    if (!mayBegin(LoadingWork::readRegistry, context))
        co_return;
    co_await core::Scope::lookup<AppInfoBloc>(context)->loadRegistryAppInfo();
    // The registry read has no offline wait to settle, so a bloc that is gone just ends the work
    // here.
    if (self)
        finished(LoadingWork::readRegistry, context);
}

QCoro::Task<> LoadingBloc::loadingMaintenance(QPointer<QWidget> context) {
    QPointer<LoadingBloc> self(this);
    if (!mayBegin(LoadingWork::fetchNotices, context))
        co_return;
    startOfflineWait(context);
    // The flag and the controller are copied into the coroutine because both are needed after the
    // wait, when the bloc's members may no longer exist. The shared pointer still sees a change
    // the timer makes meanwhile.
    const std::shared_ptr<bool> wentOffline = _wentOfflineWhileWaiting;
    network::NetworkController* controller = _networkController;
    try {
        co_await core::Scope::lookup<MaintenanceBloc>(context)->loadMaintenance(controller);
    } catch (...) {
        // The flag is asked before self: a late end has to be handled even when the bloc went away
        // with the loading screen. Only an ordinary failure needs the bloc, to report it.
        if (!handledAfterOfflineWait(wentOffline, false, context, controller) && self)
            reportServerError(context);
        co_return;
    }
    if (!handledAfterOfflineWait(wentOffline, true, context, controller) && self)
        finished(LoadingWork::fetchNotices, context);
}

QCoro::Task<> LoadingBloc::loadingServerInfo(QPointer<QWidget> context) {
    QPointer<LoadingBloc> self(this);
    if (!mayBegin(LoadingWork::logIn, context))
        co_return;
    startOfflineWait(context);
    // Same rule as for the notices: copy before the wait, then ask the flag before self.
    const std::shared_ptr<bool> wentOffline = _wentOfflineWhileWaiting;
    network::NetworkController* controller = _networkController;
    try {
        co_await core::Scope::lookup<AppInfoBloc>(context)->loadServerAppInfo();
    } catch (...) {
        if (!handledAfterOfflineWait(wentOffline, false, context, controller) && self)
            reportServerError(context);
        co_return;
    }
    // An answer in time moves the chain on; one that comes after the offline switch starts a
    // reload instead.
    if (!handledAfterOfflineWait(wentOffline, true, context, controller) && self)
        finished(LoadingWork::logIn, context);
}

} // namespace features::loading

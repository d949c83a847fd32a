/*
 * Collects the installed versions and folders from the registry and the download addresses from
 * the launcher service, and from them decides what can be started, installed or updated. The
 * results are written into the repository object that the emitted states point to. A full load
 * reads the registry first, because the login request carries the installed versions, then asks
 * the service, then queues UpdateAppInfoEvent to act on both. Dialogs are sent to the shell bloc
 * found from the navigator's current widget, which may be absent.
 */
#include "features/app_info/bloc/app_info_bloc.h"

#include "core/base/env.h"
#include "core/base/log.h"
#include "core/network/network_controller.h"
#include "core/base/task.h"
#include "core/ui/scope.h"
#include "features/app_info/domain/app_info_decisions.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/system_info/domain/system_info_repository.h"
#include "golbal_variable.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFileInfo>

#include "core/network/protocol/launcher.pb.h"

namespace features::app_info {

using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;
using features::install::InstallComfirmationCompleteEvent;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppCommonDialogEvent;
using features::launcher_app::LauncherAppRepository;
using features::launcher_app::LauncherAppShowFatalErrorEvent;
using features::launcher_app::LauncherAppUpdatePopupEvent;

namespace lp = velmora::launcher::protocol;

namespace {

// One application's key: version, then path, each logged as read.
void readRegistryKey(const QString& keyPathKey, std::optional<QString>& version, std::optional<QString>& path,
                     const QString& versionLabel, const QString& pathLabel) {
    // A LauncherException ends here, so a launcher key that cannot be read still lets
    // loadRegistryAppInfo() go on to the Zenthra key.
    try {
        const QString keyPath = core::Env::get(keyPathKey);
        version = platform::registry().readText(keyPath, core::Env::get(QStringLiteral("INSTALL_VERSION")));
        core::logLine(versionLabel + core::orNull(version));
        path = platform::registry().readText(keyPath, core::Env::get(QStringLiteral("INSTALL_PATH")));
        core::logLine(pathLabel + core::orNull(path));
    } catch (const core::LauncherException& error) {
        // What this key gave before the error is not trusted either.
        version.reset();
        path.reset();
        core::logLine(error.message());
    }
}

// The dialogs of the update pass are raised where the route navigator currently is.
LauncherAppBloc* shellBloc(QWidget* context) {
    // Uses find() rather than lookup(), which would throw: a missing context and a missing offer
    // both come back as nullptr, and callers have to check for it.
    return context ? core::Scope::find<LauncherAppBloc>(context) : nullptr;
}

} // namespace

// The launcher repository must not be null: it is dereferenced for the base class, before the
// members are set.
AppInfoBloc::AppInfoBloc(LauncherAppRepository* launcherAppRepository,
                         network::NetworkController* networkController)
    : core::Bloc<AppInfoState>(AppInfoState{launcherAppRepository->appInfoRepository()}),
      launcherAppRepository(launcherAppRepository), networkController(networkController),
      appInfoRepository(launcherAppRepository->appInfoRepository()),
      systemInfoRepository(launcherAppRepository->systemInfoRepository()) {
    // The handler is not a coroutine and does not await the load, so the bloc may be destroyed
    // while a load is suspended; the loads that wait guard against that themselves.
    on<LoadAppInfoEvent>([this](const LoadAppInfoEvent&) { core::detach(loadAllInfo()); });
    on<LoadServerAppInfoEvent>([this](const LoadServerAppInfoEvent&) { core::detach(loadServerAppInfo()); });
    on<LoadRegistryAppInfoEvent>(
        [this](const LoadRegistryAppInfoEvent&) { core::detach(loadRegistryAppInfo()); });
    on<UpdateAppInfoEvent>([this](const UpdateAppInfoEvent&) {
        // The state is decided first and published last, so what is emitted follows the decision.
        updateZenthraAppInfoState();
        updateInstallButton();
        checkLauncherUpdate();
        publish();
    });
}

void AppInfoBloc::publish() {
    // The repository is changed in place behind the same pointer, so the versions and the offline
    // flag are passed beside it as values of their own.
    emitState(AppInfoState{appInfoRepository, appInfoRepository->launcherAppInfo.installedVersion,
                           appInfoRepository->zenthraAppInfo.installedVersion, appInfoRepository->offline});
}

void AppInfoBloc::loadLauncherAppRegistryVersion() {
    LauncherAppInfo& info = appInfoRepository->launcherAppInfo;
    readRegistryKey(QStringLiteral("LAUNCHER_REGISTRY_KEY_PATH"), info.installedVersion, info.installedPath,
                    QStringLiteral("launcher InstallVersion: "),
                    QStringLiteral("launcher zenthraInstallPath: "));
}

void AppInfoBloc::loadZenthraRegistryVersion() {
    ZenthraAppInfo& info = appInfoRepository->zenthraAppInfo;
    readRegistryKey(QStringLiteral("ZENTHRA_REGISTRY_KEY_PATH"), info.installedVersion, info.installedPath,
                    QStringLiteral("zenthra InstallVersion: "), QStringLiteral("zenthra InstallPath: "));
    // A recorded folder whose files are gone (a virus scanner's quarantine, a folder deleted by
    // hand) would offer a run button that cannot run, and report a version the service then
    // offers nothing for: it counts as not installed, so the setup is offered again.
    const QString folder = info.installedPath.value_or(QString());
    const std::optional<QString> exe = core::Env::find(QStringLiteral("ZENTHRA_EXE_FILE_NAME"));
    if (folder.isEmpty() || !exe || exe->isEmpty())
        return; // no folder: not installed anyway; no name: the start says so when it is tried
    // A directory that happens to carry the executable's name does not count as installed.
    if (QFileInfo(QDir(folder).filePath(*exe)).isFile())
        return;
    core::logLine(QStringLiteral("zenthra not installed : ") + *exe + QStringLiteral(" not found in ") +
                  folder);
    // With the version cleared, loadServerAppInfo() leaves the play version out of its request, as
    // for a machine that never had Zenthra.
    info.installedVersion.reset();
    info.installedPath.reset();
}

QCoro::Task<> AppInfoBloc::loadRegistryAppInfo() {
    loadLauncherAppRegistryVersion();
    loadZenthraRegistryVersion();
    // Published before the service is asked, so the installed versions do not wait for the
    // network. Nothing in this coroutine suspends; it is one so that loadAllInfo() can await it.
    publish();
    co_return;
}

bool AppInfoBloc::offlinePlayAllowed() {
    return isOfflinePlayOn(core::Env::find(QStringLiteral("OFFLINE_PLAY")));
}

int AppInfoBloc::offlineWaitSeconds() {
    // The qualifier picks the free function; the bare name would find this member instead.
    return app_info::offlineWaitSeconds(core::Env::find(QStringLiteral("OFFLINE_WAIT_SECONDS")));
}

bool AppInfoBloc::goOffline() {
    // A refusal leaves the repository untouched and publishes nothing.
    if (!mayPlayOffline(offlinePlayAllowed(), appInfoRepository->zenthraAppInfo))
        return false;
    appInfoRepository->offline = true;
    // Addresses and hashes from an earlier answer are dropped, so no update is offered from them
    // while offline. The app state is not decided again here; in this class that happens on
    // UpdateAppInfoEvent.
    appInfoRepository->launcherAppInfo.downloadURL.clear();
    appInfoRepository->launcherAppInfo.downloadSha256.clear();
    appInfoRepository->zenthraAppInfo.downloadURL.clear();
    appInfoRepository->zenthraAppInfo.downloadSha256.clear();
    core::logLine(QStringLiteral("offline : the launcher service cannot be reached; Zenthra can be started"));
    publish();
    return true;
}

QCoro::Task<> AppInfoBloc::loadServerAppInfo() {
    QPointer<AppInfoBloc> self(this);
    lp::LoginReq request;
    // A version that is not installed leaves its field unset.
    if (const auto& v = appInfoRepository->launcherAppInfo.installedVersion)
        request.set_launcherserviceversion(v->toStdString());
    if (const auto& v = appInfoRepository->zenthraAppInfo.installedVersion)
        request.set_playserviceversion(v->toStdString());
    request.set_cpuname(systemInfoRepository->cpuInfo().toStdString());
    request.set_gpuname(systemInfoRepository->gpuInfo().toStdString());
    request.set_memorysize(systemInfoRepository->memoryInfo().toStdString());

    // If the request throws, nothing below runs: the earlier addresses and the offline flag stay
    // as they were, and loadAllInfo() does not reach its update event.
    const auto answer =
        co_await networkController->request<lp::LoginRes, lp::LoginReq>(QStringLiteral("api/Login"), request);
    // The guard lives in the coroutine's frame, so it can be tested even when the bloc went away
    // during the wait; members may be touched only after this.
    if (!self)
        co_return;
    const lp::LoginRes& login = answer.single();
    // An update message absent from the answer reads as its default, so empty strings replace
    // whatever an earlier answer left.
    appInfoRepository->launcherAppInfo.downloadURL =
        QString::fromStdString(login.launcherappupdate().updateurl());
    appInfoRepository->zenthraAppInfo.downloadURL = QString::fromStdString(login.playappupdate().updateurl());
    appInfoRepository->launcherAppInfo.downloadSha256 =
        QString::fromStdString(login.launcherappupdate().sha256());
    appInfoRepository->zenthraAppInfo.downloadSha256 = QString::fromStdString(login.playappupdate().sha256());
    // Only the return from offline is published here. Otherwise the new addresses just sit in the
    // repository until UpdateAppInfoEvent, which loadAllInfo() queues.
    if (appInfoRepository->offline) {
        appInfoRepository->offline = false;
        core::logLine(QStringLiteral("offline : the launcher service answers again"));
        publish();
    }
}

QCoro::Task<> AppInfoBloc::loadAllInfo() {
    QPointer<AppInfoBloc> self(this);
    co_await loadRegistryAppInfo();
    // Checked after each await, before the next use of a member.
    if (!self)
        co_return;
    co_await loadServerAppInfo();
    if (!self)
        co_return;
    add(UpdateAppInfoEvent{});
}

void AppInfoBloc::updateZenthraAppInfoState() {
    ZenthraAppInfo& info = appInfoRepository->zenthraAppInfo;
    // Without a decision the previous app state is kept and the fatal error is raised instead, or
    // only logged when no shell can be found.
    if (const std::optional<EZenthraAppState> decided = decideZenthraAppState(info)) {
        info.appState = *decided;
        return;
    }
    QWidget* context = app::GlobalVariable::navigatorState.currentContext();
    if (LauncherAppBloc* shell = shellBloc(context))
        shell->add(LauncherAppShowFatalErrorEvent{context});
    else
        core::logLine(QStringLiteral("No usable Zenthra version, and no screen to say so"));
}

void AppInfoBloc::updateInstallButton() {
    // No install bloc may be set yet, in which case there is nothing to notify.
    if (installBloc)
        installBloc->add(InstallComfirmationCompleteEvent{});
}

void AppInfoBloc::checkLauncherUpdate() {
    if (!isLauncherUpdateOffered(appInfoRepository->launcherAppInfo))
        return;
    QWidget* context = app::GlobalVariable::navigatorState.currentContext();
    LauncherAppBloc* shell = shellBloc(context);
    if (!shell)
        return;
    // The dialog's button can be pressed long after this returns; the guard turns null if the
    // shell bloc has been destroyed by then.
    QPointer<LauncherAppBloc> guard(shell);
    shell->add(LauncherAppCommonDialogEvent{
        context,
        QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_TITLE"),
        QStringLiteral("STR_DOWNLOAD_GUIDE_POPUP_DESC"),
        {DialogEvent{DialogButtonType::OK, [guard]() {
                         if (guard)
                             guard->add(LauncherAppUpdatePopupEvent{
                                 // Asked for again at the press, since the widget current when the
                                 // dialog was raised may have been replaced.
                                 app::GlobalVariable::navigatorState.currentContext()});
                     }}}});
}

} // namespace features::app_info

#include "features/update/bloc/update_bloc.h"

#include "core/base/env.h"
#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "core/base/scope_guard.h"
#include "core/network/network_controller.h"
#include "core/base/task.h"
#include "features/app_info/domain/app_info_decisions.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/install/domain/setup_verification.h"
#include "platform/platform_services.h"
#include "platform/process_exit.h"

#include "platform/file_lock.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace features::update {

using features::app_info::AppInfoRepository;
using features::app_info::hasInstallFolder;
using features::app_info::LauncherAppInfo;
using features::install::checkAndHold;
using features::install::checkDownloaded;
using features::install::SetupCheck;
using features::install::verifyErrorDescKey;
using features::install::verifyErrorTitleKey;

UpdateBloc::UpdateBloc(network::NetworkController* networkController, AppInfoRepository* appInfoRepository)
    : core::Bloc<UpdateState>(UpdateState{0.0, QString()}), networkController(networkController),
      appInfoRepository(appInfoRepository), networkRepository(networkController->networkRepository.get()) {
    // Zenthra's download or setup holds the line (only one runs at a time): the launcher's
    // download starts as soon as it is over, instead of being refused for good.
    _waitingForZenthra.setInterval(250);
    connect(&_waitingForZenthra, &QTimer::timeout, this, [this]() {
        if (launcherDownloadMustWait(networkRepository->isDownloading, networkRepository->isInstalling))
            return;
        _waitingForZenthra.stop();
        add(UpdateDownloadStartEvent{});
    });
    on<UpdateDownloadStartEvent>([this](const UpdateDownloadStartEvent&) {
        _failed = false;
        if (launcherDownloadMustWait(networkRepository->isDownloading, networkRepository->isInstalling)) {
            if (!_waitingForZenthra.isActive()) {
                core::logLine(QStringLiteral("launcher download waits for Zenthra's download or setup"));
                _waitingForZenthra.start();
            }
            emitState(UpdateState{0.0, waitingText});
            return;
        }
        core::detach(downloadOrUseKept());
    });
    on<UpdateDownloadRatioUpdateEvent>([this](const UpdateDownloadRatioUpdateEvent& event) {
        emitState(UpdateState{event.ratio, getDownloadString()});
    });
    on<UpdateDownloadEndEvent>([this](const UpdateDownloadEndEvent&) {
        emitState(UpdateState{1.0, getDownloadString()});
    });
    on<UpdateDownloadSettledEvent>([this](const UpdateDownloadSettledEvent&) {
        networkRepository->isLauncherDownloading = false;
        // The caption follows the flag, unless a failure or a wait says more.
        if (!_failed && !_waitingForZenthra.isActive())
            emitState(UpdateState{state().downloadRatio, getDownloadString()});
    });
    on<StartUpdateEvent>([this](const StartUpdateEvent&) {
        switch (
            updateButtonFor({_waitingForZenthra.isActive(), _failed, networkRepository->isLauncherDownloading,
                             networkRepository->isLauncherInstalling})) {
        case UpdateButton::ignore:
            break;
        case UpdateButton::downloadAgain:
            add(UpdateDownloadStartEvent{});
            break;
        case UpdateButton::handOver:
            core::detach(handOver());
            break;
        }
    });
    on<UpdateDownloadFailedEvent>([this](const UpdateDownloadFailedEvent& event) {
        core::logLine(QStringLiteral("launcher download failed : ") + event.reason);
        _failed = true;
        emitState(UpdateState{0.0, failedText});
        Q_EMIT problem(event.titleKey, event.descKey);
    });

    networkRepository->changeLauncherDownloadRatioStream.listen(
        this, [this](const double& value) { add(UpdateDownloadRatioUpdateEvent{value}); });
    networkRepository->downloadLauncherFinishedStateStream.listen(
        this, [this](const bool&) { add(UpdateDownloadEndEvent{}); });
    networkRepository->downloadLauncherFailedStream.listen(this, [this](const download::DownloadFailure&
                                                                            failure) {
        add(UpdateDownloadFailedEvent{failure.message, failure.dialogTitleKey(), failure.dialogDescKey()});
    });

    add(UpdateDownloadStartEvent{});
}

QCoro::Task<> UpdateBloc::downloadOrUseKept() {
    QPointer<UpdateBloc> self(this);
    QPointer<network::NetworkController> controller(networkController);
    // The flag is this task's: set before its first wait and cleared on every way out of it,
    // also when the download was refused or stopped and told nothing. Cleared through an event,
    // which comes after every progress value the download posted, so none of them shows the
    // caption of a download that is over; directly when this state holder is gone.
    network::NetworkRepository* repository = networkRepository;
    repository->isLauncherDownloading = true;
    emitState(UpdateState{0.0, getDownloadString()});
    core::ScopeGuard settled([self, controller, repository]() {
        if (self)
            self->add(UpdateDownloadSettledEvent{});
        else if (controller)
            repository->isLauncherDownloading = false;
    });
    const LauncherAppInfo info = appInfoRepository->launcherAppInfo;
    QString directory, setupFile;
    try {
        directory = platform::directories().temporaryDirectory();
        setupFile = core::Env::get(QStringLiteral("LAUNCHER_SETUP_FILE_NAME"));
    } catch (const core::LauncherException&) {
        // Said by the download, which needs them too.
    }
    const QString kept = QDir(directory).filePath(setupFile);
    if (!setupFile.isEmpty() && QFileInfo::exists(kept + declinedMark)) {
        QFile::remove(kept + declinedMark);
        // Only what the service offers now is started: its SHA-256, read through the held file.
        if (!info.downloadSha256.trimmed().isEmpty()) {
            const SetupCheck check = co_await checkAndHold(directory, setupFile, info.downloadSha256);
            if (!self || !controller)
                co_return;
            if (check.held) {
                core::logLine(QStringLiteral("launcher setup kept from a declined update is used : ") + kept);
                add(UpdateDownloadEndEvent{});
                co_return;
            }
        }
        QFile::remove(kept);
    }
    if (self && controller)
        co_await controller->downloadLauncher(info.downloadURL, info.downloadSha256);
}

QString UpdateBloc::getDownloadString() const {
    return launcherDownloadCaption(networkRepository->isLauncherDownloading);
}

// Started only when updateButtonFor says the download is complete and no hand-over runs.
QCoro::Task<> UpdateBloc::handOver() {
    const std::optional<QString> installedPath = appInfoRepository->launcherAppInfo.installedPath;
    if (!hasInstallFolder(installedPath)) {
        // Without the install folder there is no script to hand over to, and nothing here can
        // find it: the dialog's OK ends the launcher, so that it can be installed again.
        core::logLine(QStringLiteral("launcher install folder unknown : no update script to start"));
        Q_EMIT problem(QStringLiteral("STR_UPDATE_ERROR_POPUP_TITLE"),
                       QStringLiteral("STR_UPDATE_ERROR_POPUP_DESC"), Remedy::quit);
        co_return;
    }
    // Set while the hand-over starts: it runs at most once, however often the button is pressed.
    // Every way out but the launcher's own end clears it, also when this state holder is closed
    // during the check, so a later update page can hand over again.
    networkRepository->isLauncherInstalling = true;
    QPointer<UpdateBloc> self(this);
    QPointer<network::NetworkController> controller(networkController);
    network::NetworkRepository* repository = networkRepository;
    core::ScopeGuard endStep([controller, repository]() {
        if (controller)
            repository->isLauncherInstalling = false;
    });
    QString directory, setupFile;
    try {
        directory = platform::directories().temporaryDirectory();
        setupFile = core::Env::get(QStringLiteral("LAUNCHER_SETUP_FILE_NAME"));
    } catch (const core::LauncherException& error) {
        endStep.fire();
        handOverFailed(error.message());
        co_return;
    }
    // Checked and held from here on: the script host inherits the held file and keeps it after
    // the launcher has ended, until the setup program it starts has run. A refused program is
    // deleted, so the button downloads it again. A file this run downloaded is the one its
    // download held and hashed; one kept from a declined update is opened and read again.
    std::optional<download::DownloadedFile> downloaded =
        controller->takeDownloadedFile(QStringLiteral("LAUNCHER_SETUP_FILE_NAME"));
    const QString offered = appInfoRepository->launcherAppInfo.downloadSha256;
    SetupCheck check;
    if (downloaded) {
        directory = QFileInfo(downloaded->path).absolutePath();
        setupFile = QFileInfo(downloaded->path).fileName();
        check = co_await checkDownloaded(*downloaded, offered);
    } else {
        check = co_await checkAndHold(directory, setupFile, offered);
    }
    if (!self)
        co_return;
    if (!check.held) {
        endStep.fire();
        // Refused (and deleted) or not there to open (a scanner took it): trying the hand-over
        // again cannot mend either, so the button downloads the setup program again.
        core::logLine(QStringLiteral("launcher hand-over failed : ") +
                      (check.refused ? QStringLiteral("the setup program was refused") : check.reason));
        _failed = true;
        emitState(UpdateState{0.0, failedText});
        if (check.refused)
            Q_EMIT problem(verifyErrorTitleKey, verifyErrorDescKey);
        else
            Q_EMIT problem(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE"),
                           QStringLiteral("STR_UPDATE_START_ERROR_POPUP_DESC"));
        co_return;
    }
    // The script runs the setup program under the name it was downloaded as, once the
    // launchers of this session have ended.
    const QStringList arguments{directory, *installedPath, setupFile,
                                QString::number(platform::currentSessionId())};
    const platform::CommandInterpreter::ScriptWatch watch = co_await platform::commandInterpreter().startScript(
        *installedPath, updateScript, arguments, check.held->handle(), scriptWatch);
    const QString failure = updateScriptFailure(watch);
    if (!failure.isEmpty()) {
        core::logLine(QStringLiteral("Could not start ") + updateScript + QStringLiteral(" : ") + failure);
        endStep.fire();
        if (self)
            handOverFailed(failure);
        co_return;
    }
    // The script takes over from here; the launcher ends with the step still marked as running.
    core::logLine(updateScript + QStringLiteral(" runs : the launcher ends for the update"));
    endStep.dismiss();
    platform::exitProcess(0);
}

QCoro::Task<> UpdateBloc::removeLeftoverSetup() {
    QString path;
    try {
        path = QDir(platform::directories().temporaryDirectory())
                   .filePath(core::Env::get(QStringLiteral("LAUNCHER_SETUP_FILE_NAME")));
    } catch (const core::LauncherException&) {
        co_return; // said where the update needs it
    }
    // Declined at its elevation prompt, it is kept for the next update (which checks it again).
    if (QFileInfo::exists(path + declinedMark) && QFileInfo(path).isFile()) {
        core::logLine(QStringLiteral("launcher setup kept : its update was declined : ") + path);
        co_return;
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QFileInfo file(path);
        if (!file.exists() && !file.isSymLink())
            co_return;
        QString error;
        bool busy = false;
        // The download's own lock: whoever holds it is downloading or starting this very file.
        const std::unique_ptr<platform::FileLock> lock =
            platform::tryLockFile(path + QStringLiteral(".lock"), &error, &busy);
        if (!lock && busy)
            co_return;
        if (lock && QFile::remove(path)) {
            core::logLine(QStringLiteral("leftover launcher setup removed : ") + path);
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::seconds(1));
    }
    core::logLine(QStringLiteral("leftover launcher setup not removed : ") + path);
}

void UpdateBloc::handOverFailed(const QString& reason) {
    core::logLine(QStringLiteral("launcher hand-over failed : ") + reason);
    Q_EMIT problem(QStringLiteral("STR_UPDATE_START_ERROR_POPUP_TITLE"),
                   QStringLiteral("STR_UPDATE_START_ERROR_POPUP_DESC"), Remedy::retry);
}

} // namespace features::update

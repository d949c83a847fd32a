#include "features/update/bloc/update_bloc.h"

#include "core/env.h"
#include "core/log.h"
#include "core/network/network_controller.h"
#include "core/task.h"
#include "features/app_info/domain/app_info_repository.h"
#include "platform/platform_services.h"
#include "platform/process_exit.h"

UpdateBloc::UpdateBloc(NetworkController* networkController, AppInfoRepository* appInfoRepository)
    : core::Bloc<UpdateState>(UpdateState{0.0, QString()}), networkController(networkController),
      appInfoRepository(appInfoRepository), networkRepository(networkController->networkRepository.get()) {
    on<UpdateDownloadStartEvent>([this](const UpdateDownloadStartEvent&) {
        _failed = false;
        const LauncherAppInfo& info = this->appInfoRepository->launcherAppInfo;
        core::detach(this->networkController->downloadLauncher(info.downloadURL, info.downloadSha256));
        networkRepository->isLauncherDownloading = true;
        emitState(UpdateState{0.0, getDownloadString()});
    });
    on<UpdateDownloadRatioUpdateEvent>([this](const UpdateDownloadRatioUpdateEvent& event) {
        emitState(UpdateState{event.ratio, getDownloadString()});
    });
    on<UpdateDownloadEndEvent>([this](const UpdateDownloadEndEvent&) {
        networkRepository->isLauncherDownloading = false;
        emitState(UpdateState{1.0, getDownloadString()});
    });
    on<StartUpdateEvent>([this](const StartUpdateEvent&) {
        // After a failed download the button offers the download again.
        if (_failed) {
            add(UpdateDownloadStartEvent{});
            return;
        }
        core::detach(handOver());
    });
    on<UpdateDownloadFailedEvent>([this](const UpdateDownloadFailedEvent& event) {
        core::logLine(QStringLiteral("launcher download failed : ") + event.reason);
        _failed = true;
        networkRepository->isLauncherDownloading = false;
        emitState(UpdateState{0.0, getDownloadString()});
        Q_EMIT problem(QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE"),
                       QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_DESC"));
    });

    networkRepository->changeLauncherDownloadRatioStream.listen(
        this, [this](const double& value) { add(UpdateDownloadRatioUpdateEvent{value}); });
    networkRepository->downloadLauncherFinishedStateStream.listen(
        this, [this](const bool&) { add(UpdateDownloadEndEvent{}); });
    networkRepository->downloadLauncherFailedStream.listen(
        this, [this](const QString& reason) { add(UpdateDownloadFailedEvent{reason}); });

    add(UpdateDownloadStartEvent{});
}

QString UpdateBloc::getDownloadString() const {
    return networkRepository->isLauncherDownloading ? QStringLiteral("다운로드 중...")
                                                    : QStringLiteral("시작하기");
}

QCoro::Task<> UpdateBloc::handOver() {
    if (networkRepository->isLauncherDownloading || networkRepository->isLauncherInstalling)
        co_return;
    const std::optional<QString> installedPath = appInfoRepository->launcherAppInfo.installedPath;
    if (!installedPath || installedPath->isEmpty()) {
        // Without the install folder there is no script to hand over to: say so, start nothing.
        core::logLine(QStringLiteral("launcher install folder unknown : no update script to start"));
        Q_EMIT problem(QStringLiteral("STR_UPDATE_ERROR_POPUP_TITLE"),
                       QStringLiteral("STR_UPDATE_ERROR_POPUP_DESC"));
        co_return;
    }
    // Set for good: the hand-over runs at most once, however often the button is pressed.
    networkRepository->isLauncherInstalling = true;
    const QString directory = platform::directories().temporaryDirectory();
    // The script runs the setup program under the name it was downloaded as.
    const QStringList arguments{directory, *installedPath,
                                core::Env::get(QStringLiteral("LAUNCHER_SETUP_FILE_NAME"))};
    const int code = co_await platform::commandInterpreter().start(*installedPath, updateScript, arguments);
    if (code != 0) {
        core::logLine(QStringLiteral("Could not start ") + updateScript);
        co_return;
    }
    platform::exitProcess(0);
}

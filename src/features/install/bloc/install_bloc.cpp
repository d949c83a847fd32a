#include "features/install/bloc/install_bloc.h"

#include "core/env.h"
#include "core/log.h"
#include "core/network/network_controller.h"
#include "core/task.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "platform/platform_services.h"
#include "platform/process_exit.h"

#include <QCoroTimer>

#include <chrono>

using namespace std::chrono_literals;

InstallBloc::InstallBloc(QWidget* context) : core::Bloc<InstallState>(InstallInitState{}), _context(context) {
    _launcharAppBloc = core::Scope::lookup<LauncherAppBloc>(context);
    _networkController = core::Scope::lookup<NetworkController>(context);
    _appInfoBloc = _launcharAppBloc->appInfoBloc();
    _appInfoRepository = core::Scope::lookup<LauncherAppRepository>(context)->appInfoRepository();
    _appInfoBloc->installBloc = this;

    on<InstallComfirmationCompleteEvent>([this](const InstallComfirmationCompleteEvent&) {
        core::logLine(
            QStringLiteral(
                "InstallComfirmationCompleteEvent Instance of 'InstallComfirmationCompleteEvent' ") +
            toString(_appInfoRepository->zenthraAppInfo.appState));
        decide();
    });
    on<InstallRequiredDownloadEvent>([this](const InstallRequiredDownloadEvent&) {
        emitState(InstallingState{});
        const ZenthraAppInfo& info = _appInfoRepository->zenthraAppInfo;
        core::detach(_networkController->downloadZenthra(info.downloadURL, info.downloadSha256));
    });
    on<InstallRequiredInstallEvent>([this](const InstallRequiredInstallEvent&) {
        core::logLine(QStringLiteral("InstallRequiredInstallEvent"));
        core::detach(installProcess());
    });
    on<InstallingRatioUpdateEvent>([this](const InstallingRatioUpdateEvent& event) {
        emitState(InstallingState{QStringLiteral("설치중"), event.ratio});
    });
    on<InstallZenthraRunEvent>([this](const InstallZenthraRunEvent&) {
        core::logLine(QStringLiteral("InstallZenthraRunEvent"));
        core::detach(runZenthra());
    });
    on<InstallExecuteFileInstallEvent>([this](const InstallExecuteFileInstallEvent& event) {
        // A tick still on its way when the setup step ended must not repaint the bar.
        if (!_networkRepository->isInstalling)
            return;
        emitState(InstallExecuteFileInstallState{QStringLiteral("설치중"), event.ratio});
    });
    on<InstallButtonClickEvent>([this](const InstallButtonClickEvent&) {
        if (_networkRepository->isInstalling || _networkRepository->isDownloading)
            return;
        if (_appInfoRepository->zenthraAppInfo.appState >= EZenthraAppState::readyToRun)
            add(InstallZenthraRunEvent{});
        else
            add(InstallRequiredDownloadEvent{});
    });
    on<InstallFailedEvent>([this](const InstallFailedEvent& event) { reportFailure(event); });

    _networkRepository = _networkController->networkRepository.get();
    _networkRepository->changeDownloadRatioStream.listen(
        this, [this](const double& value) { add(InstallingRatioUpdateEvent{value}); });
    _networkRepository->downloadFinishedStateStream.listen(this, [this](const bool& value) {
        core::logLine(QStringLiteral("downloadFinishedStateStream : ") +
                      (value ? QStringLiteral("true") : QStringLiteral("false")));
        add(InstallRequiredInstallEvent{});
    });
    _networkRepository->downloadFailedStream.listen(this, [this](const download::DownloadFailure& failure) {
        add(InstallFailedEvent{failure.message, failure.dialogTitleKey(), failure.dialogDescKey()});
    });

    core::logLine(toString(_appInfoRepository->zenthraAppInfo.appState));
    add(InstallComfirmationCompleteEvent{});
}

void InstallBloc::decide() {
    switch (_appInfoRepository->zenthraAppInfo.appState) {
    case EZenthraAppState::updateRequired:
        emitState(InstallUpdateRequiredState{});
        break;
    case EZenthraAppState::notInstall:
        emitState(InstallNotInstallState{});
        break;
    default:
        emitState(InstallReadyToRunState{});
        break;
    }
}

// The button goes back to what the install state offers, and the user learns why nothing was
// installed; the dialog's OK only closes it, so the button can be tried again.
void InstallBloc::reportFailure(const InstallFailedEvent& failure) {
    core::logLine(QStringLiteral("install failed : ") + failure.reason);
    decide();
    if (!_context)
        return;
    QPointer<QWidget> context = _context;
    _launcharAppBloc->add(LauncherAppCommonDialogEvent{
        context,
        failure.titleKey, // a full disk has a dialog of its own
        failure.descKey,
        {DialogEvent{DialogButtonType::OK, [context]() {
                         if (core::Navigator* navigator =
                                 context ? core::Navigator::rootOf(context) : nullptr)
                             navigator->pop();
                     }}}});
}

QCoro::Task<> InstallBloc::installProcess() {
    QPointer<InstallBloc> self(this);
    // The repository belongs to the controller, not to this state holder: after any wait it is
    // touched only while the controller still exists.
    QPointer<NetworkController> controller(_networkController);
    NetworkRepository* repository = _networkRepository;
    const auto endStep = [controller, repository]() {
        if (controller)
            repository->isInstalling = false;
    };
    repository->isInstalling = true;
    co_await QCoro::sleepFor(500ms);
    if (!self) {
        endStep();
        co_return;
    }

    QString directory, setupFile;
    try {
        directory = platform::directories().temporaryDirectory();
        core::logLine(QStringLiteral("installProcess {Directory: '") + directory + QStringLiteral("'}"));
        setupFile = core::Env::get(QStringLiteral("ZENTHRA_SETUP_FILE_NAME"));
    } catch (const core::LauncherException& error) {
        // Without a folder or a file name nothing can run: the step ends here, with the flag
        // cleared so the button works again.
        endStep();
        add(InstallFailedEvent{error.message()});
        co_return;
    }

    core::detach(startFakeProgress());

    const QStringList silent{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                             QStringLiteral("/NORESTART")};
    bool started = false;
    for (int attempt = 1; attempt <= maxSetupAttempts; ++attempt) {
        core::logLine(QString::number(attempt));
        const int code = co_await platform::commandInterpreter().start(directory, setupFile, silent);
        if (code == 0) {
            started = true;
            break;
        }
        co_await QCoro::sleepFor(500ms);
        if (!self) {
            endStep();
            co_return;
        }
    }

    co_await platform::commandInterpreter().del(directory, setupFile);
    endStep();
    if (!self)
        co_return;
    if (!started)
        core::logLine(QStringLiteral("installProcess : the setup program did not start"));

    try {
        co_await _appInfoBloc->loadAllInfo();
    } catch (...) {
        // The versions stay as they were; the button must still leave "설치중".
        core::logLine(core::describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    add(InstallComfirmationCompleteEvent{});
}

QCoro::Task<> InstallBloc::startFakeProgress() {
    QPointer<InstallBloc> self(this);
    QPointer<NetworkController> controller(_networkController);
    NetworkRepository* repository = _networkRepository;
    int counter = 0;
    while (self && controller && repository->isInstalling) {
        co_await QCoro::sleepFor(200ms);
        if (!self)
            co_return;
        ++counter;
        add(InstallExecuteFileInstallEvent{static_cast<double>(counter) / 1000.0});
    }
}

QCoro::Task<> InstallBloc::runZenthra() {
    const QString exe = core::Env::get(QStringLiteral("ZENTHRA_EXE_FILE_NAME"));
    const QString folder = _appInfoRepository->zenthraAppInfo.installedPath.value_or(QString());
    const QStringList noArguments;
    const int code = co_await platform::commandInterpreter().start(folder, exe, noArguments);
    if (code != 0)
        throw core::LauncherException(QStringLiteral("Could not start ") + exe);
    platform::exitProcess(0);
}

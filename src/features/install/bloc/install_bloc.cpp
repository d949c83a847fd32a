#include "features/install/bloc/install_bloc.h"

#include "core/base/env.h"
#include "core/base/log.h"
#include "core/base/scope_guard.h"
#include "core/network/network_controller.h"
#include "core/base/task.h"
#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/install/domain/install_decisions.h"
#include "features/install/domain/setup_verification.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "platform/platform_services.h"
#include "platform/process_exit.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <utility>

namespace features::install {

namespace {
const QString setupFileKey = QStringLiteral("ZENTHRA_SETUP_FILE_NAME");
} // namespace

using features::app_info::ZenthraAppInfo;
using features::dialog::DialogButtonType;
using features::dialog::DialogEvent;
using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppCommonDialogEvent;
using features::launcher_app::LauncherAppRepository;

using namespace std::chrono_literals;

InstallBloc::InstallBloc(QWidget* context) : core::Bloc<InstallState>(InstallInitState{}), _context(context) {
    _launcharAppBloc = core::Scope::lookup<LauncherAppBloc>(context);
    _networkController = core::Scope::lookup<network::NetworkController>(context);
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
    on<InstallButtonClickEvent>([this](const InstallButtonClickEvent&) { clicked(); });
    on<InstallFailedEvent>([this](const InstallFailedEvent& event) { reportFailure(event); });
    on<InstallSetupFailedEvent>([this](const InstallSetupFailedEvent& event) {
        core::logLine(QStringLiteral("install failed : ") + event.reason);
        tell(QStringLiteral("STR_INSTALL_ERROR_POPUP_TITLE"), QStringLiteral("STR_INSTALL_ERROR_POPUP_DESC"));
    });
    on<InstallRunFailedEvent>([this](const InstallRunFailedEvent& event) {
        core::logLine(QStringLiteral("run failed : ") + event.reason);
        tell(QStringLiteral("STR_RUN_ERROR_POPUP_TITLE"), QStringLiteral("STR_RUN_ERROR_POPUP_DESC"));
    });

    listenToDownloads();
    core::logLine(toString(_appInfoRepository->zenthraAppInfo.appState));
    add(InstallComfirmationCompleteEvent{});
}

void InstallBloc::clicked() {
    switch (installClickFor(_appInfoRepository->zenthraAppInfo.appState, _networkRepository->isDownloading,
                            _networkRepository->isInstalling)) {
    case InstallClick::ignore:
        break;
    case InstallClick::run:
        add(InstallZenthraRunEvent{});
        break;
    case InstallClick::download: {
        const QString kept = std::exchange(_keptSetupUrl, QString());
        QString setupPath;
        try {
            setupPath =
                QDir(platform::directories().temporaryDirectory()).filePath(core::Env::get(setupFileKey));
        } catch (const core::LauncherException&) {
        }
        if (!kept.isEmpty() && kept == _appInfoRepository->zenthraAppInfo.downloadURL &&
            QFileInfo(setupPath).isFile()) {
            core::logLine(QStringLiteral("installProcess : the kept setup program is started again"));
            emitState(InstallingState{});
            add(InstallRequiredInstallEvent{});
        } else {
            add(InstallRequiredDownloadEvent{});
        }
        break;
    }
    }
}

void InstallBloc::listenToDownloads() {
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
}

void InstallBloc::decide() {
    emitState(installStateFor(_appInfoRepository->zenthraAppInfo.appState));
}

// The button goes back to what the install state offers, and the user learns why nothing was
// installed; the dialog's OK only closes it, so the button can be tried again.
void InstallBloc::reportFailure(const InstallFailedEvent& failure) {
    core::logLine(QStringLiteral("install failed : ") + failure.reason);
    decide();
    tell(failure.titleKey, failure.descKey); // a full disk has a dialog of its own
}

void InstallBloc::tell(const QString& titleKey, const QString& descriptionKey) {
    Q_EMIT failureTold();
    if (!_context)
        return;
    QPointer<QWidget> context = _context;
    QPointer<InstallBloc> self(this);
    _launcharAppBloc->add(LauncherAppCommonDialogEvent{
        context, titleKey, descriptionKey, {DialogEvent{DialogButtonType::OK, [context, self]() {
                                                            core::Navigator::closeTopDialog(context);
                                                            if (self)
                                                                Q_EMIT self->failureDismissed();
                                                        }}}});
}

QCoro::Task<> InstallBloc::installProcess() {
    QPointer<InstallBloc> self(this);
    // The repository belongs to the controller, not to this state holder: after any wait it is
    // touched only while the controller still exists.
    QPointer<network::NetworkController> controller(_networkController);
    network::NetworkRepository* repository = _networkRepository;
    if (repository->isInstalling) {
        // One setup program at a time, however the step was asked for twice.
        core::logLine(QStringLiteral("installProcess : a setup step already runs"));
        co_return;
    }
    repository->isInstalling = true;
    // What the download finished, owned by this step from here: the file held since its first
    // byte, its digest, and the lock that keeps other launchers away. None for a setup program
    // kept from an earlier step, which is opened and checked again.
    std::optional<download::DownloadedFile> downloaded = _networkController->takeDownloadedFile(setupFileKey);
    // Every way out of the step clears its flag, so the button works again, and lets go of the
    // file and its lock: a later click re-checks what it starts.
    core::ScopeGuard endStep([controller, repository, &downloaded]() {
        downloaded.reset();
        if (controller)
            repository->isInstalling = false;
    });
    co_await QCoro::sleepFor(500ms);
    if (!self)
        co_return;

    QString directory, setupFile;
    try {
        directory = platform::directories().temporaryDirectory();
        core::logLine(QStringLiteral("installProcess {Directory: '") + directory + QStringLiteral("'}"));
        setupFile = core::Env::get(setupFileKey);
    } catch (const core::LauncherException& error) {
        // Without a folder or a file name nothing can run: the step ends here.
        endStep.fire();
        decide();
        add(InstallSetupFailedEvent{error.message()});
        co_return;
    }
    if (downloaded) {
        directory = QFileInfo(downloaded->path).absolutePath();
        setupFile = QFileInfo(downloaded->path).fileName();
    }

    // Held from its check to the end of its run: what the system starts is what was checked
    // (the offered checksum, a pinned publisher). A refused program is already deleted.
    const QString offered = _appInfoRepository->zenthraAppInfo.downloadSha256;
    SetupCheck check;
    if (downloaded) {
        download::DownloadedFile file = *downloaded;
        downloaded->held.reset(); // one holder: the check's
        check = co_await checkDownloaded(std::move(file), offered);
    } else {
        check = co_await checkAndHold(directory, setupFile, offered);
    }
    if (!check.held) {
        endStep.fire();
        if (self)
            setupNotHeld(check);
        co_return;
    }

    startFakeProgress();
    const SetupRun run = co_await runSetup(directory, setupFile, check.held->handle());
    if (!self)
        co_return;
    check.held.reset(); // let go before the delete, which Windows refuses on an open file
    if (run.declined) {
        // Checked and whole: kept for the next click, which need not download it again.
        _keptSetupUrl = _appInfoRepository->zenthraAppInfo.downloadURL;
    } else {
        co_await platform::commandInterpreter().del(directory, setupFile);
    }
    endStep.fire();
    if (!self)
        co_return;
    co_await afterSetup(run.failure);
}

void InstallBloc::setupNotHeld(const SetupCheck& check) {
    // Whole and checked by its download, only held open by another program (a scanner): the
    // next click starts it again instead of downloading it again.
    if (check.busy)
        _keptSetupUrl = _appInfoRepository->zenthraAppInfo.downloadURL;
    decide();
    if (check.refused)
        tell(verifyErrorTitleKey, verifyErrorDescKey);
    else
        add(InstallSetupFailedEvent{check.reason});
}

// The setup program is watched to its end: only then is it deleted and the registry read again,
// so the button shows what it installed. Which attempts are repeated is judgeSetupAttempt's call.
QCoro::Task<InstallBloc::SetupRun> InstallBloc::runSetup(QString directory, QString setupFile,
                                                         quintptr held) {
    QPointer<InstallBloc> self(this);
    using ProgramEnd = platform::CommandInterpreter::ProgramEnd;
    const QStringList silent{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                             QStringLiteral("/NORESTART")};
    SetupRun run{QStringLiteral("the setup program did not start"), false};
    for (int attempt = 1; attempt <= maxSetupAttempts; ++attempt) {
        core::logLine(QString::number(attempt));
        const ProgramEnd end =
            co_await platform::commandInterpreter().startAndWait(directory, setupFile, silent, held);
        const SetupAttemptVerdict verdict = judgeSetupAttempt(end);
        run.failure = verdict.failure;
        run.declined = end.kind == ProgramEnd::Kind::declined;
        if (!verdict.tryAgain)
            break;
        core::logLine(QStringLiteral("installProcess : attempt %1 did not start : ").arg(attempt) +
                      end.reason);
        co_await QCoro::sleepFor(500ms);
        if (!self)
            co_return run;
    }
    co_return run;
}

// The versions are read again and the button shows what the setup left; a failure is told.
QCoro::Task<> InstallBloc::afterSetup(QString failure) {
    QPointer<InstallBloc> self(this);
    if (!failure.isEmpty())
        core::logLine(QStringLiteral("installProcess : ") + failure);
    try {
        co_await _appInfoBloc->loadAllInfo();
    } catch (...) {
        // The versions stay as they were; the button must still leave "설치중".
        core::logLine(core::describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    add(InstallComfirmationCompleteEvent{});
    if (!failure.isEmpty())
        add(InstallSetupFailedEvent{failure});
}

void InstallBloc::startFakeProgress() {
    _fakeTicks = 0;
    if (!_fakeProgress) {
        _fakeProgress = new QTimer(this);
        _fakeProgress->setInterval(200ms);
        QPointer<network::NetworkController> controller(_networkController);
        connect(_fakeProgress, &QTimer::timeout, this, [this, controller]() {
            // The flag is tested before each wait, so the tick of a wait that began while the
            // step ran is still added (its handler drops it once the step is over).
            ++_fakeTicks;
            add(InstallExecuteFileInstallEvent{simulatedSetupRatio(_fakeTicks)});
            if (!controller || !_networkRepository->isInstalling)
                _fakeProgress->stop();
        });
    }
    if (_networkController && _networkRepository->isInstalling)
        _fakeProgress->start();
}

QCoro::Task<> InstallBloc::runZenthra() {
    QPointer<InstallBloc> self(this);
    QString exe;
    try {
        exe = core::Env::get(QStringLiteral("ZENTHRA_EXE_FILE_NAME"));
    } catch (const core::LauncherException& error) {
        add(InstallRunFailedEvent{error.message()});
        co_return;
    }
    const QString folder = _appInfoRepository->zenthraAppInfo.installedPath.value_or(QString());
    const QStringList noArguments;
    const int code = co_await platform::commandInterpreter().start(folder, exe, noArguments);
    if (code != 0) {
        // The launcher stays open and says so; the button can be tried again.
        if (self)
            add(InstallRunFailedEvent{QStringLiteral("Could not start ") + exe});
        co_return;
    }
    platform::exitProcess(0);
}

} // namespace features::install

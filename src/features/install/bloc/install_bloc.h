#pragma once

#include "core/base/bloc.h"
#include "features/install/bloc/install_event.h"
#include "features/install/bloc/install_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

class QWidget;
namespace network {
class NetworkController;
class NetworkRepository;
} // namespace network
namespace features::app_info {
class AppInfoBloc;
class AppInfoRepository;
} // namespace features::app_info
namespace features::launcher_app {
class LauncherAppBloc;
}

namespace features::install {

struct SetupCheck;

// The state holder behind the home screen's main button: turns Zenthra's install state into the
// button's caption and progress, and carries out what a click means — download and silently run
// the setup program, or start Zenthra and end the launcher.
class InstallBloc : public core::Bloc<InstallState> {
    Q_OBJECT
public:
    // Looks up what it needs from the scopes above `context` and attaches itself to the shared
    // AppInfoBloc, so every later update pass refreshes the button.
    explicit InstallBloc(QWidget* context);

    // The setup step: run the downloaded setup program silently, delete it, reload the versions.
    QCoro::Task<> installProcess();
    // A tick every 200 ms while the setup step runs; returns at once. The ticks run on a timer
    // this state holder owns, so nothing of them outlives it.
    void startFakeProgress();
    // Starts Zenthra from its install folder and ends the launcher.
    QCoro::Task<> runZenthra();

    // Half a second apart: a file a virus scanner holds gets about ten seconds to come free.
    static constexpr int maxSetupAttempts = 20;

Q_SIGNALS:
    // A download, setup or start failed and the user is being told (the taskbar shows it).
    void failureTold();
    // The player closed that failure's dialog: what marked the failure (the taskbar's colour) goes.
    void failureDismissed();

private:
    struct SetupRun {
        QString failure; // empty: the setup program ran and ended well
        bool declined = false;
    };
    // The steps of installProcess after the check.
    QCoro::Task<SetupRun> runSetup(QString directory, QString setupFile, quintptr held);
    QCoro::Task<> afterSetup(QString failure);
    void setupNotHeld(const SetupCheck& check);
    // What a click on the button means now.
    void clicked();
    // The download's progress, end and failure become this state holder's events.
    void listenToDownloads();
    void decide();
    void reportFailure(const InstallFailedEvent& failure);
    // A dialog over the home screen whose OK only closes it.
    void tell(const QString& titleKey, const QString& descriptionKey);

    QPointer<QWidget> _context;
    // contract spelling, kept (docs/ARCHITECTURE.md, Glossary)
    launcher_app::LauncherAppBloc* _launcharAppBloc = nullptr;
    network::NetworkController* _networkController = nullptr;
    app_info::AppInfoBloc* _appInfoBloc = nullptr;
    app_info::AppInfoRepository* _appInfoRepository = nullptr;
    network::NetworkRepository* _networkRepository = nullptr;
    QTimer* _fakeProgress = nullptr;
    int _fakeTicks = 0;
    // The address of a downloaded setup program the user declined at the elevation prompt, or
    // that another program (a scanner) held open past every attempt: it was checked by its
    // download and is kept, so the next click starts it again, checked again, instead of
    // downloading it once more. Empty: none kept.
    QString _keptSetupUrl;
};

} // namespace features::install

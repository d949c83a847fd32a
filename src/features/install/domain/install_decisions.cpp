#include "features/install/domain/install_decisions.h"

#include "features/app_info/domain/app_info_decisions.h"

namespace features::install {

using features::app_info::EZenthraAppState;
using features::app_info::isRunnable;

InstallState installStateFor(EZenthraAppState appState) {
    switch (appState) {
    case EZenthraAppState::updateRequired:
        return InstallUpdateRequiredState{};
    case EZenthraAppState::notInstall:
        return InstallNotInstallState{};
    default: // readyToRun and any state after it
        return InstallReadyToRunState{};
    }
}

InstallClick installClickFor(EZenthraAppState appState, bool isDownloading, bool isInstalling) {
    if (isInstalling || isDownloading)
        return InstallClick::ignore;
    return isRunnable(appState) ? InstallClick::run : InstallClick::download;
}

double simulatedSetupRatio(int tick) {
    constexpr int linearTicks = 900;
    if (tick <= linearTicks)
        return static_cast<double>(tick) / 1000.0;
    const double beyond = static_cast<double>(tick - linearTicks) / 1000.0;
    return 0.9 + 0.1 * beyond / (1.0 + beyond);
}

SetupAttemptVerdict judgeSetupAttempt(const platform::CommandInterpreter::ProgramEnd& end) {
    using Kind = platform::CommandInterpreter::ProgramEnd::Kind;
    switch (end.kind) {
    case Kind::exited:
        return {false, end.code == 0
                           ? QString()
                           : QStringLiteral("the setup program ended with exit code %1").arg(end.code)};
    case Kind::declined:
        return {false, QStringLiteral("the setup program was declined : ") + end.reason};
    case Kind::notStarted:
        break;
    }
    return {true, QStringLiteral("the setup program did not start")};
}

} // namespace features::install

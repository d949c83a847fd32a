/*
 * Turns install facts into the values that the button, its bar and the setup step act on. The
 * functions hold no state and do not call one another, so each result depends on the arguments
 * alone and no order of calls is needed. The button's state comes from a switch here while a click
 * asks isRunnable, so the two must agree on which states can be started.
 */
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
    // Tested before the app state, so a click during a download or setup is swallowed even when
    // Zenthra is runnable.
    if (isInstalling || isDownloading)
        return InstallClick::ignore;
    return isRunnable(appState) ? InstallClick::run : InstallClick::download;
}

double simulatedSetupRatio(int tick) {
    constexpr int linearTicks = 900;
    if (tick <= linearTicks)
        return static_cast<double>(tick) / 1000.0;
    // Both branches give 0.9 at tick 900, so the bar does not jump. Tick 1900 makes beyond 1 and
    // the ratio 0.95; tick 9900 makes it 9 and the ratio 0.99.
    const double beyond = static_cast<double>(tick - linearTicks) / 1000.0;
    return 0.9 + 0.1 * beyond / (1.0 + beyond);
}

SetupAttemptVerdict judgeSetupAttempt(const platform::CommandInterpreter::ProgramEnd& end) {
    using Kind = platform::CommandInterpreter::ProgramEnd::Kind;
    switch (end.kind) {
    case Kind::exited:
        // An empty failure is the mark of success, so a non-zero exit code must always produce
        // text.
        return {false, end.code == 0
                           ? QString()
                           : QStringLiteral("the setup program ended with exit code %1").arg(end.code)};
    case Kind::declined:
        return {false, QStringLiteral("the setup program was declined : ") + end.reason};
    case Kind::notStarted:
        break;
    }
    // Only a file another program holds for a moment (a virus scanner reading it) can start on
    // a later try; every other reason is told at once, in words.
    switch (end.code) {
    case 32: // ERROR_SHARING_VIOLATION
    case 33: // ERROR_LOCK_VIOLATION
        return {true, QStringLiteral("the setup program is held by another program : ") + end.reason};
    case 2: // ERROR_FILE_NOT_FOUND
    case 3: // ERROR_PATH_NOT_FOUND
        return {false, QStringLiteral("the setup program is missing (a virus scanner may have taken it) : ") +
                           end.reason};
    case 5: // ERROR_ACCESS_DENIED
        return {false,
                QStringLiteral("the system refused to start the setup program (access denied) : ") + end.reason};
    case 193: // ERROR_BAD_EXE_FORMAT
    case 216: // ERROR_EXE_MACHINE_TYPE_MISMATCH
        return {false, QStringLiteral("the setup program is not a valid Windows program : ") + end.reason};
    default:
        // The code is filled in before the reason is appended, so a percent sign in the reason is
        // never taken for a placeholder.
        return {false, QStringLiteral("the setup program did not start (error %1) : ").arg(end.code) + end.reason};
    }
}

} // namespace features::install

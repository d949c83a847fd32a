#pragma once

#include "features/app_info/domain/app_info_repository.h"
#include "features/install/domain/install_state.h"
#include "platform/platform_services.h"

#include <QString>

namespace features::install {

// The main button's state for Zenthra's install state, with an empty bar: "실행" for every
// runnable state, "설치" when not installed, "업데이트" when an update is required.
InstallState installStateFor(app_info::EZenthraAppState appState);

// What a click on the main button (with the network up) does.
enum class InstallClick {
    ignore,   // a download or the setup step runs: the click is swallowed
    run,      // Zenthra is runnable: start it
    download, // otherwise: download its setup program
};
InstallClick installClickFor(app_info::EZenthraAppState appState, bool isDownloading, bool isInstalling);

// The bar after `tick` ticks of the simulated setup progress: a thousandth per tick up to 0.9,
// then ever slower, so that it keeps moving for as long as the setup program runs and never
// reaches the end before it has.
double simulatedSetupRatio(int tick);

// What one attempt at the setup program means for the setup step.
struct SetupAttemptVerdict {
    bool tryAgain = false; // the program did not start: wait and try again
    QString failure;       // why nothing was installed; empty when the program ran and ended well
    bool operator==(const SetupAttemptVerdict&) const = default;
};
// A program that did not start because another program holds its file (a virus scanner) is
// tried again; any other reason a program did not start is told at once, in words. A user who
// declined elevation is not asked again, and a program that ran is not run twice, whatever its
// exit code.
SetupAttemptVerdict judgeSetupAttempt(const platform::CommandInterpreter::ProgramEnd& end);

} // namespace features::install

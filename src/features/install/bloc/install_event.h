#pragma once

#include <QString>

namespace features::install {

// The main button was clicked while the network was up.
struct InstallButtonClickEvent {};
// Zenthra is not runnable: download its setup program.
struct InstallRequiredDownloadEvent {};
// Zenthra is runnable: start it.
struct InstallZenthraRunEvent {};
// A downloaded fraction of the setup program.
struct InstallingRatioUpdateEvent {
    double ratio;
};
// The setup program has been downloaded: run it.
struct InstallRequiredInstallEvent {};
// A tick of the simulated progress while the setup command runs.
struct InstallExecuteFileInstallEvent {
    double ratio;
};
// Decide the button from Zenthra's install state.
// "Comfirmation" is the contract's spelling, also in the log line (docs/ARCHITECTURE.md, Glossary).
struct InstallComfirmationCompleteEvent {};
// The setup program could not be downloaded: say so and offer the button again.
struct InstallFailedEvent {
    QString reason;
    // The dialog that tells the user (a full disk has its own).
    QString titleKey = QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE");
    QString descKey = QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_DESC");
};
// The setup step did not install: it could not begin, the user declined, the program never
// started or it ended with an error. Say so; the button shows what the versions decide.
struct InstallSetupFailedEvent {
    QString reason;
};
// Zenthra could not be started: say so, the launcher stays open.
struct InstallRunFailedEvent {
    QString reason;
};

} // namespace features::install

#pragma once

#include "platform/platform_services.h"

#include <QString>

namespace features::update {

// The update dialog's caption while nothing else is to be said: "다운로드 중..." while the
// launcher's setup program is being downloaded, otherwise "시작하기".
QString launcherDownloadCaption(bool isLauncherDownloading);
// The caption while Zenthra's download or setup runs, which the launcher's download waits for.
QString launcherWaitingCaption();
// The caption after a failed download: what happened, and that the button tries again.
QString launcherFailedCaption();

// Zenthra's download or its setup holds the line: only one runs at a time, so the launcher's
// download waits for it.
bool launcherDownloadMustWait(bool isDownloading, bool isInstalling);

// What the update dialog's button does, by the dialog's flags.
struct UpdateButtonFlags {
    bool waitingForZenthra = false;     // the download has not begun: Zenthra's holds the line
    bool downloadFailed = false;        // the last download (or its check) failed
    bool isLauncherDownloading = false; // the launcher's setup program is being downloaded
    bool isLauncherInstalling = false;  // the hand-over has begun
};
enum class UpdateButton {
    ignore,        // nothing to start yet, or the hand-over already runs
    downloadAgain, // after a failure the button offers the download again
    handOver,      // the download is complete: hand over to the update script
};
UpdateButton updateButtonFor(const UpdateButtonFlags& flags);

// How the update script's start went, watched for its first seconds: empty when it runs on
// (waiting for the launcher to end), otherwise what went wrong, in words.
QString updateScriptFailure(const platform::CommandInterpreter::ScriptWatch& watch);

} // namespace features::update

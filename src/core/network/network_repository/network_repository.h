#pragma once

#include "core/base/broadcast_channel.h"
#include "core/network/download/download_failure.h"

#include <QString>

namespace network {

// The download streams and the flags that keep downloads, installation and the launcher's
// hand-over from overlapping. Created and owned by the NetworkController; the install and
// update screens reach it through `NetworkController::networkRepository`.
//
// Every stream delivers later, in order, to the listeners subscribed at delivery time and
// keeps no history: subscribe before starting a download.
class NetworkRepository {
public:
    // Zenthra's setup program: fractions in (0, 1], the last one exactly 1.
    core::BroadcastChannel<double> changeDownloadRatioStream;
    // Zenthra's setup program is whole (and verified when a SHA-256 was offered) under its
    // final name. Always true.
    core::BroadcastChannel<bool> downloadFinishedStateStream;
    // Zenthra's download failed, once per download: its kind picks the dialog, its message is
    // for the log. No file is left under the final name and no finished event follows for that
    // download; a partial file may be kept for the next try to resume.
    core::BroadcastChannel<download::DownloadFailure> downloadFailedStream;

    // The same three for the launcher's own setup program.
    core::BroadcastChannel<double> changeLauncherDownloadRatioStream;
    core::BroadcastChannel<bool> downloadLauncherFinishedStateStream;
    core::BroadcastChannel<download::DownloadFailure> downloadLauncherFailedStream;

    // Plain flags, read and written directly by every holder of the repository (one thread).
    bool isDownloading = false;         // a download of either program is running
    bool isInstalling = false;          // InstallBloc: Zenthra's setup program is running
    bool isLauncherDownloading = false; // UpdateBloc
    bool isLauncherInstalling = false;  // UpdateBloc

    // Each adds its value to its stream and returns it. The two ratio updates may be called from
    // a download's thread: a stream's add only posts the value to this repository's thread.
    double updateDownloadRatio(double ratio);
    bool updateDownloadFinishedState();
    download::DownloadFailure updateDownloadFailed(const download::DownloadFailure& failure);
    double updateLauncherDownloadRatio(double ratio);
    bool updateLauncherDownloadFinishedState();
    download::DownloadFailure updateLauncherDownloadFailed(const download::DownloadFailure& failure);
};

} // namespace network

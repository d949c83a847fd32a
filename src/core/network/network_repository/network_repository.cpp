/*
 * Forwards download progress, completion and failure to the broadcast streams, without checking
 * the values or keeping a record of them. The ratio is not clamped and none of the plain flags is
 * touched, so a caller sends its ratios before the closing event and sets the flags itself.
 */
#include "core/network/network_repository/network_repository.h"

namespace network {

double NetworkRepository::updateDownloadRatio(double ratio) {
    changeDownloadRatioStream.add(ratio);
    return ratio;
}

bool NetworkRepository::updateDownloadFinishedState() {
    // The value carries nothing; the event is the signal, and a failure travels on its own stream.
    downloadFinishedStateStream.add(true);
    return true;
}

download::DownloadFailure NetworkRepository::updateDownloadFailed(const download::DownloadFailure& failure) {
    downloadFailedStream.add(failure);
    return failure;
}

double NetworkRepository::updateLauncherDownloadRatio(double ratio) {
    changeLauncherDownloadRatioStream.add(ratio);
    return ratio;
}

bool NetworkRepository::updateLauncherDownloadFinishedState() {
    downloadLauncherFinishedStateStream.add(true);
    return true;
}

download::DownloadFailure
NetworkRepository::updateLauncherDownloadFailed(const download::DownloadFailure& failure) {
    downloadLauncherFailedStream.add(failure);
    return failure;
}

} // namespace network

#include "core/network/network_repository/network_repository.h"

double NetworkRepository::updateDownloadRatio(double ratio) {
    changeDownloadRatioStream.add(ratio);
    return ratio;
}

bool NetworkRepository::updateDownloadFinishedState() {
    downloadFinishedStateStream.add(true);
    return true;
}

QString NetworkRepository::updateDownloadFailed(const QString& message) {
    downloadFailedStream.add(message);
    return message;
}

double NetworkRepository::updateLauncherDownloadRatio(double ratio) {
    changeLauncherDownloadRatioStream.add(ratio);
    return ratio;
}

bool NetworkRepository::updateLauncherDownloadFinishedState() {
    downloadLauncherFinishedStateStream.add(true);
    return true;
}

QString NetworkRepository::updateLauncherDownloadFailed(const QString& message) {
    downloadLauncherFailedStream.add(message);
    return message;
}

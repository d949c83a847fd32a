#include "features/update/domain/update_decisions.h"

namespace features::update {

QString launcherDownloadCaption(bool isLauncherDownloading) {
    return isLauncherDownloading ? QStringLiteral("다운로드 중...") : QStringLiteral("시작하기");
}

QString launcherWaitingCaption() {
    return QStringLiteral("다운로드 대기 중...");
}

QString launcherFailedCaption() {
    return QStringLiteral("다운로드 실패 · 확인을 누르면 재시도");
}

bool launcherDownloadMustWait(bool isDownloading, bool isInstalling) {
    return isDownloading || isInstalling;
}

UpdateButton updateButtonFor(const UpdateButtonFlags& flags) {
    if (flags.waitingForZenthra)
        return UpdateButton::ignore;
    if (flags.downloadFailed)
        return UpdateButton::downloadAgain;
    if (flags.isLauncherDownloading || flags.isLauncherInstalling)
        return UpdateButton::ignore;
    return UpdateButton::handOver;
}

} // namespace features::update

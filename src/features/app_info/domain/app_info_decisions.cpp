/*
 * Pure functions turn the registry and login facts, and two settings passed as optional strings,
 * into the choices start-up and the update pass act on. They keep no state, and the folder and
 * address tests are shared, so install state, launcher update and offline play agree on what
 * counts as installed or offered.
 */
#include "features/app_info/domain/app_info_decisions.h"

namespace features::app_info {

bool hasInstallFolder(const std::optional<QString>& installedPath) {
    return installedPath.has_value() && !installedPath->isEmpty();
}

bool isSetupOffered(const QString& downloadURL) {
    return !downloadURL.isEmpty();
}

std::optional<EZenthraAppState> decideZenthraAppState(const ZenthraAppInfo& info) {
    const bool installed = hasInstallFolder(info.installedPath);
    const bool offered = isSetupOffered(info.downloadURL);
    // Must come before the single tests: with a folder and an address both present, testing
    // installed alone first would give readyToRun and hide the update.
    if (installed && offered)
        return EZenthraAppState::updateRequired;
    if (installed)
        return EZenthraAppState::readyToRun;
    if (offered)
        return EZenthraAppState::notInstall;
    return std::nullopt;
}

bool isRunnable(EZenthraAppState appState) {
    return appState >= EZenthraAppState::readyToRun;
}

bool isLauncherUpdateOffered(const LauncherAppInfo& info) {
    return isSetupOffered(info.downloadURL);
}

bool isOfflinePlayOn(const std::optional<QString>& value) {
    return value && value->trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

bool mayPlayOffline(bool offlinePlayOn, const ZenthraAppInfo& info) {
    // Stricter than readyToRun: a folder without a recorded version is runnable above but gives
    // false here.
    return offlinePlayOn && info.installedVersion.has_value() && hasInstallFolder(info.installedPath);
}

int offlineWaitSeconds(const std::optional<QString>& value) {
    constexpr int kDefault = 10;
    if (!value)
        return kDefault;
    bool ok = false;
    const int seconds = value->trimmed().toInt(&ok);
    // Text such as "10s" or an overflowing number leaves ok false; " 30 " gives 30, while 0 and
    // 601 give 10.
    return ok && seconds >= 1 && seconds <= 600 ? seconds : kDefault;
}

} // namespace features::app_info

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

QString updateScriptFailure(const platform::CommandInterpreter::ScriptWatch& watch) {
    using Kind = platform::CommandInterpreter::ProgramEnd::Kind;
    if (watch.running)
        return QString();
    const platform::CommandInterpreter::ProgramEnd& end = watch.end;
    if (end.kind != Kind::exited)
        return QStringLiteral("the script host did not start (error %1) : ").arg(end.code) + end.reason;
    // The script's own exit codes. Ending at all while the launcher still runs is a failure:
    // the script waits for the launcher before it does anything.
    switch (end.code) {
    case 2:
        return QStringLiteral("the update script refused its arguments (exit code 2)");
    case 3:
        return QStringLiteral("the update script found no setup program (exit code 3)");
    case 4:
        return QStringLiteral(
            "the update script found a launcher still running after its wait (exit code 4)");
    case 5:
        return QStringLiteral("the update script's setup program failed (exit code 5)");
    case 6:
        return QStringLiteral("the player declined the setup program's elevation prompt (exit code 6)");
    default:
        // Windows Script Host's own failures (switched off, the script missing or unreadable)
        // end the host with codes of its own.
        return QStringLiteral("the update script ended at once with exit code %1 (is Windows Script Host "
                              "switched off, or the script missing?)")
            .arg(end.code);
    }
}

} // namespace features::update

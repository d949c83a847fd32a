#pragma once

#include "core/base/bloc.h"
#include "features/update/domain/update_decisions.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>

namespace network {
class NetworkController;
class NetworkRepository;
} // namespace network
namespace features::app_info {
class AppInfoRepository;
}

namespace features::update {

struct UpdateState {
    double downloadRatio = 0.0;
    QString descText;
    bool operator==(const UpdateState&) const = default;
};

struct UpdateDownloadStartEvent {};
struct UpdateDownloadRatioUpdateEvent {
    double ratio;
};
struct UpdateDownloadEndEvent {};
// The launcher's download, or the use of a kept setup program, is over, however it ended (also
// refused or stopped, when no end or failure is told).
struct UpdateDownloadSettledEvent {};
struct StartUpdateEvent {};
// The launcher's setup program could not be downloaded (or did not match its checksum).
struct UpdateDownloadFailedEvent {
    QString reason;
    QString titleKey = QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_TITLE");
    QString descKey = QStringLiteral("STR_DOWNLOAD_ERROR_POPUP_DESC");
};

// Downloads the launcher's own setup program and, on the user's press, hands over to the
// background update script and ends the launcher.
class UpdateBloc : public core::Bloc<UpdateState> {
    Q_OBJECT
public:
    UpdateBloc(network::NetworkController* networkController, app_info::AppInfoRepository* appInfoRepository);

    network::NetworkController* const networkController;
    app_info::AppInfoRepository* const appInfoRepository;
    network::NetworkRepository* const networkRepository;

    // "다운로드 중..." while the download runs, otherwise "시작하기" (launcherDownloadCaption).
    QString getDownloadString() const;
    bool downloadFailed() const { return _failed; }
    bool isWaiting() const { return _waitingForZenthra.isActive(); }

    static inline const QString updateScript = QStringLiteral("run_background.vbs");
    // How long the script is watched after its start: one that cannot run ends within it.
    static constexpr std::chrono::milliseconds scriptWatch{3000};
    // The caption while Zenthra's download or setup runs, which the launcher's download
    // waits for.
    static inline const QString waitingText = launcherWaitingCaption();
    // The caption after a failed download: what happened, and that the button tries again.
    static inline const QString failedText = launcherFailedCaption();

    // Removes the launcher's setup program a finished update left in the temporary folder: the
    // update script cannot delete it while its host holds the launcher's inherited handle on
    // it. Tried for a few seconds (the script may still be ending); never one another launcher
    // holds (downloading or starting it).
    static QCoro::Task<> removeLeftoverSetup();
    // The mark the update script leaves beside the setup program when the player declined its
    // elevation prompt: the program is kept for the next update instead of removed.
    static inline const QString declinedMark = QStringLiteral(".declined");

    // What the OK of a problem's dialog does.
    enum class Remedy {
        close, // closes the dialog; the update dialog's own button tries again
        retry, // closes the dialog and tries the hand-over again
        quit,  // nothing in the launcher can mend it: ends the launcher
    };
    Q_ENUM(Remedy)

Q_SIGNALS:
    // Something the user must be told in a dialog: the environment keys of its texts.
    void problem(const QString& titleKey, const QString& descriptionKey,
                 UpdateBloc::Remedy remedy = Remedy::close);

private:
    QCoro::Task<> handOver();
    // The download, or the setup program a declined update kept when it still is what the
    // service offers (its SHA-256), so that it is not downloaded again.
    QCoro::Task<> downloadOrUseKept();
    // The hand-over did not start: the flag is cleared so the button can try it again.
    void handOverFailed(const QString& reason);

    bool _failed = false;
    QTimer _waitingForZenthra;
};

} // namespace features::update

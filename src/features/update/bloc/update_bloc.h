#pragma once

#include "core/bloc.h"

#include <QCoroTask>
#include <QString>

class NetworkController;
class AppInfoRepository;
class NetworkRepository;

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
    UpdateBloc(NetworkController* networkController, AppInfoRepository* appInfoRepository);

    NetworkController* const networkController;
    AppInfoRepository* const appInfoRepository;
    NetworkRepository* const networkRepository;

    // "다운로드 중..." while the download runs, otherwise "시작하기".
    QString getDownloadString() const;
    bool downloadFailed() const { return _failed; }

    static inline const QString updateScript = QStringLiteral("run_background.vbs");

Q_SIGNALS:
    // Something the user must be told in a dialog: the environment keys of its texts.
    void problem(const QString& titleKey, const QString& descriptionKey);

private:
    QCoro::Task<> handOver();

    bool _failed = false;
};

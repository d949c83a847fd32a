#pragma once

#include "core/bloc.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class LauncherAppBloc;
class NetworkController;
class SystemInfoRepository;

// The steps of the start-up sequence, named for the work that has just finished.
enum class LoadingStepName {
    SYSTEM_INFO_LOAD,
    APP_STATE_LOAD,
    MAINTANANCE_LOAD, // contract spelling, also in the log line (docs/ARCHITECTURE.md, Glossary)
    SERVER_INFO_LOAD,
};

// "LoadingStepName." and the value's name.
QString toString(LoadingStepName step);

struct LoadingState {
    QList<LoadingStepName> loadingSteps;
    bool operator==(const LoadingState&) const = default;
};

struct LoadingProcessStepAddEvent {
    LoadingStepName stepName;
    QPointer<QWidget> context;
};

struct LoadingProcessEndEvent {
    QPointer<QWidget> context;
};

// Runs the start-up sequence once the machine description is ready: registry, notices, login,
// then the home screen. Each step is raised by the end of the one before.
class LoadingBloc : public core::Bloc<LoadingState> {
    Q_OBJECT
public:
    explicit LoadingBloc(QWidget* context);

    void loadApp(QWidget* context);
    QCoro::Task<> loadingAppState(QPointer<QWidget> context);
    QCoro::Task<> loadingMaintenance(QPointer<QWidget> context);
    QCoro::Task<> loadingServerInfo(QPointer<QWidget> context);

private:
    // The next step only while the loading screen is still there.
    void next(LoadingStepName step, const QPointer<QWidget>& context);
    bool connectedOrTell(const QPointer<QWidget>& context);
    void reportServerError(const QPointer<QWidget>& context);

    LauncherAppBloc* _launcherAppBloc;
    NetworkController* _networkController;
    SystemInfoRepository* _systemInfoRepository;
    bool _started = false;
};

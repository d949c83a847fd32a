#pragma once

#include <QString>

#include <optional>

namespace features::loading {

// The steps of the start-up sequence, named for the work that has just finished.
enum class LoadingStepName {
    SYSTEM_INFO_LOAD,
    APP_STATE_LOAD,
    MAINTANANCE_LOAD, // contract spelling, also in the log line (docs/ARCHITECTURE.md, Glossary)
    SERVER_INFO_LOAD,
};

// "LoadingStepName." and the value's name.
QString toString(LoadingStepName step);

// The work that follows a finished step; each work raises the next step when it is done.
enum class LoadingWork {
    readRegistry, // both registry keys
    fetchNotices, // the maintenance notices
    logIn,        // the login with the versions and the machine description
    finish,       // the update pass and the home screen
};

// The chain, one row per step: the machine description is ready → registry → notices → login →
// finish.
LoadingWork loadingWorkAfter(LoadingStepName finished);
// The step a work raises when it is done; none after the last.
std::optional<LoadingStepName> stepFinishedBy(LoadingWork work);
// The registry and the notices are read only with a connection; the login step has no check of
// its own (a lost connection there shows as a failed request), and finishing needs none.
bool loadingWorkChecksConnection(LoadingWork work);

// The screen that replaces a start-up screen: the splash hands over to the loading screen, the
// loading screen to home. Empty for any other route: nothing follows it.
QString startUpRouteAfter(const QString& route);

} // namespace features::loading

/*
 * Stateless lookups that drive the start-up chain. loadingWorkAfter and stepFinishedBy take turns:
 * a finished step gives the next work, and that work gives the step it ends. Starting at
 * SYSTEM_INFO_LOAD this yields readRegistry, APP_STATE_LOAD, fetchNotices, MAINTANANCE_LOAD,
 * logIn, SERVER_INFO_LOAD and finish, where nullopt ends the walk. A new step therefore needs a
 * row in both.
 */
#include "features/loading/domain/loading_steps.h"

namespace features::loading {

QString toString(LoadingStepName step) {
    switch (step) {
    case LoadingStepName::SYSTEM_INFO_LOAD:
        return QStringLiteral("LoadingStepName.SYSTEM_INFO_LOAD");
    case LoadingStepName::APP_STATE_LOAD:
        return QStringLiteral("LoadingStepName.APP_STATE_LOAD");
    case LoadingStepName::MAINTANANCE_LOAD:
        return QStringLiteral("LoadingStepName.MAINTANANCE_LOAD");
    case LoadingStepName::SERVER_INFO_LOAD:
        return QStringLiteral("LoadingStepName.SERVER_INFO_LOAD");
    }
    // Reached only by a value outside the enumerators, as each of those returns above.
    return QStringLiteral("LoadingStepName.unknown");
}

LoadingWork loadingWorkAfter(LoadingStepName finished) {
    switch (finished) {
    case LoadingStepName::SYSTEM_INFO_LOAD:
        return LoadingWork::readRegistry;
    case LoadingStepName::APP_STATE_LOAD:
        return LoadingWork::fetchNotices;
    case LoadingStepName::MAINTANANCE_LOAD:
        return LoadingWork::logIn;
    case LoadingStepName::SERVER_INFO_LOAD:
        break;
    }
    // SERVER_INFO_LOAD breaks out to here, as would a value outside the enum.
    return LoadingWork::finish;
}

std::optional<LoadingStepName> stepFinishedBy(LoadingWork work) {
    switch (work) {
    case LoadingWork::readRegistry:
        return LoadingStepName::APP_STATE_LOAD;
    case LoadingWork::fetchNotices:
        return LoadingStepName::MAINTANANCE_LOAD;
    case LoadingWork::logIn:
        return LoadingStepName::SERVER_INFO_LOAD;
    case LoadingWork::finish:
        break;
    }
    return std::nullopt;
}

bool loadingWorkChecksConnection(LoadingWork work) {
    return work == LoadingWork::readRegistry || work == LoadingWork::fetchNotices;
}

QString startUpRouteAfter(const QString& route) {
    if (route == QStringLiteral("/"))
        return QStringLiteral("/loading");
    if (route == QStringLiteral("/loading"))
        return QStringLiteral("/home");
    // "/home" ends up here too, so a caller has to expect an empty route.
    return QString();
}

} // namespace features::loading

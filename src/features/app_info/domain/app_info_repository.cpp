/*
 * Turns an install state into its log text; the switch has no default, so compilers that warn
 * about unhandled enumerators can point out a missing name.
 */
#include "features/app_info/domain/app_info_repository.h"

namespace features::app_info {

QString toString(EZenthraAppState state) {
    switch (state) {
    case EZenthraAppState::updateRequired:
        return QStringLiteral("EZenthraAppState.updateRequired");
    case EZenthraAppState::notInstall:
        return QStringLiteral("EZenthraAppState.notInstall");
    case EZenthraAppState::readyToRun:
        return QStringLiteral("EZenthraAppState.readyToRun");
    }
    // Reached only by a value outside the enumerators, such as 3 cast to the type.
    return QStringLiteral("EZenthraAppState.unknown");
}

} // namespace features::app_info

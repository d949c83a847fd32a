/*
 * Defines the one navigator key the whole process shares.
 */
#include "golbal_variable.h"

namespace app {

core::NavigatorKey GlobalVariable::navigatorState;

} // namespace app

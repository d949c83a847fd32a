#include "golbal_variable.h"

core::NavigatorKey GlobalVariable::navigatorState;

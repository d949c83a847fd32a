#pragma once

#include "core/ui/navigator.h"

// Process-wide handles for code that lives outside any screen.
class GlobalVariable {
public:
    // The navigator that hosts the named routes "/", "/loading" and "/home".
    static core::NavigatorKey navigatorState;
};

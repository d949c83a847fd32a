#pragma once

#include "core/ui/navigator.h"

// "golbal_variable" is the file's contract name, kept as spelled (docs/ARCHITECTURE.md, Glossary).
// Process-wide handles for code that lives outside any screen.
class GlobalVariable {
public:
    // The navigator that hosts the named routes "/", "/loading" and "/home".
    static core::NavigatorKey navigatorState;
};

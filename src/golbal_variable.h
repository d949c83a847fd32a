#pragma once

#include "core/ui/navigator.h"

// Process-wide handles for code that lives outside any screen. The file keeps the product's
// spelling `golbal_variable` at the top of the tree (docs/ARCHITECTURE.md, Glossary); it includes the
// navigator because the one handle it holds is the navigator's key, which makes it part of the UI layer.
class GlobalVariable {
public:
    // The navigator that hosts the named routes "/", "/loading" and "/home".
    static core::NavigatorKey navigatorState;
};

#pragma once

#include "core/ui/navigator.h"

namespace app {

// Built with the ui layer although it sits at the top of the tree: it holds the navigator's key.
//
// Process-wide handles for code that lives outside any screen. The file keeps the product's
// spelling `golbal_variable` (docs/ARCHITECTURE.md, Glossary).
class GlobalVariable {
public:
    // The navigator that hosts the named routes "/", "/loading" and "/home".
    static core::NavigatorKey navigatorState;
};

} // namespace app

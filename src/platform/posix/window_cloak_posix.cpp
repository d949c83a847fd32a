#include "platform/window_cloak.h"

namespace platform {

// X11 and Wayland give a toolkit no portable way to hold a mapped window back: the window is
// shown and its first paint follows at once.
bool setWindowCloaked(std::uintptr_t, bool) {
    return false;
}

} // namespace platform

#pragma once

#include <cstdint>

namespace platform {

// Keeps a shown window from appearing on screen (true) or lets it appear (false), for a window
// that must not be seen before its first frame is drawn. `nativeWindow` is the system's handle
// of the window. Returns false where the system has no such means (the window then appears with
// its first paint) or refuses.
bool setWindowCloaked(std::uintptr_t nativeWindow, bool cloaked);

} // namespace platform

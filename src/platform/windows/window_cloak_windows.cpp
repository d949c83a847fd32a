#include "platform/window_cloak.h"

#include <windows.h>

#include <dwmapi.h>

namespace platform {

// A cloaked window is shown, laid out and painted as usual, but the desktop compositor keeps it
// off the screen: uncloaked after its first paint it appears complete, never blank.
bool setWindowCloaked(std::uintptr_t nativeWindow, bool cloaked) {
    const BOOL value = cloaked ? TRUE : FALSE;
    return SUCCEEDED(
        DwmSetWindowAttribute(reinterpret_cast<HWND>(nativeWindow), DWMWA_CLOAK, &value, sizeof(value)));
}

} // namespace platform

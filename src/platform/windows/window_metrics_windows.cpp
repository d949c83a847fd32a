#include "platform/window_metrics.h"

#include <windows.h>

namespace platform {

int titleBarHeight(int dpi) {
    const int device = GetSystemMetricsForDpi(SM_CYCAPTION, static_cast<UINT>(dpi));
    // Rounded, not cut off: 28 device pixels at 150 % are 18.7 logical ones, and a title bar
    // drawn one pixel short of the system's leaves a visible seam.
    return dpi > 0 ? MulDiv(device, 96, dpi) : device;
}

} // namespace platform

#include "platform/window_metrics.h"

#include <windows.h>

namespace platform {

int titleBarHeight(int dpi) {
    const int device = GetSystemMetricsForDpi(SM_CYCAPTION, static_cast<UINT>(dpi));
    return dpi > 0 ? device * 96 / dpi : device;
}

} // namespace platform

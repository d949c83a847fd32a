#include "platform/window_metrics.h"

namespace platform {

// Linux has no system metric to ask; Windows 10 and 11 report 23 device pixels at 96 DPI and
// scale it with the DPI, which in logical pixels stays 23.
int titleBarHeight(int /*dpi*/) {
    return 23;
}

} // namespace platform

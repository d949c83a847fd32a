#pragma once

namespace platform {

// Height in logical pixels of the system's caption bar for a window at `dpi` (96 = 100 %).
int titleBarHeight(int dpi);

} // namespace platform

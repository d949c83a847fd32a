#pragma once

#include <algorithm>
#include <cmath>

namespace core {

// Width of the filled part of a progress bar. Beyond 1 the bar is simply full (the simulated
// setup progress keeps growing past it), and a value that is not a number shows nothing.
inline int filledWidth(double ratio, int fullWidth) {
    const double shown = std::clamp(std::isfinite(ratio) ? ratio : 0.0, 0.0, 1.0);
    return static_cast<int>(std::lround(shown * fullWidth));
}

} // namespace core

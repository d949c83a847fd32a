#pragma once

#include <functional>

namespace platform {

// Ends the launcher at once with `code`, flushing standard output first. Tests that click an
// ending button install a handler that records the code instead.
void exitProcess(int code);
void setExitHandler(std::function<void(int)> handler);

} // namespace platform

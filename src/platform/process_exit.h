#pragma once

#include <functional>

namespace platform {

// Ends the launcher at once with `code`, flushing standard output first. Tests that click an
// ending button install a handler that records the code instead.
void exitProcess(int code);
// Gives the handler it replaced (empty: the real end), so that a test can put it back.
std::function<void(int)> setExitHandler(std::function<void(int)> handler);

} // namespace platform

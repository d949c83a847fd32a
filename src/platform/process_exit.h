#pragma once

#include <functional>

namespace platform {

// Ends the launcher at once with `code`, flushing standard output first. Tests that click an
// ending button install a handler that records the code instead.
void exitProcess(int code);
// Gives the handler it replaced (empty: the real end), so that a test can put it back.
std::function<void(int)> setExitHandler(std::function<void(int)> handler);

// What must still be done when exitProcess ends the launcher without unwinding (the orderly end
// runs the owners' destructors instead): things another process would find left behind, like
// the hand-over socket. Run on the calling thread, newest first. Gives an id for removeEndAction.
int addEndAction(std::function<void()> action);
void removeEndAction(int id);

} // namespace platform

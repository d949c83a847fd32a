#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {
std::function<void(int)>& handler() {
    static std::function<void(int)> current;
    return current;
}
} // namespace

void exitProcess(int code) {
    std::fflush(stdout);
    if (handler()) {
        handler()(code);
        return;
    }
    // No orderly shutdown: the shared objects live until the process ends, as on Windows'
    // ExitProcess.
    std::_Exit(code);
}

std::function<void(int)> setExitHandler(std::function<void(int)> h) {
    return std::exchange(handler(), std::move(h));
}

} // namespace platform

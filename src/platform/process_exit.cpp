#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

namespace {
std::function<void(int)>& handler() {
    static std::function<void(int)> current;
    return current;
}
std::map<int, std::function<void()>>& endActions() {
    static std::map<int, std::function<void()>> actions;
    return actions;
}
} // namespace

void exitProcess(int code) {
    std::fflush(stdout);
    if (handler()) {
        handler()(code);
        return;
    }
    auto& actions = endActions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        it->second();
    actions.clear();
    std::fflush(stdout);
    // No orderly shutdown: the shared objects live until the process ends.
#ifdef _WIN32
    // Not ExitProcess (which _Exit is there): it ends the other threads wherever they are and
    // then runs every library's detach code, which waits for good on a lock a thread held when
    // it was ended (the shell's own threads, still busy right after the start of Zenthra, left
    // the launcher hanging at its end in one of three runs under Wine). Every log line is
    // already written and flushed; the system frees the rest.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
    std::_Exit(code);
}

std::function<void(int)> setExitHandler(std::function<void(int)> h) {
    return std::exchange(handler(), std::move(h));
}

int addEndAction(std::function<void()> action) {
    static int lastId = 0;
    endActions().emplace(++lastId, std::move(action));
    return lastId;
}

void removeEndAction(int id) {
    endActions().erase(id);
}

} // namespace platform

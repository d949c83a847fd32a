#pragma once

#include <utility>

namespace core {

// Runs its action exactly once: where `fire` is called, or else when it leaves scope, whether by
// return, co_return or an exception. A flag set at the start of a step is so cleared on every
// way out of it, including the ones added later.
template <class Action>
class ScopeGuard {
public:
    explicit ScopeGuard(Action action) : _action(std::move(action)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() { fire(); }

    // Now rather than at the end, for a caller that must see the action done before it goes on.
    void fire() {
        if (_armed) {
            _armed = false;
            _action();
        }
    }
    // For the one way out that must keep what the action would undo.
    void dismiss() { _armed = false; }

private:
    Action _action;
    bool _armed = true;
};

} // namespace core

#pragma once

#include "core/base/launcher_exception.h"
#include "core/base/log.h"

#include <QCoroTask>

namespace core {

// Starts a coroutine nobody awaits. Whatever escapes it ends as one log line: an escaped
// exception must never end the process nor leave a screen half-changed.
inline void detach(QCoro::Task<> task) {
    [](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            logLine(describeException(std::current_exception()));
        }
    }(std::move(task));
}

} // namespace core

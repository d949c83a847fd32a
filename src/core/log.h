#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace core {

// The launcher's only log: one plain line on standard output, flushed at once so that a
// process that ends right after (exit code 0 from a dialog) still leaves its last words.
void logLine(const QString& line);

// Also hands every line to `listener` until the returned id is removed (tests read the log
// this way; the launcher itself has no listener).
int addLogListener(std::function<void(const QString&)> listener);
void removeLogListener(int id);

// The text an absent value prints as.
inline QString orNull(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

} // namespace core

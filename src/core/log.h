#pragma once

#include <QString>

#include <optional>

namespace core {

// The launcher's only log: one plain line on standard output, flushed at once so that a
// process that ends right after (exit code 0 from a dialog) still leaves its last words.
void logLine(const QString& line);

// The text an absent value prints as.
inline QString orNull(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

} // namespace core

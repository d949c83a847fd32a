#pragma once

#include <QString>

// Answers the launcher's three WMI queries from /proc and /sys where no PowerShell exists,
// printed in PowerShell's list form ("Name : value" lines, a blank line between objects) so
// that the one parser reads both.
namespace platform::posix {

// `root` stands for "/" (tests point it at a prepared tree). An unknown query, or a machine
// without the thing asked for, prints nothing: no object, as PowerShell would.
QString answerQuery(const QString& query, const QString& root = QStringLiteral("/"));

QString describeMemory(const QString& root);
QString describeProcessor(const QString& root);
QString describeVideoController(const QString& root);

} // namespace platform::posix

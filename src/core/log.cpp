/*
 * Sends each log line to the registered listeners, then to standard output as UTF-8.
 */
#include "core/log.h"

#include <cstdio>

#include <map>

namespace core {

namespace {
std::map<int, std::function<void(const QString&)>>& listeners() {
    static std::map<int, std::function<void(const QString&)>> all;
    return all;
}
} // namespace

int addLogListener(std::function<void(const QString&)> listener) {
    static int lastId = 0;
    // Ids count up from 1 and are not reused, so a stale id removes nothing.
    listeners().emplace(++lastId, std::move(listener));
    return lastId;
}

void removeLogListener(int id) {
    listeners().erase(id);
}

void logLine(const QString& line) {
    // The map is ordered by id, so listeners hear a line in the order they were added.
    for (const auto& [id, listener] : listeners())
        listener(line);
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace core

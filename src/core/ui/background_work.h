#pragma once

#include <QString>

#include <functional>

namespace core {

// Runs `work` once on a worker thread of its own and returns at once. For start-up work that
// touches no widget, state holder or flag (decoding, font registration). A worker still running
// when the event loop ends is waited for, so the process never ends under its feet.
void runInBackground(const QString& name, std::function<void()> work);

} // namespace core

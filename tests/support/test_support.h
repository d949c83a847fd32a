#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// Loads `text` as the process's environment table.
void loadEnv(const QString& text);

// A complete demo configuration pointing at `endPoint`, in .env syntax.
QString demoEnv(const QString& endPoint = QStringLiteral("http://127.0.0.1:1/"));

// A complete machine description in `cacheDirectory`'s systemInfo.txt, as an earlier run
// leaves it, so start-up goes straight on without examining the machine.
void writeMachineDescription(const QString& cacheDirectory);

// The launcher executable built beside the tests.
QString launcherPath();

// What Zenthra's setup program leaves in `folder`: the folder, with the executable `name` (the
// demo configuration's by default) in it. Returns the folder.
QString placeZenthraExecutable(const QString& folder, const QString& name = QStringLiteral("Zenthra.exe"));

// Delivers every call and event queued on this thread, and what they queue in turn (up to 50
// rounds), without waiting for timers or the network: what a check that a queued delivery does
// NOT happen needs, with no fixed wait.
void deliverQueued();

} // namespace testing_support

#include <QStringList>

#include <functional>

namespace testing_support {

// Collects the launcher's log lines while it lives.
class LogLines {
public:
    LogLines();
    // Also hands each line to `onLine` as it is written (a test that acts at a given step).
    explicit LogLines(std::function<void(const QString&)> onLine);
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const QStringList& lines() const { return _lines; }
    // The captured lines that start with `prefix`, in order.
    QStringList startingWith(const QString& prefix) const;
    void clear() { _lines.clear(); }

private:
    QStringList _lines;
    int _id;
};

} // namespace testing_support

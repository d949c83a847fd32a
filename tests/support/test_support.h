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

} // namespace testing_support

#include <QStringList>

namespace testing_support {

// Collects the launcher's log lines while it lives.
class LogLines {
public:
    LogLines();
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

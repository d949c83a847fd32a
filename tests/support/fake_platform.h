#pragma once

#include "platform/platform_services.h"

#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace testing_support {

// A PowerShell that answers from a table and records each query it was asked, in order. A
// query without an answer fails as a PowerShell that cannot start would.
class FakePowerShell : public platform::PowerShell {
public:
    QCoro::Task<QString> query(QString query) override;

    QHash<QString, QString> answers;
    QStringList queries;
};

// A command interpreter that records what it was asked and answers `result`.
class FakeCommandInterpreter : public platform::CommandInterpreter {
public:
    struct Call {
        QString command; // "start" or "del"
        QString workingDirectory;
        QString name;
        QStringList arguments;
        Wait wait = Wait::forStart;
        bool operator==(const Call&) const = default;
    };
    QCoro::Task<int> start(QString workingDirectory, QString name, QStringList arguments, Wait wait) override;
    QCoro::Task<int> del(QString workingDirectory, QString name) override;
    // Recorded as a "start" that waits for the exit; `result` 0 is a program that ended well,
    // anything else one that did not start (with that code).
    QCoro::Task<ProgramEnd> startAndWait(QString workingDirectory, QString name, QStringList arguments,
                                         quintptr held) override;
    // Recorded as a "script" call with the handle it would hand on (in `held`); `result` 0 is a
    // script that runs on, anything else one that ended at once with that code.
    QCoro::Task<ScriptWatch> startScript(QString workingDirectory, QString name, QStringList arguments,
                                        quintptr held, std::chrono::milliseconds watch) override;

    QList<Call> calls;
    QList<quintptr> held;
    int result = 0;
};

class FakeUrlOpener : public platform::UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
    QList<QUrl> opened;
    bool result = true;
};

// A taskbar that records what it was shown.
class FakeTaskbar : public platform::Taskbar {
public:
    struct Call {
        QString what; // "progress" or "flash"
        Progress progress = Progress::none;
        double ratio = 0;
    };
    void showProgress(quintptr window, Progress progress, double ratio) override;
    void flash(quintptr window) override;
    QList<Call> calls;
    QList<quintptr> windows;
};

// Temporary and cache folders inside one QTemporaryDir.
class FakeDirectories : public platform::Directories {
public:
    FakeDirectories();
    QString temporaryDirectory() override;
    QString cacheDirectory() override;
    QTemporaryDir root;
};

// Registry values by "key path|value name"; a key path listed in `keys` opens, others fail.
class FakeRegistry : public platform::Registry {
public:
    std::optional<QString> readText(const QString& keyPath, const QString& valueName) override;
    // What Zenthra's setup program leaves: its key, with the configured version and path values,
    // and (unless told otherwise, or the path is not an absolute one of this system) the
    // configured executable in that folder.
    void recordZenthra(const QString& version, const QString& path, bool withExecutable = true);
    // The same for the launcher's own setup program.
    void recordLauncher(const QString& version, const QString& path);
    QStringList keys;
    QHash<QString, QString> texts;

private:
    void record(const QString& key, const QString& version, const QString& path);
};

// A fake that answers for its service while it lives: the previous implementation comes back
// when it goes.
template <typename Service, typename Fake>
class Installed : public Fake {
public:
    using Fake::Fake;

private:
    platform::ScopedService<Service> _scope{*this};
};

using InstalledDirectories = Installed<platform::Directories, FakeDirectories>;
using InstalledRegistry = Installed<platform::Registry, FakeRegistry>;
using InstalledUrlOpener = Installed<platform::UrlOpener, FakeUrlOpener>;
using InstalledPowerShell = Installed<platform::PowerShell, FakePowerShell>;
using InstalledCommandInterpreter = Installed<platform::CommandInterpreter, FakeCommandInterpreter>;
using InstalledTaskbar = Installed<platform::Taskbar, FakeTaskbar>;

// The process's end, recorded instead of happening, while it lives: the handler it replaced
// comes back when it goes. A launcher that asks to end must be gone before it.
class InstalledExitHandler {
public:
    InstalledExitHandler();
    ~InstalledExitHandler();
    InstalledExitHandler(const InstalledExitHandler&) = delete;
    InstalledExitHandler& operator=(const InstalledExitHandler&) = delete;

    // The codes the launcher asked to end with, in order.
    QList<int> codes;

private:
    std::function<void(int)> _previous;
};

// The registry file the registry tests use, on Linux through the .reg reader and under Wine
// through `reg import`: one key with a value of every type the launcher meets.
QString registryFixture();
inline constexpr const char* registryFixtureKey = "SOFTWARE\\Velmora\\Zenthra Test";

// The bytes of `text` as the registry editor writes them: UTF-16LE with byte-order mark, CRLF.
QByteArray utf16RegFile(const QString& text);

} // namespace testing_support

// Qt-facing adapters over the plain Win32 layer in windows/. Compiled everywhere, active only on
// Windows, so that the Win32 files themselves stay free of Qt.
#ifdef _WIN32

#include "platform/platform_services.h"

#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "platform/process_power_shell.h"
#include "platform/windows/win32_crash.h"
#include "platform/windows/win32_services.h"

#include <QDir>

#include <QCoroTimer>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

QString fromWide(const std::wstring& text) {
    return QString::fromStdWString(text);
}

class Win32Registry : public Registry {
public:
    // An empty optional from the Win32 layer is passed on as nullopt and is not an error. Only a
    // Win32Error becomes an exception, rethrown as the type the Qt side handles.
    std::optional<QString> readText(const QString& keyPath, const QString& valueName) override {
        try {
            const auto text = win32::readLocalMachineText(keyPath.toStdWString(), valueName.toStdWString());
            return text ? std::optional<QString>(fromWide(*text)) : std::nullopt;
        } catch (const win32::Win32Error& error) {
            throw core::LauncherException(QString::fromUtf8(error.what()));
        }
    }
};

class Win32CommandInterpreter : public CommandInterpreter {
public:
    // Returns 0 once the program has started, or its exit code when asked to wait for the exit; a
    // failed start returns the Win32 error code, so the number alone does not tell a failed start
    // from a program that ended with that code. The parameters are taken by value because the
    // coroutine can outlive the caller's arguments across its waits.
    QCoro::Task<int> start(QString workingDirectory, QString name, QStringList arguments,
                           Wait wait) override {
        std::vector<std::wstring> wide;
        for (const QString& argument : arguments)
            wide.push_back(argument.toStdWString());
        win32::ProcessHandle process;
        try {
            process = win32::shellStart(workingDirectory.toStdWString(), name.toStdWString(), wide,
                                        wait == Wait::forExit);
        } catch (const win32::Win32Error& error) {
            core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") +
                          QString::fromUtf8(error.what()));
            // 0 would read as success, so an error that carries no code is returned as 1.
            co_return static_cast<int>(error.code ? error.code : 1);
        }
        if (wait == Wait::forStart)
            co_return 0;
        // Polled rather than waited on: the event loop must keep running, and there is no
        // other thread to block.
        for (;;) {
            // The end is noticed at the next poll, up to about 200 ms late. The cast keeps the
            // bits, so an exit code of 0xC0000005 comes back as the negative number -1073741819.
            if (const auto code = win32::exitCodeIfEnded(process.get()))
                co_return static_cast<int>(*code);
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        }
    }

    // Follows the same convention as start: 0 for success, otherwise the Win32 code or 1, with the
    // reason written to the log only.
    QCoro::Task<int> del(QString workingDirectory, QString name) override {
        try {
            win32::deleteFile(workingDirectory.toStdWString(), name.toStdWString());
            co_return 0;
        } catch (const win32::Win32Error& error) {
            core::logLine(QStringLiteral("del ") + name + QStringLiteral(" : ") +
                          QString::fromUtf8(error.what()));
            co_return static_cast<int>(error.code ? error.code : 1);
        }
    }
};

class Win32UrlOpener : public UrlOpener {
public:
    // The fully encoded form keeps the address plain ASCII: a space in the path, for instance,
    // goes out as %20.
    QCoro::Task<bool> openUrl(QUrl url) override {
        co_return win32::openUrl(url.toString(QUrl::FullyEncoded).toStdWString());
    }
};

class Win32Directories : public Directories {
public:
    QString temporaryDirectory() override { return call(&win32::temporaryDirectory); }
    QString cacheDirectory() override { return call(&win32::cacheDirectory); }

private:
    // Both queries share this wrapper, which takes the query as a plain function pointer and turns
    // a Win32Error into a LauncherException.
    static QString call(std::wstring (*query)()) {
        try {
            return fromWide(query());
        } catch (const win32::Win32Error& error) {
            throw core::LauncherException(QString::fromUtf8(error.what()));
        }
    }
};

} // namespace

// Like the accessors below, this returns one instance built on first use and shared by later
// callers, so the adapter must not hold state that belongs to a single caller.
Registry& systemRegistry() {
    static Win32Registry instance;
    return instance;
}

CommandInterpreter& systemCommandInterpreter() {
    static Win32CommandInterpreter instance;
    return instance;
}

PowerShell& systemPowerShell() {
    static ProcessPowerShell instance;
    return instance;
}

UrlOpener& systemUrlOpener() {
    static Win32UrlOpener instance;
    return instance;
}

Directories& systemDirectories() {
    static Win32Directories instance;
    return instance;
}

namespace {
class Win32Taskbar : public Taskbar {
public:
    void showProgress(quintptr window, Progress progress, double ratio) override {
        // The enum crosses into the Qt-free layer as a bare int, so the order of the Progress
        // values must stay in step with what setTaskbarProgress expects.
        win32::setTaskbarProgress(reinterpret_cast<void*>(window), static_cast<int>(progress), ratio);
    }
    void flash(quintptr window) override { win32::flashUntilForeground(reinterpret_cast<void*>(window)); }
};
} // namespace

Taskbar& systemTaskbar() {
    static Win32Taskbar instance;
    return instance;
}

// Gathers the dumps of earlier runs first and installs the handler afterwards, and returns the
// names collected. Call it once per process: a second call would get this same message handler
// back as the earlier one, which would then call itself without end.
QStringList watchForCrashes(const QString& folder) {
    const std::wstring native = QDir::toNativeSeparators(folder).toStdWString();
    QStringList fresh;
    for (const std::wstring& name : win32::collectCrashDumps(native, 5))
        fresh << QString::fromStdWString(name);
    win32::installCrashHandler(native);
    // Qt ends a qFatal with a fail-fast, which no handler in the process sees: the message is
    // passed on as before, then the end goes through abort(), which leaves a dump.
    static QtMessageHandler earlier = nullptr;
    earlier =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            // The new handler is already active before `earlier` is assigned, so a message from
            // another thread in that gap finds it null. It is a static because a lambda used as a
            // plain function pointer cannot capture.
            if (earlier)
                earlier(type, context, message);
            if (type == QtFatalMsg) {
                // Logged before the abort, since nothing in this handler runs after it.
                core::logLine(QStringLiteral("fatal : ") + message);
                std::abort();
            }
        });
    return fresh;
}

void attachParentConsole() {
    win32::attachParentConsole();
}

} // namespace platform

#endif

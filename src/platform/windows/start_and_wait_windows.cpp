// The setup step's start-and-wait on Windows: the start through the shell, then the program's
// run polled from the event loop, so the window keeps painting while it runs.
#ifdef _WIN32

#include "core/base/log.h"
#include "platform/platform_services.h"
#include "platform/windows/win32_services.h"

#include <QCoroTimer>
#include <QDir>

#include <chrono>
#include <string>
#include <vector>

namespace platform {

QCoro::Task<CommandInterpreter::ProgramEnd> systemStartAndWait(QString workingDirectory, QString name,
                                                               QStringList arguments) {
    std::vector<std::wstring> wide;
    for (const QString& argument : arguments)
        wide.push_back(argument.toStdWString());
    win32::ProcessHandle process;
    try {
        process = win32::shellStart(workingDirectory.toStdWString(), name.toStdWString(), wide, true);
    } catch (const win32::Win32Error& error) {
        const QString reason = QString::fromUtf8(error.what());
        core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + reason);
        co_return programEndFromStartError(error.code, reason);
    }
    // The program's run is polled from the event loop rather than waited for on a worker:
    // under Wine a worker thread that ended beside a running exchange crashed the launcher.
    for (;;) {
        if (const auto code = win32::exitCodeIfEnded(process.get())) {
            co_return CommandInterpreter::ProgramEnd{CommandInterpreter::ProgramEnd::Kind::exited,
                                                     static_cast<int>(*code), QString()};
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
}

QCoro::Task<CommandInterpreter::ScriptWatch> systemStartScript(QString workingDirectory, QString name,
                                                              QStringList arguments, quintptr held,
                                                              std::chrono::milliseconds watch) {
    using ProgramEnd = CommandInterpreter::ProgramEnd;
    using ScriptWatch = CommandInterpreter::ScriptWatch;
    std::vector<std::wstring> wide;
    for (const QString& argument : arguments)
        wide.push_back(argument.toStdWString());
    const std::wstring folder = QDir::toNativeSeparators(workingDirectory).toStdWString();
    const std::wstring script = QDir::toNativeSeparators(QDir(workingDirectory).absoluteFilePath(name)).toStdWString();
    win32::ProcessHandle host;
    try {
        host = win32::startScriptHost(folder, script, wide, reinterpret_cast<void*>(held));
    } catch (const win32::Win32Error& error) {
        const QString reason = QString::fromUtf8(error.what());
        core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + reason);
        co_return ScriptWatch{false, programEndFromStartError(error.code, reason)};
    }
    // A script that cannot run ends at once; one that runs waits for this launcher to end.
    const auto until = std::chrono::steady_clock::now() + watch;
    for (;;) {
        if (const auto code = win32::exitCodeIfEnded(host.get()))
            co_return ScriptWatch{false, ProgramEnd{ProgramEnd::Kind::exited, static_cast<int>(*code), QString()}};
        if (std::chrono::steady_clock::now() >= until)
            co_return ScriptWatch{};
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}

unsigned long currentSessionId() {
    return win32::currentSessionId();
}

void announceLauncherRunning() {
    // Kept until the process ends: installers wait while it exists.
    static win32::UniqueHandle running = win32::announceLauncherRunning();
}

} // namespace platform

#endif

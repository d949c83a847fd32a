// The setup step's start-and-wait on Windows. The start may sit in an elevation prompt for as
// long as the player reads it, and the program runs for minutes: both happen on a thread of
// their own, so the window keeps painting and answering, and the prompt it owns comes to the
// front.
#ifdef _WIN32

#include "core/base/log.h"
#include "core/base/off_thread.h"
#include "platform/platform_services.h"
#include "platform/windows/win32_services.h"

#include <QCoroTimer>
#include <QDir>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

namespace platform {

// The held file is not needed here: nobody can change the file under its name while it is held.
QCoro::Task<CommandInterpreter::ProgramEnd> systemStartAndWait(QString workingDirectory, QString name,
                                                               QStringList arguments, quintptr) {
    using ProgramEnd = CommandInterpreter::ProgramEnd;
    struct Outcome {
        bool started = false;
        unsigned long code = 0;
        QString reason;
    };
    std::vector<std::wstring> wide;
    for (const QString& argument : arguments)
        wide.push_back(argument.toStdWString());
    void* owner = reinterpret_cast<void*>(promptOwner());
    // Named before the wait: GCC 12 destroys a capturing lambda built inside a co_await's
    // expression twice, a double free that corrupts the heap.
    auto start = [directory = workingDirectory.toStdWString(), file = name.toStdWString(), wide, owner]() {
        try {
            return Outcome{true, win32::startAndWait(directory, file, wide, owner), {}};
        } catch (const win32::Win32Error& error) {
            return Outcome{false, error.code, QString::fromUtf8(error.what())};
        } catch (const std::exception& error) {
            return Outcome{false, 1, QString::fromUtf8(error.what())};
        }
    };
    const Outcome outcome = co_await core::offThread(std::move(start));
    if (outcome.started)
        co_return ProgramEnd{ProgramEnd::Kind::exited, static_cast<int>(outcome.code), QString()};
    core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + outcome.reason);
    co_return programEndFromStartError(outcome.code, outcome.reason);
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

// The setup step's start-and-wait on Windows: the start through the shell, then the program's
// run polled from the event loop, so the window keeps painting while it runs.
#ifdef _WIN32

#include "core/base/log.h"
#include "platform/platform_services.h"
#include "platform/windows/win32_services.h"

#include <QCoroTimer>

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

} // namespace platform

#endif

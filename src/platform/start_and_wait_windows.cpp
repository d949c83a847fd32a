// The setup step's start-and-wait on Windows: the Win32 call blocks through an elevation prompt
// and the program's whole run, so it runs on a thread of its own while the window keeps
// painting.
#ifdef _WIN32

#include "core/log.h"
#include "platform/off_thread.h"
#include "platform/platform_services.h"
#include "platform/windows/win32_services.h"

#include <string>
#include <vector>

namespace platform {

QCoro::Task<CommandInterpreter::ProgramEnd> systemStartAndWait(QString workingDirectory, QString name,
                                                               QStringList arguments) {
    struct Outcome {
        bool started = false;
        unsigned long code = 0;
        std::string message;
    };
    std::vector<std::wstring> wide;
    for (const QString& argument : arguments)
        wide.push_back(argument.toStdWString());
    const Outcome outcome = co_await offThread(
        [directory = workingDirectory.toStdWString(), file = name.toStdWString(), wide]() -> Outcome {
            try {
                return Outcome{true, win32::startAndWait(directory, file, wide), {}};
            } catch (const win32::Win32Error& error) {
                return Outcome{false, error.code, error.what()};
            } catch (const std::exception& error) {
                return Outcome{false, 1, error.what()};
            }
        });
    if (outcome.started)
        co_return CommandInterpreter::ProgramEnd{CommandInterpreter::ProgramEnd::Kind::exited,
                                                 static_cast<int>(outcome.code), QString()};
    const QString reason = QString::fromStdString(outcome.message);
    core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + reason);
    co_return programEndFromStartError(outcome.code, reason);
}

} // namespace platform

#endif

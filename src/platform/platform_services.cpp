/*
 * Decides which implementation answers a service call: the fake in that service's slot if there is
 * one, otherwise the system's own. The accessors at the end all go through current(), which looks
 * at the slot on every call. Beside that, the code keeps the window that owns the system's prompts
 * and supplies CommandInterpreter's default ways to start a program or script.
 */
#include "platform/platform_services.h"

#include "platform/held_setup.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<quintptr> promptOwnerWindow{0};

// Takes the system accessor as a function, not its result, so that the system's service is not
// created while a fake stands in. A reference kept from an earlier call does not follow a later
// change of fake.
template <typename Service>
Service& current(Service& (*system)()) {
    Service* fake = detail::installed<Service>();
    return fake ? *fake : system();
}

SetupHolder& systemSetupHolder() {
    static SetupHolder holder;
    return holder;
}
} // namespace

QCoro::Task<CommandInterpreter::ProgramEnd> CommandInterpreter::startAndWait(QString workingDirectory,
                                                                             QString name,
                                                                             QStringList arguments,
                                                                             quintptr held) {
    return systemStartAndWait(std::move(workingDirectory), std::move(name), std::move(arguments), held);
}

QCoro::Task<CommandInterpreter::ScriptWatch>
CommandInterpreter::startScript(QString workingDirectory, QString name, QStringList arguments, quintptr held,
                                std::chrono::milliseconds watch) {
    return systemStartScript(std::move(workingDirectory), std::move(name), std::move(arguments), held, watch);
}

// The code is kept in both cases: 1223 gives `declined` with code 1223, while 2 gives `notStarted`
// with code 2.
CommandInterpreter::ProgramEnd programEndFromStartError(unsigned long code, const QString& reason) {
    constexpr unsigned long errorCancelled = 1223;
    return CommandInterpreter::ProgramEnd{code == errorCancelled
                                              ? CommandInterpreter::ProgramEnd::Kind::declined
                                              : CommandInterpreter::ProgramEnd::Kind::notStarted,
                                          static_cast<int>(code), reason};
}

// Atomic because the window is set on one thread and may be read on another; 0 until the first
// call.
void setPromptOwner(quintptr window) {
    promptOwnerWindow.store(window);
}

quintptr promptOwner() {
    return promptOwnerWindow.load();
}

Registry& registry() {
    return current<Registry>(&systemRegistry);
}

CommandInterpreter& commandInterpreter() {
    return current<CommandInterpreter>(&systemCommandInterpreter);
}

PowerShell& powerShell() {
    return current<PowerShell>(&systemPowerShell);
}

UrlOpener& urlOpener() {
    return current<UrlOpener>(&systemUrlOpener);
}

Directories& directories() {
    return current<Directories>(&systemDirectories);
}

Taskbar& taskbar() {
    return current<Taskbar>(&systemTaskbar);
}

SetupHolder& setupHolder() {
    return current<SetupHolder>(&systemSetupHolder);
}

} // namespace platform

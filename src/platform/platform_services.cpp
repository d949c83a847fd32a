#include "platform/platform_services.h"

#include "platform/directories.h"

namespace platform {

namespace {
template <typename Service>
Service& current(Service& (*system)()) {
    Service* fake = detail::installed<Service>();
    return fake ? *fake : system();
}

std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}
} // namespace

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

std::filesystem::path temporaryDirectory() {
    return toPath(directories().temporaryDirectory());
}

std::filesystem::path cacheDirectory() {
    return toPath(directories().cacheDirectory());
}

} // namespace platform

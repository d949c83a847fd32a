/*
 * Finds the temporary and cache folders from the environment, with fixed fallbacks, and creates
 * them on the way out.
 */
#include "platform/directories.h"

#include <cstdlib>
#include <system_error>

namespace platform {

namespace {
// A variable set to empty text counts as unset.
std::filesystem::path fromVariable(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? std::filesystem::path(value) : std::filesystem::path();
}

// A failed creation is not reported: the path comes back either way, and the caller's first use
// shows the failure. "/var/tmp/" becomes "/var/tmp", while "/" stays as it is.
std::filesystem::path ensured(std::filesystem::path path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
    // The system's own form has no trailing separator; joining adds exactly one.
    if (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    return path;
}
} // namespace

std::filesystem::path temporaryDirectory() {
    std::filesystem::path dir = fromVariable("TMPDIR");
    return ensured(dir.empty() ? std::filesystem::path("/tmp") : dir);
}

std::filesystem::path cacheDirectory() {
    std::filesystem::path base = fromVariable("XDG_CACHE_HOME");
    if (base.empty()) {
        const std::filesystem::path home = fromVariable("HOME");
        base = home.empty() ? temporaryDirectory() : home / ".cache";
    }
    return ensured(base / "ZenthraLauncher");
}

} // namespace platform

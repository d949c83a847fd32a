#pragma once

#include <filesystem>

namespace platform {

// The user's temporary directory, as the system reports it, without a trailing separator;
// created when missing. Downloaded setup programs are written here.
std::filesystem::path temporaryDirectory();

// The per-user application cache directory (created when missing).
std::filesystem::path cacheDirectory();

} // namespace platform

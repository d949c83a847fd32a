#pragma once

#include <memory>

namespace features::app_info {
class AppInfoRepository;
}
namespace features::system_info {
class SystemInfoRepository;
}

namespace features::launcher_app {

// Holds the two repositories that screens share; each comes into being on its first read and
// lives until the process ends.
class LauncherAppRepository {
public:
    LauncherAppRepository();
    ~LauncherAppRepository();
    LauncherAppRepository(const LauncherAppRepository&) = delete;
    LauncherAppRepository& operator=(const LauncherAppRepository&) = delete;

    system_info::SystemInfoRepository* systemInfoRepository();
    app_info::AppInfoRepository* appInfoRepository();

    bool hasSystemInfoRepository() const { return _systemInfoRepository != nullptr; }
    bool hasAppInfoRepository() const { return _appInfoRepository != nullptr; }

private:
    std::unique_ptr<system_info::SystemInfoRepository> _systemInfoRepository;
    std::unique_ptr<app_info::AppInfoRepository> _appInfoRepository;
};

} // namespace features::launcher_app

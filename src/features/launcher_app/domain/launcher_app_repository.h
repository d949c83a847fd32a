#pragma once

#include <memory>

class SystemInfoRepository;
class AppInfoRepository;

// Holds the two repositories that screens share; each comes into being on its first read and
// lives until the process ends.
class LauncherAppRepository {
public:
    LauncherAppRepository();
    ~LauncherAppRepository();
    LauncherAppRepository(const LauncherAppRepository&) = delete;
    LauncherAppRepository& operator=(const LauncherAppRepository&) = delete;

    SystemInfoRepository* systemInfoRepository();
    AppInfoRepository* appInfoRepository();

    bool hasSystemInfoRepository() const { return _systemInfoRepository != nullptr; }
    bool hasAppInfoRepository() const { return _appInfoRepository != nullptr; }

private:
    std::unique_ptr<SystemInfoRepository> _systemInfoRepository;
    std::unique_ptr<AppInfoRepository> _appInfoRepository;
};

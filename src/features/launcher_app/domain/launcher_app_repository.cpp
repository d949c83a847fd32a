/*
 * Creates each shared repository on first request and then returns the same object. Callers get
 * plain pointers that they must not delete or use after this object is gone.
 */
#include "features/launcher_app/domain/launcher_app_repository.h"

#include "features/app_info/domain/app_info_repository.h"
#include "features/system_info/domain/system_info_repository.h"

namespace features::launcher_app {

using features::app_info::AppInfoRepository;
using features::system_info::SystemInfoRepository;

// Constructor and destructor are defined here because the unique_ptr members need the complete
// repository types, which the header only declares.
LauncherAppRepository::LauncherAppRepository() = default;
LauncherAppRepository::~LauncherAppRepository() = default;

SystemInfoRepository* LauncherAppRepository::systemInfoRepository() {
    if (!_systemInfoRepository)
        _systemInfoRepository = std::make_unique<SystemInfoRepository>();
    return _systemInfoRepository.get();
}

AppInfoRepository* LauncherAppRepository::appInfoRepository() {
    if (!_appInfoRepository)
        _appInfoRepository = std::make_unique<AppInfoRepository>();
    return _appInfoRepository.get();
}

} // namespace features::launcher_app

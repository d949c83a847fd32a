#pragma once

namespace features::app_info {

// Registry, login and the update pass, one after the other.
struct LoadAppInfoEvent {};
// Only the login.
struct LoadServerAppInfoEvent {};
// Only the registry.
struct LoadRegistryAppInfoEvent {};
// The update pass over what is known.
struct UpdateAppInfoEvent {};

} // namespace features::app_info

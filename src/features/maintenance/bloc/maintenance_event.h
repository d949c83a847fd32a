#pragma once

class NetworkController;

namespace features::maintenance {

// Fetch the notices again with this controller.
struct MaintenanceLoadEvent {
    NetworkController* networkController;
};

} // namespace features::maintenance

#pragma once

namespace network {
class NetworkController;
}

namespace features::maintenance {

// Fetch the notices again with this controller.
struct MaintenanceLoadEvent {
    network::NetworkController* networkController;
};

} // namespace features::maintenance

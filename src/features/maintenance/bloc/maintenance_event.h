#pragma once

class NetworkController;

// Fetch the notices again with this controller.
struct MaintenanceLoadEvent {
    NetworkController* networkController;
};

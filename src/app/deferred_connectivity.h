#pragma once

#include "platform/connectivity.h"

#include <memory>

// The connectivity monitor, started only once the window's first frame is on screen: loading the
// system's network-information backend is the costliest part of creating the network
// controller, and nothing asks about the connection before the loading screen's first step.
// Until then the controller keeps its optimistic default, and a check waits for the start.
class DeferredConnectivity : public platform::Connectivity {
    Q_OBJECT
public:
    DeferredConnectivity();
    ~DeferredConnectivity() override;

    QCoro::Task<platform::ConnectionKind> checkConnectivity() override;

Q_SIGNALS:
    void started();

private:
    void start();

    std::unique_ptr<platform::Connectivity> _monitor;
};

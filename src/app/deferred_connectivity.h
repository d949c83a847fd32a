#pragma once

#include "platform/connectivity.h"

#include <coroutine>
#include <memory>
#include <vector>

namespace app {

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
    // Resumes the checks waiting for the start, at once rather than from the event loop: a
    // resumption queued behind the launcher's end would be dropped with this object, leaving
    // those coroutines suspended (and allocated) for good.
    void resumeWaiting();

    std::unique_ptr<platform::Connectivity> _monitor;
    std::vector<std::coroutine_handle<>> _waiting;
    bool _ending = false;
};

} // namespace app

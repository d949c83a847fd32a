#include "app/deferred_connectivity.h"

#include "core/base/launcher_exception.h"
#include "core/ui/window_control.h"

#include <QPointer>

#include <utility>

namespace app {

DeferredConnectivity::DeferredConnectivity() {
    // The callback may outlive this object; the guarded pointer is then null and nothing starts.
    QPointer<DeferredConnectivity> self(this);
    core::WindowControl::whenFirstFrameShown([self]() {
        if (self)
            self->start();
    });
}

DeferredConnectivity::~DeferredConnectivity() {
    // Checks still waiting end now, with an error: nothing of their owner is touched any more.
    _ending = true;
    resumeWaiting();
}

void DeferredConnectivity::start() {
    if (_monitor)
        return;
    // Set before the waiting checks resume, since each tests it on waking.
    _monitor = platform::createConnectivity();
    connect(_monitor.get(), &platform::Connectivity::connectivityChanged, this,
            &platform::Connectivity::connectivityChanged);
    Q_EMIT started();
    resumeWaiting();
}

void DeferredConnectivity::resumeWaiting() {
    // Emptying the list first means no handle can be resumed twice.
    for (std::coroutine_handle<> waiting : std::exchange(_waiting, {}))
        waiting.resume();
}

namespace {
// Suspends a check until the monitor starts or the launcher ends.
struct UntilStarted {
    std::vector<std::coroutine_handle<>>& waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> check) { waiting.push_back(check); }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<platform::ConnectionKind> DeferredConnectivity::checkConnectivity() {
    if (!_monitor && !_ending)
        co_await UntilStarted{_waiting};
    // When the destructor resumes a check, the members read here still exist.
    if (_ending || !_monitor)
        throw core::LauncherException(QStringLiteral("the launcher ended before the connection was checked"));
    co_return co_await _monitor->checkConnectivity();
}

} // namespace app

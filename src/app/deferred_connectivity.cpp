#include "app/deferred_connectivity.h"

#include "core/ui/window_control.h"

#include <QCoroSignal>
#include <QPointer>

DeferredConnectivity::DeferredConnectivity() {
    QPointer<DeferredConnectivity> self(this);
    core::WindowControl::whenFirstFrameShown([self]() {
        if (self)
            self->start();
    });
}

DeferredConnectivity::~DeferredConnectivity() = default;

void DeferredConnectivity::start() {
    if (_monitor)
        return;
    _monitor = platform::createConnectivity();
    connect(_monitor.get(), &platform::Connectivity::connectivityChanged, this,
            &platform::Connectivity::connectivityChanged);
    Q_EMIT started();
}

QCoro::Task<platform::ConnectionKind> DeferredConnectivity::checkConnectivity() {
    if (!_monitor)
        co_await qCoro(this, &DeferredConnectivity::started);
    co_return co_await _monitor->checkConnectivity();
}

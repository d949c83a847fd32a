#include "app/deferred_connectivity.h"

#include "core/launcher_exception.h"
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

DeferredConnectivity::~DeferredConnectivity() {
    // A check still waiting for the start would otherwise never be resumed: its coroutines, and
    // whoever awaits them, would stay suspended and allocated for good. It ends now, with an error.
    if (!_monitor)
        Q_EMIT started();
}

void DeferredConnectivity::start() {
    if (_monitor)
        return;
    _monitor = platform::createConnectivity();
    connect(_monitor.get(), &platform::Connectivity::connectivityChanged, this,
            &platform::Connectivity::connectivityChanged);
    Q_EMIT started();
}

QCoro::Task<platform::ConnectionKind> DeferredConnectivity::checkConnectivity() {
    if (!_monitor) {
        co_await qCoro(this, &DeferredConnectivity::started);
        if (!_monitor)
            throw core::LauncherException(QStringLiteral("the connectivity monitor ended before it started"));
    }
    co_return co_await _monitor->checkConnectivity();
}

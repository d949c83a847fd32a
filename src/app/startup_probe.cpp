#include "app/startup_probe.h"

#include "core/base/log.h"
#include "core/ui/navigator.h"
#include "core/ui/window_control.h"
#include "platform/resident_memory.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace app {

namespace {
constexpr int kProbeIntervalMs = 2;
} // namespace

void StartupProbe::installFromEnvironment(std::function<core::Navigator*()> routes) {
    if (qEnvironmentVariableIsSet("ZENTHRA_LAUNCHER_FATAL_AFTER_SHOW")) {
        core::WindowControl::whenFirstFrameShown(
            []() { qFatal("ended as ZENTHRA_LAUNCHER_FATAL_AFTER_SHOW asks, once the window was shown"); });
    }
    const bool untilHome = qEnvironmentVariableIsSet("ZENTHRA_LAUNCHER_EXIT_ON_HOME");
    if (!untilHome && !qEnvironmentVariableIsSet("ZENTHRA_LAUNCHER_EXIT_AFTER_SHOW"))
        return;
    // Lives until the process ends, as the benchmark run does.
    new StartupProbe(std::move(routes), untilHome);
}

StartupProbe::StartupProbe(std::function<core::Navigator*()> routes, bool untilHome)
    : QObject(QCoreApplication::instance()), _findRoutes(std::move(routes)), _untilHome(untilHome) {
    _clock.start();
    core::WindowControl::whenFirstFrameShown([this]() { onFirstFrame(); });
    if (!_untilHome)
        return;
    core::addLogListener([this](const QString& line) { onLogLine(line); });
    _probe.setTimerType(Qt::PreciseTimer);
    _probe.setInterval(kProbeIntervalMs);
    connect(&_probe, &QTimer::timeout, this, &StartupProbe::onTick);
    auto* dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &StartupProbe::onBlock);
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &StartupProbe::onAwake);
}

void StartupProbe::onBlock() {
    checkIdle();
    _blockedSince = now();
}

// Idle time is waiting, booked to what was being waited for; a transition outweighs a request.
void StartupProbe::onAwake() {
    if (_blockedSince < 0)
        return;
    const double idle = now() - _blockedSince;
    _blockedSince = -1;
    if (!_leaving.isEmpty())
        _transitionMs += idle;
    else if (_inFlight > 0)
        _serviceMs += idle;
}

void StartupProbe::onFirstFrame() {
    core::logLine(QStringLiteral("window shown rss_kb=") + QString::number(platform::residentKb()));
    if (!_untilHome) {
        QCoreApplication::exit(0);
        return;
    }
    // Routes replaced before the first frame had no transition time: watching starts here.
    _routes = _findRoutes();
    if (_routes) {
        connect(_routes, &core::Navigator::routesChanged, this, &StartupProbe::onRoutesChanged);
        onRoutesChanged();
    }
    _probe.start();
}

// A route that has left the stack but is still a child of the navigator is kept for its
// transition; it ends when the route is destroyed.
void StartupProbe::onRoutesChanged() {
    if (!_routes)
        return;
    const QList<core::Route*> stack = _routes->routes();
    for (core::Route* route : _routes->findChildren<core::Route*>(Qt::FindDirectChildrenOnly)) {
        // A route replaced without a transition time is gone at once as far as the user sees.
        if (stack.contains(route) || _leaving.contains(route) || route->transitionMs() <= 0)
            continue;
        _leaving.insert(route);
        connect(route, &QObject::destroyed, this, [this](QObject* gone) { _leaving.remove(gone); });
    }
}

void StartupProbe::onLogLine(const QString& line) {
    if (line.startsWith(QStringLiteral("req : "))) {
        ++_inFlight;
    } else if (_inFlight > 0 && (line.startsWith(QStringLiteral("res : ")) ||
                                 line.startsWith(QStringLiteral("failed to request")))) {
        --_inFlight;
    }
}

void StartupProbe::onTick() {
    const double now = this->now();
    if (_lastTick >= 0 && now - _lastTick - kProbeIntervalMs > _longestStall) {
        _longestStall = now - _lastTick - kProbeIntervalMs;
        _stallAt = _routes && _routes->top() ? _routes->top()->name() : QString();
    }
    _lastTick = now;
}

void StartupProbe::checkIdle() {
    if (_reported || !_probe.isActive() || !_routes || !_routes->top())
        return;
    if (_routes->top()->name() != QStringLiteral("/home") || !_leaving.isEmpty() || _inFlight > 0)
        return;
    _reported = true;
    onTick();
    core::logLine(QStringLiteral("home idle rss_kb=%1 transition_ms=%2 service_ms=%3 stall_ms=%4 stall_at=%5")
                      .arg(platform::residentKb())
                      .arg(_transitionMs, 0, 'f', 1)
                      .arg(_serviceMs, 0, 'f', 1)
                      .arg(_longestStall, 0, 'f', 1)
                      .arg(_stallAt.isEmpty() ? QStringLiteral("-") : _stallAt));
    QCoreApplication::exit(0);
}

} // namespace app

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

namespace core {
class Navigator;
}

namespace app {

// The launcher's benchmark mode (bench/startup), switched on by the environment:
//   ZENTHRA_LAUNCHER_EXIT_AFTER_SHOW  "window shown rss_kb=N" once the first frame is on screen,
//                                     then exit;
//   ZENTHRA_LAUNCHER_EXIT_ON_HOME     the same line, then, once the home screen is shown and the
//                                     event loop idle, "home idle rss_kb=N transition_ms=T
//                                     service_ms=S stall_ms=G stall_at=ROUTE" and exit.
//   ZENTHRA_LAUNCHER_FATAL_AFTER_SHOW  a qFatal once the first frame is on screen: what a crash
//                                     leaves behind (the dump on Windows) is tested on the real
//                                     launcher.
// The split of the time to the idle home screen: T is the time the UI thread sat idle while an
// outgoing route was kept for its transition, S the time it sat idle while a request to the
// launcher service was unanswered (and no transition ran); the rest, the time it was busy, is
// the launcher's own work. G is the longest a 2 ms timer waited beyond its interval after the
// first frame: how long the UI thread was busy in one go.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    // Installs the probe the environment asks for, if any, before anything else waits for the
    // first frame; `routes` gives the navigator of the named routes once it exists.
    static void installFromEnvironment(std::function<core::Navigator*()> routes);

private:
    StartupProbe(std::function<core::Navigator*()> routes, bool untilHome);

    double now() const { return static_cast<double>(_clock.nsecsElapsed()) / 1e6; }
    void onBlock();
    void onAwake();
    void onFirstFrame();
    void onRoutesChanged();
    void onLogLine(const QString& line);
    void onTick();
    void checkIdle();

    std::function<core::Navigator*()> _findRoutes;
    QPointer<core::Navigator> _routes;
    bool _untilHome;
    bool _reported = false;
    QSet<QObject*> _leaving;
    int _inFlight = 0;

    QElapsedTimer _clock;
    double _blockedSince = -1;
    double _transitionMs = 0;
    double _serviceMs = 0;

    QTimer _probe;
    double _lastTick = -1;
    double _longestStall = 0;
    QString _stallAt;
};

} // namespace app

#pragma once

// Built with the ui layer although it sits under core/: the route table names every screen.

#include "core/ui/navigator.h"

#include <optional>

namespace features::launcher_app {
class LauncherAppRepository;
class LauncherAppBloc;
} // namespace features::launcher_app

namespace core {

// The table of named routes: "/" splash, "/loading" start-up sequence, "/home" home screen.
// It lives under core/ by the product's layout, yet builds every feature's screen, so it belongs
// to the UI layer and its .cpp includes the features' views.
class AppRouter {
public:
    AppRouter(features::launcher_app::LauncherAppRepository* launcherAppRepository,
              features::launcher_app::LauncherAppBloc* launcherAppBloc)
        : launcherAppRepository(launcherAppRepository), launcherAppBloc(launcherAppBloc) {}

    // Names are compared exactly; any other name yields no route.
    std::optional<core::RouteDefinition> onGenerateRoute(const QString& name) const;

    features::launcher_app::LauncherAppRepository* const launcherAppRepository;
    features::launcher_app::LauncherAppBloc* const launcherAppBloc;

private:
    // The route scopes shared by "/loading" and "/home": the two repositories, then the two
    // shared state holders, around the screen.
    QWidget* withSharedScopes(QWidget* screen, QWidget* parent) const;
};

} // namespace core

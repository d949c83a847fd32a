#pragma once

#include "core/ui/navigator.h"

#include <optional>

class LauncherAppRepository;
class LauncherAppBloc;

// The table of named routes: "/" splash, "/loading" start-up sequence, "/home" home screen.
class AppRouter {
public:
    AppRouter(LauncherAppRepository* launcherAppRepository, LauncherAppBloc* launcherAppBloc)
        : launcherAppRepository(launcherAppRepository), launcherAppBloc(launcherAppBloc) {}

    // Names are compared exactly; any other name yields no route.
    std::optional<core::RouteDefinition> onGenerateRoute(const QString& name) const;

    LauncherAppRepository* const launcherAppRepository;
    LauncherAppBloc* const launcherAppBloc;

private:
    // The route scopes shared by "/loading" and "/home": the two repositories, then the two
    // shared state holders, around the screen.
    QWidget* withSharedScopes(QWidget* screen, QWidget* parent) const;
};

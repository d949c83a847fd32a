/*
 * Maps route names to builders that create a screen, put it in a host widget, attach the scopes it
 * can draw on and only then build it. The splash route is offered the system info state holder
 * alone, while loading and home share one set of scopes. Nothing is created until a builder runs,
 * and each run makes a new screen and host.
 */
#include "core/router/app_router.h"

#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/home/view/home_page.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/loading/view/loading_page.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/splash/view/splash_page.h"
#include "features/system_info/bloc/system_info_bloc.h"
#include "features/system_info/domain/system_info_repository.h"

#include <QGridLayout>

namespace core {

using features::app_info::AppInfoRepository;
using features::home::HomePage;
using features::loading::LoadingPage;
using features::splash::SplashPage;
using features::system_info::SystemInfoRepository;

namespace {

// A screen wrapped in a widget that carries the route's scopes, so the scopes sit above the
// screen and its state holders in the widget tree.
QWidget* scopeHost(QWidget* screen, QWidget* parent) {
    // The host belongs to the given parent and the screen to the host, so deleting the host
    // deletes the screen with it.
    auto* host = new QWidget(parent);
    auto* layout = new QGridLayout(host);
    // A layout's default margins would leave a border around the screen.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen, 0, 0);
    screen->setParent(host);
    return host;
}

} // namespace

// Every screen lies on a full-window opaque picture, so each route is marked opaque: the screen it
// replaces, kept beneath for the transition, is never drawn again.
std::optional<core::RouteDefinition> AppRouter::onGenerateRoute(const QString& name) const {
    if (name == QStringLiteral("/")) {
        // The builder captures this, as the two below do, so the router must still exist when a
        // returned route is built.
        return core::RouteDefinition{[this](QWidget* parent) {
                                         auto* screen = new SplashPage;
                                         auto* host = scopeHost(screen, parent);
                                         (new core::Scope(host))->offer(launcherAppBloc->systemInfoBloc());
                                         // Comes last because the screen is created without a
                                         // parent: only now is it under the host with the scope in
                                         // place for lookups made while building.
                                         screen->build();
                                         return host;
                                     },
                                     0, true};
    }
    if (name == QStringLiteral("/loading")) {
        return core::RouteDefinition{[this](QWidget* parent) {
                                         auto* screen = new LoadingPage;
                                         auto* host = withSharedScopes(screen, parent);
                                         screen->build();
                                         return host;
                                     },
                                     300, true};
    }
    if (name == QStringLiteral("/home")) {
        return core::RouteDefinition{[this](QWidget* parent) {
                                         auto* screen = new HomePage;
                                         // The screen returns from here already inside its host
                                         // and scopes, so build can follow at once.
                                         auto* host = withSharedScopes(screen, parent);
                                         screen->build();
                                         return host;
                                     },
                                     300, true};
    }
    return std::nullopt;
}

QWidget* AppRouter::withSharedScopes(QWidget* screen, QWidget* parent) const {
    QWidget* host = scopeHost(screen, parent);
    // The lazy providers capture this copy rather than the router, so they rely only on the
    // repository object living until they are called.
    auto* repositories = launcherAppRepository;
    (new core::Scope(host))
        ->offerLazy<AppInfoRepository>([repositories]() { return repositories->appInfoRepository(); })
        .offerLazy<SystemInfoRepository>([repositories]() { return repositories->systemInfoRepository(); });
    (new core::Scope(host))->offer(launcherAppBloc->maintenanceBloc()).offer(launcherAppBloc->appInfoBloc());
    return host;
}

} // namespace core

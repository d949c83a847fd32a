/*
 * Fills a widget with one navigator, prepares it and opens the first route in it.
 */
#include "features/launcher_app/view/launcher_app_view.h"

#include "core/router/app_router.h"
#include "core/ui/navigator.h"
#include "core/ui/text_style.h"
#include "golbal_variable.h"

#include <QGridLayout>

namespace features::launcher_app {

LauncherAppView::LauncherAppView(const core::AppRouter* router, QWidget* parent)
    : QWidget(parent), _router(router), _navigator(new core::Navigator(this)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator, 0, 0);
    _navigator->setFont(core::screensFont(_navigator->font()));
    app::GlobalVariable::navigatorState.bind(_navigator);
    // Must be set before the first pushNamed, which relies on it to turn a name into a page. The
    // lambda keeps the router's pointer, so the router must outlive the navigator.
    _navigator->setRouteFactory([router](const QString& name) { return router->onGenerateRoute(name); });
    _navigator->pushNamed(QStringLiteral("/"));
}

} // namespace features::launcher_app

#include "features/launcher_app/view/launcher_app_page.h"

#include "core/ui/navigator.h"
#include "features/launcher_app/view/launcher_app_view.h"
#include "features/launcher_app/widget/sidebar_widget.h"

#include <QGridLayout>

namespace features::launcher_app {

LauncherAppPage::LauncherAppPage(const core::AppRouter* router, QWidget* parent)
    : QWidget(parent), _navigator(new core::Navigator(this)) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator, 0, 0);

    // The frame's page: the screens, with the overlay stacked above them in the same cell.
    // The frame joins the navigator before its content is built, so the screens' scope lookups
    // already reach the root scopes.
    auto* frame = new QWidget;
    _navigator->push(frame, QStringLiteral("frame"));
    auto* stack = new QGridLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    _view = new LauncherAppView(router, frame);
    _sidebar = new SidebarWidget(frame);
    stack->addWidget(_view, 0, 0);
    stack->addWidget(_sidebar, 0, 0);
    _sidebar->raise();
    _sidebar->build();
}

} // namespace features::launcher_app

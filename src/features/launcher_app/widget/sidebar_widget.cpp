/*
 * Fills an overlay with the title area at the top and empty space below, and cuts the widget's
 * mask down to that title area. build() must run after the widget has its parent, because its
 * lookups start from this widget.
 */
#include "features/launcher_app/widget/sidebar_widget.h"

#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/widget/right_side.h"
#include "features/maintenance/bloc/maintenance_bloc.h"
#include "features/system_info/domain/system_info_repository.h"

#include <QVBoxLayout>

namespace features::launcher_app {

using features::system_info::SystemInfoRepository;

SidebarWidget::SidebarWidget(QWidget* parent) : QWidget(parent) {}

void SidebarWidget::build() {
    auto* repository = core::Scope::lookup<LauncherAppRepository>(this);
    auto* bloc = core::Scope::lookup<LauncherAppBloc>(this);
    (new core::Scope(this))->offerLazy<SystemInfoRepository>([repository]() {
        return repository->systemInfoRepository();
    });
    (new core::Scope(this))->offer(bloc->maintenanceBloc()).offer(bloc->appInfoBloc());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _rightSide = new RightSide;
    column->addWidget(_rightSide);
    column->addStretch(1);
}

void SidebarWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Before build() there is no title area to measure. With a system title bar of 31, the mask is
    // 29 + 31 = 60 high across the full width.
    if (_rightSide)
        setMask(QRegion(0, 0, width(), _rightSide->titleAreaHeight()));
}

} // namespace features::launcher_app

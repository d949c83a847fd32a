#include "features/home/view/home_page.h"

#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "features/home/bloc/home_bloc.h"
#include "features/home/widget/button_widget.h"
#include "features/home/widget/progress_widget.h"
#include "features/install/bloc/install_bloc.h"
#include "features/launcher_app/widget/license_widget.h"
#include "features/launcher_app/widget/version_widget.h"
#include "features/maintenance/view/maintenance_view.h"

#include <QGridLayout>

namespace features::home {

using features::install::InstallBloc;
using features::install::InstallState;
using features::launcher_app::LicenseWidget;
using features::launcher_app::VersionWidget;
using features::maintenance::MaintenancePage;

ButtonView::ButtonView(QWidget* parent) : QWidget(parent) {}

void ButtonView::build() {
    auto* bloc = core::Scope::lookup<InstallBloc>(this);
    _widget = new ButtonWidget(bloc->state(), this);
    _widget->setGeometry(rect());
    _widget->show();
    // Changed in place, never replaced: a press on the old button must still count.
    bloc->listen(this, [this](const InstallState& state) { _widget->setState(state); });
}

void ButtonView::resizeEvent(QResizeEvent*) {
    if (_widget)
        _widget->setGeometry(rect());
}

HomeView::HomeView(QWidget* parent)
    : QWidget(parent),
      _background(new core::PictureLayer(QStringLiteral(":/assets/images/Launcher_Home_BG.png"),
                                         Qt::AlignLeft | Qt::AlignTop, this)),
      _version(new VersionWidget(this)), _buttonView(new ButtonView(this)),
      _maintenance(new MaintenancePage(this)), _progress(new ProgressWidget(this)),
      _license(new LicenseWidget(this)) {}

void HomeView::build() {
    _version->build();
    _buttonView->build();
    _maintenance->build();
    _progress->build();
    // Tab follows the eye: after the title bar's buttons, the main button, then the licence
    // link (the button is made after the link, which would put it last).
    QWidget::setTabOrder(_buttonView->buttonWidget()->button(), _license->link());
}

void HomeView::resizeEvent(QResizeEvent*) {
    _background->setGeometry(rect());
    _version->setGeometry(QRect(QPoint(0, 0), _version->sizeHint()));
    _buttonView->setGeometry(rect());
    _maintenance->setGeometry(rect());
    const QSize bar = _progress->sizeHint();
    _progress->setGeometry(0, height() - bar.height(), bar.width(), bar.height());
    // Only the link's own area takes clicks, so the licence block sits in the corner.
    const QSize link = _license->sizeHint();
    _license->setGeometry(width() - link.width(), height() - link.height(), link.width(), link.height());
}

void HomePage::build() {
    auto* self = this;
    (new core::Scope(this))
        ->create<HomeBloc>([]() { return std::make_unique<HomeBloc>(); })
        .create<InstallBloc>([self]() { return std::make_unique<InstallBloc>(self); });
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new HomeView;
    layout->addWidget(_view, 0, 0);
    _view->build();
}

} // namespace features::home

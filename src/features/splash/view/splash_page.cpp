/*
 * Builds the start screen. build() puts a SplashBloc into a scope on the page, looks it up again
 * and then fills the page with one SplashView. The view adds its layers to a single grid cell from
 * back to front, so a later addWidget() call is drawn over the earlier ones.
 */
#include "features/splash/view/splash_page.h"

#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "features/launcher_app/widget/version_widget.h"
#include "features/splash/bloc/splash_bloc.h"

#include <QGridLayout>

namespace features::splash {

using features::launcher_app::VersionWidget;

SplashView::SplashView(QWidget* parent) : QWidget(parent) {
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(
        new core::PictureLayer(QStringLiteral(":/assets/images/Launcher_Splash_BG.png"), Qt::AlignCenter), 0,
        0);
    stack->addWidget(new core::PictureLayer(QStringLiteral(":/assets/images/Logo.png"), Qt::AlignCenter), 0,
                     0);
    stack->addWidget(new VersionWidget, 0, 0, Qt::AlignLeft | Qt::AlignTop);
}

void SplashPage::build() {
    auto* self = this;
    (new core::Scope(this))->create<SplashBloc>([self]() { return std::make_unique<SplashBloc>(self); });
    // The scope above must exist before this lookup; _bloc is a plain pointer and does not own the
    // object.
    _bloc = core::Scope::lookup<SplashBloc>(this);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SplashView, 0, 0);
}

} // namespace features::splash

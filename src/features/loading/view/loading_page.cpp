/*
 * Builds the loading screen: the page creates its LoadingBloc in a scope of its own, then fills
 * itself with a view of three stacked pictures. The view gets nothing from the bloc, so progress
 * does not change what is drawn.
 */
#include "features/loading/view/loading_page.h"

#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "features/loading/bloc/loading_bloc.h"

#include <QGridLayout>

namespace features::loading {

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // All three pictures share cell 0,0 and later siblings paint over earlier ones, so the
    // background goes in first.
    stack->addWidget(
        new core::PictureLayer(QStringLiteral(":/assets/images/Launcher_Loading_BG.png"), Qt::AlignCenter), 0,
        0);
    stack->addWidget(new core::PictureLayer(QStringLiteral(":/assets/images/Logo.png"), Qt::AlignCenter), 0,
                     0);
    stack->addWidget(new core::PictureLayer(QStringLiteral(":/assets/images/Launcher_Loading_Text.png"),
                                            Qt::AlignBottom | Qt::AlignHCenter),
                     0, 0);
}

void LoadingPage::build() {
    auto* self = this;
    (new core::Scope(this))->create<LoadingBloc>([self]() { return std::make_unique<LoadingBloc>(self); });
    // Works only after the create call above.
    _bloc = core::Scope::lookup<LoadingBloc>(this);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LoadingView, 0, 0);
}

} // namespace features::loading

#include "features/home/widget/progress_widget.h"

#include "core/ui/scope.h"
#include "features/install/bloc/install_bloc.h"

ProgressWidget::ProgressWidget(QWidget* parent)
    : core::PictureBar(QStringLiteral(":/assets/images/Progress_Bar_BG.png"),
                       QStringLiteral(":/assets/images/Progress_Bar.png"), QSize(1280, 8), parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressWidget::build() {
    auto* bloc = core::Scope::lookup<InstallBloc>(this);
    setRatio(::ratio(bloc->state()));
    bloc->listen(this, [this](const InstallState& state) { setRatio(::ratio(state)); });
}

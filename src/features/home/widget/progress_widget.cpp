#include "features/home/widget/progress_widget.h"

#include "core/ui/bar_fill.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "features/install/bloc/install_bloc.h"

#include <QGuiApplication>
#include <QPainter>

ProgressWidget::ProgressWidget(QWidget* parent)
    : QWidget(parent), _empty(core::Pictures::get(QStringLiteral(":/assets/images/Progress_Bar_BG.png"),
                                                  qApp->devicePixelRatio())),
      _filled(
          core::Pictures::get(QStringLiteral(":/assets/images/Progress_Bar.png"), qApp->devicePixelRatio())) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressWidget::build() {
    auto* bloc = core::Scope::lookup<InstallBloc>(this);
    _ratio = ::ratio(bloc->state());
    bloc->listen(this, [this](const InstallState& state) {
        _ratio = ::ratio(state);
        update();
    });
}

QSize ProgressWidget::sizeHint() const {
    return _empty.isNull() ? QSize(1280, 8) : _empty.deviceIndependentSize().toSize();
}

QRect ProgressWidget::filledRect() const {
    // A box wider than the picture would push the picture off to the right: never past full.
    const QSize size = _filled.isNull() ? sizeHint() : _filled.deviceIndependentSize().toSize();
    return QRect(0, 0, core::filledWidth(_ratio, size.width()), size.height());
}

void ProgressWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(QRect(QPoint(0, 0), sizeHint()), _empty);
    const QRect box = filledRect();
    if (box.isEmpty())
        return;
    painter.setClipRect(box);
    painter.drawPixmap(QRect(QPoint(0, 0), _filled.deviceIndependentSize().toSize()), _filled);
}

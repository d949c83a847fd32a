#include "features/launcher_app/widget/right_side.h"

#include "core/ui/window_control.h"
#include "features/launcher_app/widget/drag_strip.h"
#include "features/launcher_app/widget/window_buttons.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RightSide::RightSide(QWidget* parent) : QWidget(parent), _buttons(new WindowButtons) {
    const int titleBar = core::WindowControl::titleBarHeight();
    _height = 29 + titleBar;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new DragStrip;
    top->setFixedHeight(29);
    column->addWidget(top);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* strip = new DragStrip;
    strip->setFixedHeight(titleBar);
    row->addWidget(strip, 1);
    row->addWidget(_buttons, 0, Qt::AlignVCenter);
    column->addLayout(row);
    setFixedHeight(_height);
}

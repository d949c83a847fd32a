#include "features/launcher_app/widget/right_side.h"

#include "core/ui/window_control.h"
#include "features/launcher_app/widget/drag_strip.h"
#include "features/launcher_app/widget/window_buttons.h"

#include <cmath>

namespace features::launcher_app {

RightSide::RightSide(QWidget* parent)
    : QWidget(parent), _buttons(new WindowButtons(this)), _top(new DragStrip(this)),
      _row(new DragStrip(this)), _titleBar(core::WindowControl::titleBarHeight()) {
    _height = kTopStrip + _titleBar;
    // Above the lower strip, so the buttons take their own clicks.
    _buttons->raise();
    setFixedHeight(_height);
}

// Placed by hand rather than by a layout: the buttons' pictures may be taller than the system's
// title bar, and a layout would then squeeze the row into the top strip and leave the last
// lines of the title area without a drag strip. The lower strip spans the whole row beneath
// the buttons, and the buttons are centred on the row.
void RightSide::resizeEvent(QResizeEvent*) {
    _top->setGeometry(0, 0, width(), kTopStrip);
    _row->setGeometry(0, kTopStrip, width(), _titleBar);
    const QSize buttons = _buttons->sizeHint();
    // Rounded down, so a picture taller than the row reaches up into the top strip rather than
    // being cut off at the window's title area.
    const int top = kTopStrip + static_cast<int>(std::floor((_titleBar - buttons.height()) / 2.0));
    _buttons->setGeometry(width() - buttons.width(), top, buttons.width(), buttons.height());
}

} // namespace features::launcher_app

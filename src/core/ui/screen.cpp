/*
 * Fills the screen's whole rectangle with one opaque dark blue.
 */
#include "core/ui/screen.h"

#include <QPainter>

namespace core {

void Screen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x0B, 0x10, 0x1E));
}

} // namespace core

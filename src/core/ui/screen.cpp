#include "core/ui/screen.h"

#include <QPainter>

namespace core {

void Screen::setBackground(const QString& path) {
    _background = QPixmap(path);
    update();
}

void Screen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x0B, 0x10, 0x1E));
    if (!_background.isNull())
        painter.drawPixmap(rect(), _background);
}

} // namespace core

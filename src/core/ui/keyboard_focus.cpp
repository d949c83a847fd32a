/*
 * Decides when the focus mark shows, draws it, and presses buttons for Enter; nothing is kept
 * between calls.
 */
#include "core/ui/keyboard_focus.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

namespace core {

bool showsKeyboardFocus(const QWidget* widget) {
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusMark(QPainter& painter, const QRectF& area, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusMarkColor, 2.0));
    // The pen is centred on its path, so moving in by half its width keeps the line inside `area`.
    painter.drawRoundedRect(area.adjusted(1.0, 1.0, -1.0, -1.0), radius, radius);
    painter.restore();
}

bool pressOnEnter(QAbstractButton* button, QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier, so that one is ignored.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || event->isAutoRepeat())
        return false;
    button->animateClick();
    event->accept();
    return true;
}

} // namespace core

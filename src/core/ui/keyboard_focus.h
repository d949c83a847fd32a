#pragma once

#include <QColor>
#include <QRectF>

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QWidget;

namespace core {

// Every control a player can reach by Tab shows where the keyboard is, and every one is pressed
// by Enter, Return and Space alike: the launcher's pictures draw none of the system style's
// focus frames, and only push buttons in a dialog take Enter by themselves.

// The mark's colour: the launcher's accent green, seen on the dark pictures and the light ones.
inline const QColor focusMarkColor{0x72, 0xE1, 0x28};

// Whether `widget` shows the focus mark: it has the keyboard focus and the focus last moved by
// keyboard in its window (Tab, or code after a key); after a click there is no mark, as in the
// system's own styles.
bool showsKeyboardFocus(const QWidget* widget);

// The mark: a two-pixel line in focusMarkColor just inside `area`, corners rounded by `radius`.
void drawFocusMark(QPainter& painter, const QRectF& area, qreal radius);

// Presses `button` (as Space does: the press shown, then clicked) for Enter or Return without
// modifiers; tells whether the key was taken.
bool pressOnEnter(QAbstractButton* button, QKeyEvent* event);

} // namespace core

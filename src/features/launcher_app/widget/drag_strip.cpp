/*
 * Hands a left press over to the system's window move, and a left double click to maximise or
 * restore, both through core::WindowControl.
 */
#include "features/launcher_app/widget/drag_strip.h"

#include "core/ui/window_control.h"

#include <QMouseEvent>

namespace features::launcher_app {

DragStrip::DragStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoMousePropagation);
}

void DragStrip::mousePressEvent(QMouseEvent* event) {
    // Accepted whichever button it is; the others simply do nothing.
    event->accept();
    if (event->button() == Qt::LeftButton)
        core::WindowControl::startMove();
}

void DragStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        core::WindowControl::maximizeOrRestore();
}

} // namespace features::launcher_app

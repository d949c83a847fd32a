#pragma once

#include <QAccessible>

class QWidget;

namespace core {

// Gives a plain widget a role in what screen readers read. Qt reads a plain QWidget as a
// nameless pane (AT-SPI's "filler"): a screen reader then says nothing when the launcher's window
// comes up or a dialog opens. Set before the widget is first read (in its constructor): the
// accessibility layer keeps what it made for a widget.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace core

#pragma once

#include <QWidget>

namespace features::launcher_app {

// A part of the title area that moves the window when dragged and asks to maximise or restore
// it on a double click.
class DragStrip : public QWidget {
    Q_OBJECT
public:
    explicit DragStrip(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace features::launcher_app

#pragma once

#include <QWidget>

namespace features::launcher_app {

class DragStrip;
class WindowButtons;

// The title area: a 29-high drag strip, then a row as high as the system's title bar with a
// drag strip and the window buttons at its right end.
class RightSide : public QWidget {
    Q_OBJECT
public:
    explicit RightSide(QWidget* parent = nullptr);

    WindowButtons* windowButtons() const { return _buttons; }
    int titleAreaHeight() const { return _height; }

    static constexpr int kTopStrip = 29;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    WindowButtons* _buttons;
    DragStrip* _top;
    DragStrip* _row;
    int _titleBar;
    int _height;
};

} // namespace features::launcher_app

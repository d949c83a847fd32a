#pragma once

#include <QSize>

#include <functional>

class QWidget;

namespace core {

// The launcher window's frame control: the launcher draws its own title bar, so sizing,
// showing, moving and the system commands all pass through here.
class WindowControl {
public:
    // Registers the action run once the root is handed over. The window stays hidden until the
    // action shows it, and then appears only with its first frame drawn.
    static void setWindowReadyAction(std::function<void()> action);
    // Hands the root widget over: frameless; the ready action runs on the event loop's next turn.
    static void attach(QWidget* root);
    static QWidget* window();
    // Runs `callback` once, as soon as the shown window's first frame has been drawn; at once
    // when that has already happened.
    static void whenFirstFrameShown(std::function<void()> callback);

    static void setMinimumSize(QSize size);
    static void setMaximumSize(QSize size);
    static void setSize(QSize size);
    static void center();
    // Shows the window; the first time, held back (where the platform can) until its first
    // paint is complete.
    static void show();
    static void minimize();
    static void close();
    static void maximizeOrRestore();
    static void startMove();
    static int titleBarHeight();
};

} // namespace core

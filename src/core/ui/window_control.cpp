#include "core/ui/window_control.h"

#include "platform/platform_services.h"
#include "platform/window_cloak.h"
#include "platform/window_metrics.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace core {

namespace {
std::function<void()>& readyAction() {
    static std::function<void()> action;
    return action;
}
QPointer<QWidget>& root() {
    static QPointer<QWidget> widget;
    return widget;
}

// Watches the root's window for its first paint while shown: the frame reaches the screen when that
// paint's flush returns, so the callbacks run from the event loop right after it, ahead of the
// work already queued (at high priority), which is what may wait for the frame.
class FirstFrameWatch : public QObject {
public:
    using QObject::QObject;

    bool shown = false;
    // Whether the platform holds the shown window back until its first frame is drawn.
    bool cloaked = false;
    std::vector<std::function<void()>> callbacks;

    void uncloak() {
        if (cloaked && root())
            platform::setWindowCloaked(root()->winId(), false);
        cloaked = false;
    }

    // Any widget of the window counts: where opaque children cover the root, Qt sends the root
    // itself no paint event at all.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !shown && root() && root()->isVisible() &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == root()) {
            shown = true;
            qApp->removeEventFilter(this);
            QCoreApplication::postEvent(this, new QEvent(kFrameShown), Qt::HighEventPriority);
        }
        return false;
    }

    bool event(QEvent* event) override {
        if (event->type() != kFrameShown)
            return QObject::event(event);
        uncloak();
        for (auto& callback : std::exchange(callbacks, {}))
            callback();
        return true;
    }

private:
    static constexpr QEvent::Type kFrameShown = QEvent::User;
};

FirstFrameWatch& firstFrame() {
    static auto* watch = new FirstFrameWatch(qApp);
    return *watch;
}
} // namespace

void WindowControl::setWindowReadyAction(std::function<void()> action) {
    readyAction() = std::move(action);
}

void WindowControl::attach(QWidget* widget) {
    root() = widget;
    widget->setWindowFlag(Qt::FramelessWindowHint);
    firstFrame().shown = false;
    qApp->installEventFilter(&firstFrame());
    // The ready action sizes and shows the window at once; show() holds the window back until
    // its first paint is complete, so the user still sees it only with its first frame, and
    // that frame is drawn once instead of once offscreen and again on the screen.
    QTimer::singleShot(0, widget, []() {
        if (auto action = std::exchange(readyAction(), nullptr))
            action();
    });
}

QWidget* WindowControl::window() {
    return root();
}

void WindowControl::whenFirstFrameShown(std::function<void()> callback) {
    FirstFrameWatch& watch = firstFrame();
    if (watch.shown && watch.callbacks.empty())
        callback();
    else
        watch.callbacks.push_back(std::move(callback));
}

void WindowControl::setMinimumSize(QSize size) {
    if (root())
        root()->setMinimumSize(size);
}
void WindowControl::setMaximumSize(QSize size) {
    if (root())
        root()->setMaximumSize(size);
}
void WindowControl::setSize(QSize size) {
    if (root())
        root()->resize(size);
}
void WindowControl::center() {
    if (!root())
        return;
    QScreen* screen = root()->screen() ? root()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = root()->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    root()->move(frame.topLeft());
}
void WindowControl::show() {
    if (!root())
        return;
    FirstFrameWatch& watch = firstFrame();
    if (!watch.shown && !root()->isVisible()) {
        watch.cloaked = platform::setWindowCloaked(root()->winId(), true);
        if (watch.cloaked) {
            // Should the first paint never come, the window must not stay invisible.
            QTimer::singleShot(1000, &watch, [&watch]() { watch.uncloak(); });
        }
    }
    root()->show();
    platform::setPromptOwner(static_cast<quintptr>(root()->winId()));
}
void WindowControl::minimize() {
    if (root())
        root()->showMinimized();
}
void WindowControl::close() {
    if (root())
        root()->close();
}
void WindowControl::maximizeOrRestore() {
    if (!root())
        return;
    if (root()->isMaximized())
        root()->showNormal();
    else
        root()->showMaximized();
}
void WindowControl::startMove() {
    if (root() && root()->windowHandle())
        root()->windowHandle()->startSystemMove();
}
int WindowControl::titleBarHeight() {
    const int dpi = root() && root()->screen() ? qRound(root()->screen()->logicalDotsPerInch()) : 96;
    return platform::titleBarHeight(dpi);
}

} // namespace core

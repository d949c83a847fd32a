#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace core {

// What a route factory makes for a name: how to build the screen and how long the outgoing
// screen stays after being replaced. The screen is built inside its route (`parent`), so its
// scope lookups already reach everything above the navigator.
struct RouteDefinition {
    std::function<QWidget*(QWidget* parent)> build;
    int transitionMs = 0;
};

using RouteFactory = std::function<std::optional<RouteDefinition>(const QString& name)>;

// One entry of a navigator's stack: a widget covering the whole navigator. A modal route dims
// what lies beneath and swallows every click that misses its content.
class Route : public QWidget {
    Q_OBJECT
public:
    Route(QString name, bool modal, int transitionMs, QWidget* parent);
    void setPage(QWidget* page);
    ~Route() override;

    const QString& name() const { return _name; }
    QWidget* page() const { return _page; }
    bool isModal() const { return _modal; }
    int transitionMs() const { return _transitionMs; }

    // Modal routes own the keyboard while they are on top: focus moves into them, Tab and
    // Shift+Tab go round their own controls only, and a key meant for what lies beneath
    // (Space, Enter) never reaches it.
    void takeFocus();

Q_SIGNALS:
    // The route has left its navigator's stack (popped, or replaced and its transition over).
    void removed();

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class Navigator;
    // Controls that take focus by Tab, in focus-chain order.
    QList<QWidget*> focusableControls() const;
    bool isTopModal() const;

    QString _name;
    // Where the keyboard was when this modal route opened; it goes back there when it closes.
    QPointer<QWidget> _focusBefore;
    QWidget* _page = nullptr;
    bool _modal;
    int _transitionMs;
    bool _removedSent = false;
};

// A widget holding a stack of routes, topmost drawn last.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    void setRouteFactory(RouteFactory factory) { _factory = std::move(factory); }

    // Pushes the named route; false when the factory knows no such name.
    bool pushNamed(const QString& name);
    // Shows the named route at once; the current one stays beneath for its transition time.
    bool pushReplacementNamed(const QString& name);
    Route* push(QWidget* page, const QString& name = {}, int transitionMs = 0);
    // A dialog: centred over a dimmed backdrop that covers the whole navigator.
    Route* pushModal(QWidget* content);
    // Closes the top route.
    void pop();

    Route* top() const;
    const QList<Route*>& routes() const { return _stack; }
    // The screen of the top route: the "current position" of code that has none of its own.
    QWidget* currentContext() const;

    // The nearest navigator at or above `widget`, and the outermost one.
    static Navigator* of(const QWidget* widget);
    static Navigator* rootOf(const QWidget* widget);
    // Closes the dialog on top of the outermost navigator above `from`, where every dialog
    // opens; false when there is none (a screen on top is never closed this way).
    static bool closeTopDialog(const QWidget* from);

Q_SIGNALS:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Route* install(Route* route);
    // After a modal route left: the keyboard goes to the modal route now on top, or back to
    // where it was before `closed` opened.
    void restoreFocus(Route* closed);
    Route* pushDefinition(const QString& name, const RouteDefinition& definition);
    void retire(Route* route, int delayMs);

    RouteFactory _factory;
    QList<Route*> _stack;
};

} // namespace core

namespace core {

// Identifies one navigator for code that has no screen position of its own: the navigator
// registers itself under the key, and the key hands out its current position.
class NavigatorKey {
public:
    void bind(Navigator* navigator) { _navigator = navigator; }
    Navigator* navigator() const { return _navigator; }
    QWidget* currentContext() const { return _navigator ? _navigator->currentContext() : nullptr; }

private:
    QPointer<Navigator> _navigator;
};

} // namespace core

/*
 * Keeps a stack of full-size child widgets, the last entry shown on top, and decides which of them
 * gets the keyboard and mouse. Every push goes through install(), which appends and raises the
 * route; pop and replacement take a route off the stack first and then hand it to retire(), which
 * announces and deletes it. A modal route filters the application's events to pull focus back
 * while it is on top, and remembers the earlier focus widget so that restoreFocus() can return to
 * it after the pop.
 */
#include "core/ui/navigator.h"

#include "core/base/log.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace core {

Route::Route(QString name, bool modal, int transitionMs, QWidget* parent)
    : QWidget(parent), _name(std::move(name)), _modal(modal), _transitionMs(transitionMs) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (modal) {
        setAttribute(Qt::WA_NoMousePropagation);
        // A dialog without controls still holds the keyboard itself.
        setFocusPolicy(Qt::ClickFocus);
        // Filtering the application shows this route the events of every widget, which is how it
        // notices focus landing outside itself; Qt drops the filter when the route is destroyed.
        qApp->installEventFilter(this);
    }
}

bool Route::isTopModal() const {
    auto* navigator = qobject_cast<Navigator*>(parentWidget());
    return _modal && navigator && navigator->top() == this;
}

QList<QWidget*> Route::focusableControls() const {
    QList<QWidget*> controls;
    // The focus chain is a ring through the window, so the walk ends on coming back to this route;
    // isAncestorOf() leaves out the controls of other routes.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this))
            controls << w;
    }
    return controls;
}

void Route::takeFocus() {
    // The window's focus widget is known even while the window is inactive, when hasFocus() would
    // be false. Focus already inside the route stays where it is.
    QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused))
        return;
    const QList<QWidget*> controls = focusableControls();
    if (!controls.isEmpty())
        controls.first()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool Route::focusNextPrevChild(bool next) {
    if (!_modal)
        return QWidget::focusNextPrevChild(next);
    // Round the dialog's own controls; Tab never leaves it.
    const QList<QWidget*> controls = focusableControls();
    if (controls.isEmpty()) {
        setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    const qsizetype at = controls.indexOf(window()->focusWidget());
    const qsizetype count = controls.size();
    // Adding count - 1 steps back without going negative: of three controls, back from 0 gives (0
    // + 2) % 3 = 2, and forward from 2 gives 0. With focus outside the list, Tab starts at the
    // first and Shift+Tab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    controls[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Route::keyPressEvent(QKeyEvent* event) {
    // What the dialog's own controls leave is not passed on to what lies beneath.
    if (_modal)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// Focus that lands beneath the top modal route (set by code, or handed on by a hidden widget)
// is taken back at once.
bool Route::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && isTopModal()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != this && !isAncestorOf(widget) && widget->window() == window()) {
            QPointer<Route> self(this);
            // Queued so that focus does not move again inside the delivery of this event; by then
            // the dialog may have closed or been covered, hence the second check.
            QMetaObject::invokeMethod(
                this,
                [self]() {
                    if (self && self->isTopModal())
                        self->takeFocus();
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Route::setPage(QWidget* page) {
    _page = page;
    auto* grid = static_cast<QGridLayout*>(layout());
    // Centred, a dialog keeps its own size; without alignment a screen fills the route.
    if (_modal)
        grid->addWidget(page, 0, 0, Qt::AlignCenter);
    else
        grid->addWidget(page, 0, 0);
}

Route::~Route() {
    // Covers a route destroyed without retire(), for instance along with its parent; the flag
    // keeps the signal to one.
    if (!_removedSent) {
        _removedSent = true;
        Q_EMIT removed();
    }
}

void Route::paintEvent(QPaintEvent*) {
    if (!_modal)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
}

// A modal backdrop takes every click that misses its content, so nothing beneath reacts and
// the dialog does not close.
void Route::mousePressEvent(QMouseEvent* event) {
    if (_modal)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}
void Route::mouseReleaseEvent(QMouseEvent* event) {
    if (_modal)
        event->accept();
    else
        QWidget::mouseReleaseEvent(event);
}
void Route::mouseDoubleClickEvent(QMouseEvent* event) {
    if (_modal)
        event->accept();
    else
        QWidget::mouseDoubleClickEvent(event);
}
void Route::wheelEvent(QWheelEvent* event) {
    if (_modal)
        event->accept();
    else
        QWidget::wheelEvent(event);
}

Navigator::Navigator(QWidget* parent) : QWidget(parent) {}

bool Navigator::pushNamed(const QString& name) {
    const auto definition = _factory ? _factory(name) : std::nullopt;
    if (!definition) {
        logLine(QStringLiteral("Navigator: no route named ") + name);
        return false;
    }
    pushDefinition(name, *definition);
    return true;
}

bool Navigator::pushReplacementNamed(const QString& name) {
    const auto definition = _factory ? _factory(name) : std::nullopt;
    if (!definition) {
        logLine(QStringLiteral("Navigator: no route named ") + name);
        return false;
    }
    // With A and B stacked, replacing by C leaves A and C, while B stays drawn beneath C for the
    // new definition's transitionMs, not its own. B goes first, so routesChanged() already finds
    // the final stack.
    Route* outgoing = top();
    if (outgoing)
        _stack.removeLast();
    pushDefinition(name, *definition);
    if (outgoing)
        retire(outgoing, definition->transitionMs);
    return true;
}

Route* Navigator::push(QWidget* page, const QString& name, int transitionMs) {
    auto* route = new Route(name, false, transitionMs, this);
    route->setPage(page);
    return install(route);
}

Route* Navigator::pushDefinition(const QString& name, const RouteDefinition& definition) {
    auto* route = new Route(name, false, definition.transitionMs, this);
    // Qt leaves out what an opaque sibling covers, so a screen beneath costs no painting.
    route->setAttribute(Qt::WA_OpaquePaintEvent, definition.opaque);
    // Sized before build() runs, so a page that reads its parent's size gets the navigator's.
    route->setGeometry(rect());
    route->setPage(definition.build(route));
    return install(route);
}

Route* Navigator::pushModal(QWidget* content) {
    auto* route = new Route(QString(), true, 0, this);
    // Read before takeFocus() moves the keyboard, or the old place would be lost.
    route->_focusBefore = window()->focusWidget();
    route->setPage(content);
    install(route);
    route->takeFocus();
    return route;
}

void Navigator::pop() {
    if (_stack.isEmpty())
        return;
    Route* route = _stack.takeLast();
    Q_EMIT routesChanged();
    retire(route, 0);
    // retire() only schedules the deletion, so `route` can still be read by restoreFocus().
    if (route->isModal())
        restoreFocus(route);
}

void Navigator::restoreFocus(Route* closed) {
    for (qsizetype i = _stack.size() - 1; i >= 0; --i) {
        if (_stack[i]->isModal()) {
            // A dialog still open beneath: its control that had the keyboard, or its first.
            QWidget* before = closed->_focusBefore;
            if (before && _stack[i]->isAncestorOf(before) && before->isVisible())
                before->setFocus(Qt::OtherFocusReason);
            else
                _stack[i]->takeFocus();
            return;
        }
    }
    // The QPointer is null if that widget was deleted meanwhile; then, or when it is hidden, focus
    // is left as it is.
    if (QWidget* before = closed->_focusBefore; before && before->isVisible())
        before->setFocus(Qt::OtherFocusReason);
}

Route* Navigator::top() const {
    return _stack.isEmpty() ? nullptr : _stack.last();
}

QWidget* Navigator::currentContext() const {
    Route* route = top();
    return route ? route->page() : nullptr;
}

Navigator* Navigator::of(const QWidget* widget) {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w))
            return navigator;
    }
    return nullptr;
}

Navigator* Navigator::rootOf(const QWidget* widget) {
    Navigator* outermost = nullptr;
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w))
            outermost = navigator;
    }
    return outermost;
}

bool Navigator::closeTopDialog(const QWidget* from) {
    Navigator* navigator = from ? rootOf(from) : nullptr;
    Route* route = navigator ? navigator->top() : nullptr;
    if (!route || !route->isModal())
        return false;
    navigator->pop();
    return true;
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Children rather than _stack: a replaced route is off the stack but still drawn until its
    // delay ends, and must follow the size too.
    for (auto* child : findChildren<Route*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(rect());
}

Route* Navigator::install(Route* route) {
    route->setGeometry(rect());
    _stack.append(route);
    route->show();
    route->raise();
    Q_EMIT routesChanged();
    return route;
}

void Navigator::retire(Route* route, int delayMs) {
    // The outgoing route leaves the stack at once (lookups of the current position no longer
    // see it) but stays drawn beneath the new one until its transition time is over.
    route->_removedSent = true;
    // removed() goes out here, not at deletion; the flag set first stops the destructor sending it
    // again.
    Q_EMIT route->removed();
    QPointer<Route> guard(route);
    if (delayMs <= 0) {
        route->hide();
        route->deleteLater();
        return;
    }
    route->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The timer dies with the navigator, and the guard covers a route deleted before the delay
    // ends.
    QTimer::singleShot(delayMs, this, [guard]() {
        if (guard)
            guard->deleteLater();
    });
}

} // namespace core

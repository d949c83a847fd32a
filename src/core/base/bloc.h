#pragma once

#include "core/base/log.h"

#include <QObject>

#include <functional>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace core {

// The non-template half of every state holder: Qt signals cannot live in a template.
class BlocBase : public QObject {
    Q_OBJECT
public:
    explicit BlocBase(QObject* parent = nullptr) : QObject(parent) {}

    bool isClosed() const { return _closed; }
    // Stops delivery of queued and future events and of new states. Idempotent.
    void close() { _closed = true; }

Q_SIGNALS:
    void stateChanged();

protected:
    // Runs `delivery` on a later turn of the event loop, after every delivery queued before it.
    void enqueue(std::function<void()> delivery);

private:
    bool _closed = false;
};

// An event-driven state holder. Events are value types delivered one by one, later and in the
// order added; each event type has exactly one handler. A state equal to the current one is
// not published again, so listeners only hear real changes.
template <typename State>
class Bloc : public BlocBase {
public:
    explicit Bloc(State initial, QObject* parent = nullptr) : BlocBase(parent), _state(std::move(initial)) {}

    const State& state() const { return _state; }

    template <typename Event>
    void add(Event event) {
        enqueue([this, event = std::move(event)]() { dispatch(event); });
    }

    // Calls `listener` with each newly published state while `context` lives.
    template <typename Listener>
    QMetaObject::Connection listen(QObject* context, Listener listener) {
        return QObject::connect(this, &BlocBase::stateChanged, context,
                                [this, listener = std::move(listener)]() { listener(_state); });
    }

protected:
    template <typename Event>
    void on(std::function<void(const Event&)> handler) {
        const auto [it, inserted] = _handlers.emplace(std::type_index(typeid(Event)),
                                                      [handler = std::move(handler)](const void* event) {
                                                          handler(*static_cast<const Event*>(event));
                                                      });
        Q_ASSERT_X(inserted, "Bloc::on", "a second handler for one event type");
        (void)it;
    }

    void emitState(State next) {
        if (isClosed() || next == _state)
            return;
        _state = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    template <typename Event>
    void dispatch(const Event& event) {
        const auto it = _handlers.find(std::type_index(typeid(Event)));
        if (it == _handlers.end()) {
            logLine(QStringLiteral("no handler for ") + QString::fromLatin1(typeid(Event).name()));
            return;
        }
        it->second(&event);
    }

    State _state;
    std::unordered_map<std::type_index, std::function<void(const void*)>> _handlers;
};

} // namespace core

#pragma once

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace core {

// A broadcast stream without history: each value is delivered on a later turn of the event
// loop, in order, to the listeners subscribed at the moment of delivery.
template <typename T>
class BroadcastChannel {
public:
    using Listener = std::function<void(const T&)>;

    BroadcastChannel() : _poster(std::make_unique<QObject>()) {}
    BroadcastChannel(const BroadcastChannel&) = delete;
    BroadcastChannel& operator=(const BroadcastChannel&) = delete;

    // The subscription ends with `context` or with cancel(id).
    int listen(QObject* context, Listener listener) {
        const int id = ++_lastId;
        _listeners.push_back(Entry{id, QPointer<QObject>(context), context != nullptr, std::move(listener)});
        return id;
    }

    void cancel(int id) {
        std::erase_if(_listeners, [id](const Entry& entry) { return entry.id == id; });
    }

    void add(T value) {
        QMetaObject::invokeMethod(
            _poster.get(), [this, value = std::move(value)]() { deliver(value); }, Qt::QueuedConnection);
    }

    int listenerCount() const { return static_cast<int>(_listeners.size()); }

private:
    struct Entry {
        int id;
        QPointer<QObject> context;
        bool hasContext;
        Listener listener;
    };

    void deliver(const T& value) {
        std::erase_if(_listeners, [](const Entry& entry) { return entry.hasContext && !entry.context; });
        // A listener may subscribe or cancel while it runs: walk a copy of today's list and
        // skip those cancelled in the meantime.
        const std::vector<Entry> snapshot = _listeners;
        for (const Entry& entry : snapshot) {
            const bool stillSubscribed = std::any_of(_listeners.begin(), _listeners.end(),
                                                     [&](const Entry& e) { return e.id == entry.id; });
            if (!stillSubscribed || (entry.hasContext && !entry.context))
                continue;
            entry.listener(value);
        }
    }

    std::unique_ptr<QObject> _poster;
    std::vector<Entry> _listeners;
    int _lastId = 0;
};

} // namespace core

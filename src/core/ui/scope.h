#pragma once

#include "core/base/bloc.h"
#include "core/base/launcher_exception.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace core {

// Objects offered by type to a widget subtree. A lookup walks from a widget up its parents to
// the nearest scope that offers the type. A scope is a child of its widget, so it goes away
// with it and closes what it created.
class Scope : public QObject {
    Q_OBJECT
public:
    explicit Scope(QWidget* host);
    ~Scope() override;

    // Offers an object that lives elsewhere; the scope never closes it.
    template <typename T>
    Scope& offer(T* existing) {
        Q_ASSERT(existing);
        _entries[std::type_index(typeid(T))] =
            Entry{[existing]() -> void* { return existing; }, nullptr, nullptr};
        return *this;
    }

    // Offers an object that someone else owns, fetched on the first lookup.
    template <typename T>
    Scope& offerLazy(std::function<T*()> fetch) {
        auto cached = std::make_shared<T*>(nullptr);
        _entries[std::type_index(typeid(T))] = Entry{[fetch = std::move(fetch), cached]() -> void* {
                                                         if (!*cached)
                                                             *cached = fetch();
                                                         return *cached;
                                                     },
                                                     nullptr, nullptr};
        return *this;
    }

    // Creates the object on the first lookup and owns it: a state holder is closed, then the
    // object is destroyed, when the scope goes away.
    template <typename T>
    Scope& create(std::function<std::unique_ptr<T>()> factory) {
        auto owned = std::make_shared<std::unique_ptr<T>>();
        auto entry = Entry{};
        entry.get = [factory = std::move(factory), owned]() -> void* {
            if (!*owned)
                *owned = factory();
            return owned->get();
        };
        entry.release = [owned]() {
            if constexpr (std::is_base_of_v<BlocBase, T>) {
                if (*owned)
                    (*owned)->close();
            }
            owned->reset();
        };
        entry.created = [owned]() { return owned->get() != nullptr; };
        _entries[std::type_index(typeid(T))] = std::move(entry);
        return *this;
    }

    bool offers(const std::type_index& type) const { return _entries.count(type) != 0; }
    // True once a created object exists (tests of create-on-first-lookup).
    template <typename T>
    bool hasCreated() const {
        const auto it = _entries.find(std::type_index(typeid(T)));
        return it != _entries.end() && it->second.created && it->second.created();
    }

    // The nearest offer of T above `from` (itself included), or nullptr.
    template <typename T>
    static T* find(const QWidget* from) {
        return static_cast<T*>(findErased(from, std::type_index(typeid(T))));
    }

    // Like find(), but a missing offer is an error with the type's name.
    template <typename T>
    static T* lookup(const QWidget* from) {
        if (T* found = find<T>(from))
            return found;
        throw LauncherException(QStringLiteral("No scope above this widget offers ") +
                                QString::fromLatin1(typeid(T).name()));
    }

private:
    struct Entry {
        std::function<void*()> get;
        std::function<void()> release;
        std::function<bool()> created;
    };

    static void* findErased(const QWidget* from, const std::type_index& type);

    std::unordered_map<std::type_index, Entry> _entries;
};

} // namespace core

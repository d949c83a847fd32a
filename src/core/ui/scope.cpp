#include "core/ui/scope.h"

namespace core {

Scope::Scope(QWidget* host) : QObject(host) {
    Q_ASSERT(host);
}

Scope::~Scope() {
    for (auto& [type, entry] : _entries) {
        if (entry.release)
            entry.release();
    }
}

void* Scope::findErased(const QWidget* from, const std::type_index& type) {
    for (const QWidget* widget = from; widget; widget = widget->parentWidget()) {
        // Several scopes on one widget nest in creation order: the last one is the innermost.
        const auto scopes = widget->findChildren<Scope*>(Qt::FindDirectChildrenOnly);
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
            const auto entry = (*it)->_entries.find(type);
            if (entry != (*it)->_entries.end())
                return entry->second.get();
        }
    }
    return nullptr;
}

} // namespace core

#include "core/base/bloc.h"

namespace core {

void BlocBase::enqueue(std::function<void()> delivery) {
    if (_closed)
        return;
    // Queued calls to one receiver run in the order they were posted, which keeps events in
    // order; a closed holder drops what is still waiting.
    QMetaObject::invokeMethod(
        this,
        [this, delivery = std::move(delivery)]() {
            if (!_closed)
                delivery();
        },
        Qt::QueuedConnection);
}

} // namespace core

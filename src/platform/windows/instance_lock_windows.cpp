#include "platform/instance_lock.h"
#include "platform/windows/win32_services.h"

#include <utility>

namespace platform {

namespace {
class MutexInstanceLock : public InstanceLock {
public:
    explicit MutexInstanceLock(win32::InstanceMutex mutex) : _mutex(std::move(mutex)) {}

private:
    win32::InstanceMutex _mutex;
};
} // namespace

std::unique_ptr<InstanceLock> tryLockInstance(const QString& name, const QString&) {
    win32::InstanceMutex mutex = win32::createInstanceMutex(name.toStdWString());
    if (!mutex)
        return nullptr;
    return std::make_unique<MutexInstanceLock>(std::move(mutex));
}

QString handOverAddress(const QString& name) {
    return name;
}

void allowOtherProcessToComeToFront() {
    win32::allowAnyForegroundWindow();
}

} // namespace platform

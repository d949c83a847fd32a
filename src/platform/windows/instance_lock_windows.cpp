#include "platform/instance_lock.h"
#include "platform/windows/win32_services.h"

namespace platform {

namespace {
class MutexInstanceLock : public InstanceLock {
public:
    explicit MutexInstanceLock(void* mutex) : _mutex(mutex) {}
    ~MutexInstanceLock() override { win32::closeInstanceMutex(_mutex); }
    MutexInstanceLock(const MutexInstanceLock&) = delete;
    MutexInstanceLock& operator=(const MutexInstanceLock&) = delete;

private:
    void* _mutex;
};
} // namespace

std::unique_ptr<InstanceLock> tryLockInstance(const QString& name, const QString&) {
    void* mutex = win32::createInstanceMutex(name.toStdWString());
    if (!mutex)
        return nullptr;
    return std::make_unique<MutexInstanceLock>(mutex);
}

QString handOverAddress(const QString& name) {
    return name;
}

void allowOtherProcessToComeToFront() {
    win32::allowAnyForegroundWindow();
}

} // namespace platform

#include "platform/instance_lock.h"

#include <QDir>
#include <QLockFile>

namespace platform {

namespace {
class FileInstanceLock : public InstanceLock {
public:
    explicit FileInstanceLock(const QString& path) : _file(path) {}
    QLockFile _file;
};
} // namespace

std::unique_ptr<InstanceLock> tryLockInstance(const QString& name, const QString& folder) {
    auto lock = std::make_unique<FileInstanceLock>(folder + u'/' + name + QStringLiteral(".lock"));
    // Never stale by age: only a lock whose process is gone is taken over (QLockFile checks).
    lock->_file.setStaleLockTime(0);
    if (!lock->_file.tryLock(0))
        return nullptr;
    return lock;
}

QString handOverAddress(const QString& name) {
    // A socket address holds about 100 bytes of path.
    const QString inTemp = QDir::tempPath() + u'/' + name;
    return inTemp.toLocal8Bit().size() < 100 ? inTemp : QStringLiteral("/tmp/") + name;
}

void allowOtherProcessToComeToFront() {}

} // namespace platform

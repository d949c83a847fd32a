#pragma once

#include <QString>

#include <memory>

// One launcher per user: a lock held by the running launcher for as long as its process lives
// and released by the system however it ends (a crash, kill -9), so no stale lock is left.
namespace platform {

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

// Takes the lock named `name` (a per-user name), or gives null when another live process holds
// it. `folder` is a per-user folder for systems that lock with a file. Windows: a named mutex in
// the user's session; elsewhere a lock file that names its process, taken over when that
// process is gone.
std::unique_ptr<InstanceLock> tryLockInstance(const QString& name, const QString& folder);

// Where the running launcher listens for later starts (QLocalServer's name): Windows' named
// pipe namespace, else a socket file in the temporary folder, or in /tmp where that folder's
// path is too long for a socket address.
QString handOverAddress(const QString& name);

// Lets the running launcher bring its window to the front when this later start asks it to
// (Windows gives that right only to the process the user just started). Nothing elsewhere.
void allowOtherProcessToComeToFront();

} // namespace platform

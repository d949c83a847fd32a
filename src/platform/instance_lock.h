#pragma once

#include <QString>

#include <functional>
#include <memory>

// One launcher per user: a lock held by the running launcher for as long as its process lives
// and released by the system however it ends (a crash, kill -9), so no stale lock is left, and a
// channel only this user's later starts can reach.
namespace platform {

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

// What an attempt at the lock found. Only a lock that another live process holds means "another
// launcher runs"; any other failure (a folder that cannot be written, a full disk, something
// else under the lock's name) is `error`, and the launcher runs on without the lock.
struct LockAttempt {
    std::unique_ptr<InstanceLock> lock; // set: this process holds it
    bool heldElsewhere = false;
    QString error;
};

// Takes the lock named `name` (a per-user name). `folder` is the per-user folder for systems
// that lock with a file. Windows: a named mutex in the user's session; elsewhere an advisory
// lock on an open descriptor of "<folder>/<name>.lock" (never a process id, which another
// process can carry in a container).
LockAttempt tryLockInstance(const QString& name, const QString& folder);

// Where the running launcher listens for later starts, and the later start knocks. Only this
// user's processes reach it, and a later start hands over only to a listener of this user's:
// Linux a socket in a folder only the user can enter, each side's peer checked; Windows a pipe
// whose name carries the user's SID and session, made first by this process, for this user
// alone and for no other machine.
class HandOverListener {
public:
    virtual ~HandOverListener() = default;
};

// Listens under `name`; `onShow` runs on the thread that called this (a Qt thread with an event
// loop) each time a later start asks for the window. Null with the reason in `error` when nobody
// can hand over to this launcher.
std::unique_ptr<HandOverListener> listenForHandOver(const QString& name, const QString& folder,
                                                    std::function<void()> onShow, QString* error);

// Asks the launcher listening under `name` to show its window, knocking for `patienceMs` while it
// may still be starting. False with the reason in `error` when nobody of this user's answered.
bool knockForHandOver(const QString& name, const QString& folder, int patienceMs, QString* error);

// Lets the running launcher bring its window to the front when this later start asks it to
// (Windows gives that right only to the process the user just started). Nothing elsewhere.
void allowOtherProcessToComeToFront();

} // namespace platform

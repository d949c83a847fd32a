#include "app/single_instance.h"

#include "core/base/log.h"
#include "platform/process_exit.h"

#include <QCryptographicHash>

namespace app {

namespace {
// A later start knocks for a while: the running launcher may still be starting.
constexpr int kKnockPatienceMs = 7000;
} // namespace

SingleInstance::SingleInstance(const QString& userFolder)
    : _folder(userFolder),
      _name(QStringLiteral("ZenthraLauncher-") +
            QString::fromLatin1(
                QCryptographicHash::hash(userFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))) {
}

SingleInstance::~SingleInstance() {
    platform::removeEndAction(_endAction);
}

bool SingleInstance::claim() {
    platform::LockAttempt attempt = platform::tryLockInstance(_name, _folder);
    if (!attempt.lock && !attempt.heldElsewhere) {
        core::logLine(
            QStringLiteral("single launcher : the lock cannot be taken; this launcher runs without it : ") +
            attempt.error);
        return true;
    }
    if (attempt.heldElsewhere) {
        platform::allowOtherProcessToComeToFront();
        QString why;
        if (platform::knockForHandOver(_name, _folder, kKnockPatienceMs, &why)) {
            core::logLine(
                QStringLiteral("single launcher : another launcher runs; it was asked to come to the front"));
            return false;
        }
        // The holder may have just ended (the system lets its lock go with the process): taken
        // now, this start runs; otherwise a launcher runs that cannot be reached.
        attempt = platform::tryLockInstance(_name, _folder);
        if (!attempt.lock) {
            core::logLine(
                QStringLiteral("single launcher : another launcher holds the lock and did not answer : ") +
                why);
            return false;
        }
        core::logLine(QStringLiteral("single launcher : the earlier launcher is gone; this one runs"));
    }
    _lock = std::move(attempt.lock);
    listen();
    return true;
}

void SingleInstance::listen() {
    QString why;
    _listener = platform::listenForHandOver(
        _name, _folder, [this]() { bringToFront(); }, &why);
    if (!_listener) {
        core::logLine(QStringLiteral("single launcher : later starts cannot hand over : ") + why);
        return;
    }
    // An end without unwinding (after Zenthra's start, the setup's) must not leave the socket.
    _endAction = platform::addEndAction([this]() { _listener.reset(); });
}

void SingleInstance::bringToFront() {
    core::logLine(
        QStringLiteral("single launcher : a later start handed over; the window comes to the front"));
    // Before its first frame the window is shown by the start-up itself.
    if (!_window || !_window->isVisible())
        return;
    _window->setWindowState((_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    _window->showNormal();
    _window->raise();
    _window->activateWindow();
}

} // namespace app

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace download {

// The system's proxy for `url`, in libcurl's form ("http://host:port"); empty goes direct.
// Asking may take seconds (on Windows it can run WPAD discovery) and must not be done on the
// window's thread.
QByteArray systemProxyFor(const QString& url);

// Runs `lookup` on the launcher's proxy thread and hands its answer to `answer` there. The
// thread lives as long as the application: Qt keeps what it learns of the system's settings in
// objects of the thread that first asks, and a thread that has ended leaves them behind (under
// Wine the next service exchange crashed in them), so the asking is never done on a download's
// own short-lived thread. A lookup that hangs holds only this thread; whoever waits for the
// answer can stop waiting.
void askOnProxyThread(std::function<QByteArray()> lookup, std::function<void(QByteArray)> answer);

// Starts the proxy thread if it is not running yet. Called from the window's thread before a
// download's own thread asks, so that the thread's QThread object belongs to a thread that
// lives as long as the application, not to the download's, which ends.
void prepareProxyThread();

} // namespace download

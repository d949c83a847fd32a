#pragma once

#include "platform/instance_lock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace app {

// One launcher per user. The first start holds the lock and listens for later ones; a later start
// asks it to bring its window to the front and ends, before it reads the registry or asks the
// service anything, so two launchers never share a download or a setup run. Only a running
// launcher can end a later start: a lock that cannot be taken for any other reason (a folder
// that cannot be written, something planted under its name) is one log line, and this start runs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock's and the hand-over's name for this user: the per-user cache folder, hashed.
    explicit SingleInstance(const QString& userFolder);
    ~SingleInstance() override;

    // True: this process runs as the user's launcher. False: another one runs and was asked to
    // come to the front (said in one log line); this process should end with 0.
    bool claim();

    // The window that a later start brings to the front.
    void setWindow(QWidget* window) { _window = window; }

private:
    void listen();
    void bringToFront();

    QString _folder;
    QString _name;
    std::unique_ptr<platform::InstanceLock> _lock;
    std::unique_ptr<platform::HandOverListener> _listener;
    int _endAction = 0;
    QPointer<QWidget> _window;
};

} // namespace app

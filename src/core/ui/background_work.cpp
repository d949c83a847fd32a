#include "core/ui/background_work.h"

#include <QCoreApplication>
#include <QThread>

namespace core {

void runInBackground(const QString& name, std::function<void()> work) {
    QThread* worker = QThread::create(std::move(work));
    worker->setObjectName(name);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, worker, [worker]() {
            worker->wait();
            // The event loop that would have deleted it has ended.
            delete worker;
        });
    worker->start(QThread::LowPriority);
}

} // namespace core

#include "platform/process_power_shell.h"

#include "core/launcher_exception.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

#include <memory>

namespace platform {

QCoro::Task<QString> ProcessPowerShell::query(QString query) {
    auto process = std::make_unique<QProcess>();
    // Error output is not looked at; leaving it unread could fill its pipe and stall the query.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProgram(_program);
    process->setArguments({query});
    process->start(QIODevice::ReadOnly);
    if (!co_await qCoro(*process).waitForStarted())
        throw core::LauncherException(process->errorString());
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    co_return QString::fromLocal8Bit(process->readAllStandardOutput());
}

} // namespace platform

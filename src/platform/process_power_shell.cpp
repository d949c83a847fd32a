/*
 * Runs each query as a child process of its own and returns what it printed. Waiting is done by
 * co_await, so the calling thread keeps running, except while a killed program is reaped. The time
 * limit is one value shared by all instances and counts from when the program has started.
 */
#include "platform/process_power_shell.h"

#include "core/base/launcher_exception.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QProcess>

#include <memory>

namespace platform {

namespace {
std::chrono::milliseconds& limit() {
    static std::chrono::milliseconds current = ProcessPowerShell::defaultTimeLimit;
    return current;
}
} // namespace

void ProcessPowerShell::setTimeLimit(std::chrono::milliseconds next) {
    limit() = next;
}

std::chrono::milliseconds ProcessPowerShell::timeLimit() {
    return limit();
}

QCoro::Task<QString> ProcessPowerShell::query(QString query) {
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    // Error output is not looked at; leaving it unread could fill its pipe and stall the query.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setProgram(_program);
    process->setArguments({query});
    process->start(QIODevice::ReadOnly);
    if (!co_await qCoro(*process).waitForStarted())
        throw core::LauncherException(process->errorString());
    // Copied once, so the wait and the error message agree even if setTimeLimit is called
    // meanwhile.
    const std::chrono::milliseconds allowed = limit();
    // A quick program may have ended already; waitForFinished gives false for one no longer
    // running, which would pass for a timeout here.
    if (process->state() != QProcess::NotRunning) {
        const bool ended = co_await qCoro(*process).waitForFinished(allowed);
        if (!ended) {
            process->kill();
            // Reaped here, so no zombie outlives the query.
            process->waitForFinished(5000);
            throw core::LauncherException(QStringLiteral("no answer within %1 s, ended")
                                              .arg(static_cast<double>(allowed.count()) / 1000.0));
        }
    }
    co_return QString::fromLocal8Bit(process->readAllStandardOutput());
}

} // namespace platform

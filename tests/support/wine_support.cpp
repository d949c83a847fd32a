#include "support/wine_support.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace testing_support {

QString windowsPath(const QString& unixPath) {
    return QStringLiteral("Z:") + QString(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString firstExecutable(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        const QString found = candidate.startsWith(QLatin1Char('/'))
                                  ? (QFileInfo(candidate).isExecutable() ? candidate : QString())
                                  : QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

Finished finishProcess(QProcess& process, const QByteArray& input) {
    const QString name = process.program() + u' ' + process.arguments().join(u' ');
    Finished finished;
    if (!process.waitForStarted(slowStepMs)) {
        finished.problem = name + QStringLiteral(": ") + process.errorString();
        return finished;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(slowStepMs)) {
        process.kill();
        process.waitForFinished();
        finished.problem = name + QStringLiteral(" did not finish");
        return finished;
    }
    finished.output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    finished.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!finished.ok)
        finished.problem = name + QStringLiteral(" ended with ") + QString::number(process.exitCode()) +
                           QStringLiteral(": ") + QString::fromLocal8Bit(errors + finished.output);
    return finished;
}

Finished runProcess(QProcess& process, const QString& program, const QStringList& arguments,
                    const QByteArray& input) {
    process.start(program, arguments);
    return finishProcess(process, input);
}

} // namespace testing_support

/*
 * Runs external programs to their end and keeps a Wine set-up inside a test's own folder. Every
 * run goes through finishProcess(), which turns its outcome into a Finished with either the output
 * or a problem text. For Wine, wineEnvironment() comes first, and its result goes to
 * keepWineServer() and later to endWineServer(): both need the same environment, since the prefix
 * in it decides which server is meant. An empty environment stands for failure and is turned away
 * by both.
 */
#include "support/wine_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace testing_support {

// Wine maps drive Z: to the root folder by default, so "/tmp/a/setup.exe" becomes
// "Z:\tmp\a\setup.exe". The path must be absolute. The replacement works on a copy because
// replace() changes its string in place.
QString windowsPath(const QString& unixPath) {
    return QStringLiteral("Z:") + QString(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString firstExecutable(const QStringList& candidates) {
    for (const QString& candidate : candidates) {
        // A candidate with a leading slash is tested as it stands; a bare name is searched for in
        // PATH. The first hit wins, so the list's order is the order of preference.
        const QString found = candidate.startsWith(QLatin1Char('/'))
                                  ? (QFileInfo(candidate).isExecutable() ? candidate : QString())
                                  : QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// The caller must have called start() already. Starting and finishing are each given slowStepMs,
// so a slow program may take nearly twice that before it is given up.
Finished finishProcess(QProcess& process, const QByteArray& input) {
    const QString name = process.program() + u' ' + process.arguments().join(u' ');
    Finished finished;
    if (!process.waitForStarted(slowStepMs)) {
        finished.problem = name + QStringLiteral(": ") + process.errorString();
        return finished;
    }
    if (!input.isEmpty())
        process.write(input);
    // Closes once the pending input is written. Without it, a program that reads its input to the
    // end would wait until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(slowStepMs)) {
        process.kill();
        // Collects the killed process, so that the QProcess is not destroyed while it still runs.
        process.waitForFinished();
        finished.problem = name + QStringLiteral(" did not finish");
        return finished;
    }
    finished.output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    // The exit code means something only after a normal exit, so a crash is ruled out as well.
    finished.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!finished.ok)
        finished.problem = name + QStringLiteral(" ended with ") + QString::number(process.exitCode()) +
                           QStringLiteral(": ") + QString::fromLocal8Bit(errors + finished.output);
    return finished;
}

// Environment and working folder must be set on `process` beforehand, as it starts at once.
Finished runProcess(QProcess& process, const QString& program, const QStringList& arguments,
                    const QByteArray& input) {
    process.start(program, arguments);
    return finishProcess(process, input);
}

QString findWineServer() {
    return firstExecutable({QStringLiteral("wineserver"), QStringLiteral("/usr/lib/wine/wineserver"),
                            QStringLiteral("/usr/lib/wine/wineserver64")});
}

// -municode selects the wide-character entry point (wmain or wWinMain), and -static links the
// compiler's runtime in, so the probe needs no extra DLLs beside it under Wine.
QStringList mingwProbeFlags() {
    return {QStringLiteral("-std=c++20"),
            QStringLiteral("-D_WIN32_WINNT=0x0A00"),
            QStringLiteral("-Wall"),
            QStringLiteral("-Wextra"),
            QStringLiteral("-Wpedantic"),
            QStringLiteral("-Werror"),
            QStringLiteral("-municode"),
            QStringLiteral("-static"),
            QStringLiteral("-I") + QStringLiteral(ZENTHRA_SOURCE_DIR) + QStringLiteral("/src")};
}

QProcessEnvironment wineEnvironment(const QString& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A prefix of its own keeps the user's default one untouched.
    environment.insert(QStringLiteral("WINEPREFIX"), QDir(folder).filePath(QStringLiteral("prefix")));
    // Silences Wine's debug messages, which would otherwise mix into the error output that
    // finishProcess() reports.
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No offer to download Mono and Gecko on the prefix's first start.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // Nothing of this needs a window; without a display Wine cannot open one on the desktop.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Debian's wineserver keeps its socket folder under TMPDIR and leaves it behind.
    const QString sockets = QDir(folder).filePath(QStringLiteral("wine-tmp"));
    if (!QDir().mkpath(sockets))
        return {};
    environment.insert(QStringLiteral("TMPDIR"), sockets);
    return environment;
}

// `problem` must not be null; it is written only on failure.
bool keepWineServer(const QString& wineserver, const QProcessEnvironment& environment, QString* problem) {
    if (wineserver.isEmpty() || environment.isEmpty()) {
        *problem = QStringLiteral("no wineserver or no Wine environment");
        return false;
    }
    // The server finds its socket through the prefix folder, so that folder must be there; Wine
    // fills an empty one on its first start.
    const QString prefix = environment.value(QStringLiteral("WINEPREFIX"));
    if (!QDir().mkpath(prefix)) {
        *problem = QStringLiteral("cannot make ") + prefix;
        return false;
    }
    QProcess server;
    server.setProcessEnvironment(environment);
    // It returns once the server listens, which then lives on in the background.
    const Finished started = runProcess(server, wineserver, {QStringLiteral("--persistent")});
    if (!started.ok)
        *problem = started.problem;
    return started.ok;
}

// Whether the server could be ended is not reported, so this suits clean-up after a start that
// failed.
void endWineServer(const QString& wineserver, const QProcessEnvironment& environment) {
    if (wineserver.isEmpty() || environment.isEmpty())
        return;
    QProcess server;
    server.setProcessEnvironment(environment);
    runProcess(server, wineserver, {QStringLiteral("-k")});
}

} // namespace testing_support

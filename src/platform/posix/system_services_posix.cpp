// The Linux emulation of the launcher's Windows services, for development, the demo and tests.
#include "platform/platform_services.h"

#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "platform/posix/host_description.h"
#include "platform/posix/private_folder.h"
#include "platform/posix/reg_file.h"
#include "platform/process_power_shell.h"

#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The registry is a .reg file, read afresh on every access so that a setup program (or a test)
// that rewrites it is seen at once, as with the real registry.
class RegFileRegistry : public Registry {
public:
    std::optional<QString> readText(const QString& keyPath, const QString& valueName) override {
        const QString path = registryPath();
        RegFile file;
        QFile source(path);
        if (source.open(QIODevice::ReadOnly)) {
            file = RegFile::parse(source.readAll());
            if (!file.isValid())
                core::logLine(QStringLiteral("registry file ") + path + QStringLiteral(" unreadable : ") +
                              file.error());
            for (const QString& problem : file.problems())
                core::logLine(QStringLiteral("registry file ") + path + QStringLiteral(" : ") + problem);
        }
        const QString fullPath = QStringLiteral("HKEY_LOCAL_MACHINE\\") + keyPath;
        if (!file.isValid() || !file.hasKey(fullPath))
            // ERROR_FILE_NOT_FOUND's text, what RegOpenKeyEx reports for a missing key.
            throw core::LauncherException(QStringLiteral("The system cannot find the file specified."));
        return file.text(fullPath, valueName);
    }

    static QString registryPath() {
        const QString configured = qEnvironmentVariable("ZENTHRA_LAUNCHER_REGISTRY");
        if (!configured.isEmpty())
            return configured;
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/ZenthraLauncher/registry.reg");
    }
};

// `program` with `arguments`, a script ("#!") run by sh from its file: its size is then not
// bounded by the argument limit, and it needs no execute bit.
std::unique_ptr<QProcess> processFor(const QString& program, bool script, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    if (script) {
        process->setProgram(QStringLiteral("/bin/sh"));
        process->setArguments(QStringList{program} + arguments);
    } else {
        process->setProgram(program);
        process->setArguments(arguments);
    }
    return process;
}

// The process that `start NAME ARGS` in `workingDirectory` runs, not yet started; nullptr (with
// the reason logged) when there is nothing to run. Windows runs a program whatever its
// permission bits, and so do the demo's setup programs, which are shell scripts: a script
// ("#!") is run by sh from its file, so its size is not bounded by the argument limit, and
// it needs no execute bit.
std::unique_ptr<QProcess> prepareStart(const QString& workingDirectory, const QString& name,
                                       const QStringList& arguments, QString* reason) {
    const QString program = QDir(workingDirectory).absoluteFilePath(name);
    const QFileInfo info(program);
    bool script = false;
    if (info.isFile()) {
        QFile file(program);
        script = file.open(QIODevice::ReadOnly) && file.peek(2) == "#!";
    }
    if (!info.isFile() || (!script && !info.isExecutable())) {
        *reason = info.exists() ? QStringLiteral("not an executable file")
                                : QStringLiteral("The system cannot find the file specified.");
        core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + *reason);
        return nullptr;
    }
    std::unique_ptr<QProcess> process = processFor(program, script, arguments);
    process->setWorkingDirectory(workingDirectory);
    // Nothing the launcher starts reads from it.
    process->setStandardInputFile(QProcess::nullDevice());
    return process;
}

// The same for a program held open since its download (`held`, a read-only descriptor): it is
// started from the held file itself through /proc/self/fd, the descriptor handed to the child,
// so no name that has changed hands since can put another program in its place. A script is
// read by sh from that descriptor.
std::unique_ptr<QProcess> prepareHeldStart(const QString& workingDirectory, const QString& name,
                                           const QStringList& arguments, int held, QString* reason) {
    struct stat status {};
    char head[2] = {};
    if (::fstat(held, &status) != 0 || !S_ISREG(status.st_mode)) {
        *reason = QStringLiteral("the held file is not a plain file");
        core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + *reason);
        return nullptr;
    }
    const bool script = ::pread(held, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
    if (!script && !(status.st_mode & S_IXUSR)) {
        *reason = QStringLiteral("not an executable file");
        core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + *reason);
        return nullptr;
    }
    const QString program = QStringLiteral("/proc/self/fd/") + QString::number(held);
    std::unique_ptr<QProcess> process = processFor(program, script, arguments);
    // The launcher's descriptors close on exec; this one is the child's to keep.
    process->setChildProcessModifier([held]() { ::fcntl(held, F_SETFD, 0); });
    process->setWorkingDirectory(workingDirectory);
    process->setStandardInputFile(QProcess::nullDevice());
    return process;
}

class PosixCommandInterpreter : public CommandInterpreter {
public:
    QCoro::Task<int> start(QString workingDirectory, QString name, QStringList arguments,
                           Wait wait) override {
        QString reason;
        std::unique_ptr<QProcess> process = prepareStart(workingDirectory, name, arguments, &reason);
        if (!process)
            co_return 1;
        if (wait == Wait::forStart) {
            if (process->startDetached())
                co_return 0;
            core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : could not be started"));
            co_return 1;
        }
        // The program's own output is not the launcher's log.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QIODevice::ReadOnly);
        if (!co_await qCoro(*process).waitForStarted()) {
            core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + process->errorString());
            co_return 1;
        }
        if (process->state() != QProcess::NotRunning)
            co_await qCoro(process.get(), &QProcess::finished);
        co_return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : 1;
    }

    QCoro::Task<int> del(QString workingDirectory, QString name) override {
        QFile file(QDir(workingDirectory).absoluteFilePath(name));
        if (file.remove())
            co_return 0;
        core::logLine(QStringLiteral("del ") + name + QStringLiteral(" : ") + file.errorString());
        co_return 1;
    }
};

class PosixPowerShell : public PowerShell {
public:
    QCoro::Task<QString> query(QString query) override {
        // A PowerShell on PATH (pwsh renamed, or a stand-in) answers exactly as on Windows.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Powershell.exe"));
        if (!program.isEmpty()) {
            ProcessPowerShell real(program);
            co_return co_await real.query(std::move(query));
        }
        co_return posix::answerQuery(query);
    }
};

class XdgUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override {
        co_return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    }
};

class QtDirectories : public Directories {
public:
    QString temporaryDirectory() override {
        // QDir::tempPath() gives nothing for a TMPDIR that does not exist yet: create it first.
        const QString configured = qEnvironmentVariable("TMPDIR");
        if (!configured.isEmpty())
            QDir().mkpath(configured);
        return ownFolderIn(ensured(QDir::tempPath()));
    }
    QString cacheDirectory() override {
        // One folder for the launcher however its executable is named (tests, tools).
        return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                       QStringLiteral("/ZenthraLauncher"));
    }

private:
    // /tmp is every user's: another account's "ZenthraSetup….partial" or ".lock" there would
    // refuse every download of this one. The downloads go into a folder only this user can
    // enter, made 0700, taken only when it is a real folder (not a link) of this user's. A name
    // somebody else took is passed over for the next one, so nobody can keep a player out by
    // taking it first.
    static QString ownFolderIn(const QString& shared) {
        const QString base = shared + QStringLiteral("/zenthra-launcher-") + QString::number(::geteuid());
        QString refused;
        for (int n = 0; n < 16; ++n) {
            const QString path = n == 0 ? base : base + u'-' + QString::number(n);
            const posix::FolderRefusal made = posix::ownPrivateFolder(path);
            if (made.makeError != 0) {
                // No other name would fare better in a folder this user cannot write.
                const int error = made.makeError;
                throw core::LauncherException(
                    QStringLiteral("cannot write ") + shared +
                    (error == EACCES || error == EROFS || error == EPERM
                         ? QStringLiteral(" : the temporary folder cannot be written")
                         : QStringLiteral(" : ") + QString::fromLocal8Bit(std::strerror(error))));
            }
            if (made.fit())
                return path;
            refused = made.why;
        }
        throw core::LauncherException(QStringLiteral("no folder of this user's own for downloads in ") +
                                      shared + QStringLiteral(" (last tried ") + refused + u')');
    }

    static QString ensured(const QString& path) {
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }
};

} // namespace

namespace {

// `start NAME ARGS` with the program's output discarded (it is not the launcher's log), once it
// runs; null with how it failed in `failure` when it did not start.
QCoro::Task<std::unique_ptr<QProcess>> startQuietly(QString workingDirectory, QString name,
                                                    QStringList arguments,
                                                    CommandInterpreter::ProgramEnd* failure,
                                                    quintptr held = 0) {
    using ProgramEnd = CommandInterpreter::ProgramEnd;
    QString reason;
    std::unique_ptr<QProcess> process =
        held ? prepareHeldStart(workingDirectory, name, arguments, static_cast<int>(held), &reason)
             : prepareStart(workingDirectory, name, arguments, &reason);
    if (!process) {
        *failure = ProgramEnd{ProgramEnd::Kind::notStarted, 2, reason};
        co_return std::unique_ptr<QProcess>();
    }
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    if (!co_await qCoro(*process).waitForStarted()) {
        reason = process->errorString();
        core::logLine(QStringLiteral("start ") + name + QStringLiteral(" : ") + reason);
        *failure = ProgramEnd{ProgramEnd::Kind::notStarted, 1, reason};
        co_return std::unique_ptr<QProcess>();
    }
    co_return process;
}

CommandInterpreter::ProgramEnd endOf(const QProcess& process) {
    using ProgramEnd = CommandInterpreter::ProgramEnd;
    if (process.exitStatus() != QProcess::NormalExit)
        return ProgramEnd{ProgramEnd::Kind::exited, 1, QStringLiteral("ended abnormally")};
    return ProgramEnd{ProgramEnd::Kind::exited, process.exitCode(), QString()};
}

} // namespace

QCoro::Task<CommandInterpreter::ProgramEnd> systemStartAndWait(QString workingDirectory, QString name,
                                                               QStringList arguments, quintptr held) {
    CommandInterpreter::ProgramEnd failure;
    std::unique_ptr<QProcess> process =
        co_await startQuietly(workingDirectory, name, arguments, &failure, held);
    if (!process)
        co_return failure;
    // Signals, not a blocking wait: the window keeps painting however long the program runs.
    if (process->state() != QProcess::NotRunning)
        co_await qCoro(process.get(), &QProcess::finished);
    co_return endOf(*process);
}

QCoro::Task<CommandInterpreter::ScriptWatch> systemStartScript(QString workingDirectory, QString name,
                                                              QStringList arguments, quintptr,
                                                              std::chrono::milliseconds watch) {
    using ScriptWatch = CommandInterpreter::ScriptWatch;
    CommandInterpreter::ProgramEnd failure;
    std::unique_ptr<QProcess> process = co_await startQuietly(workingDirectory, name, arguments, &failure);
    if (!process)
        co_return ScriptWatch{false, failure};
    if (co_await qCoro(*process).waitForFinished(watch))
        co_return ScriptWatch{false, endOf(*process)};
    // Still running, as it should: it outlives this launcher, which ends without running
    // destructors. Should the launcher go on after all (a test), the application takes it.
    QProcess* runningOn = process.release();
    runningOn->setParent(QCoreApplication::instance());
    co_return ScriptWatch{};
}

unsigned long currentSessionId() {
    return 0;
}

void announceLauncherRunning() {}

Registry& systemRegistry() {
    static RegFileRegistry instance;
    return instance;
}

CommandInterpreter& systemCommandInterpreter() {
    static PosixCommandInterpreter instance;
    return instance;
}

PowerShell& systemPowerShell() {
    static PosixPowerShell instance;
    return instance;
}

UrlOpener& systemUrlOpener() {
    static XdgUrlOpener instance;
    return instance;
}

Directories& systemDirectories() {
    static QtDirectories instance;
    return instance;
}

namespace {
// Desktops here have no common taskbar progress: the bar in the window is the progress.
class NoTaskbar : public Taskbar {
public:
    void showProgress(quintptr, Progress, double) override {}
    void flash(quintptr) override {}
};
} // namespace

Taskbar& systemTaskbar() {
    static NoTaskbar instance;
    return instance;
}

QStringList watchForCrashes(const QString&) {
    return {};
}

void attachParentConsole() {}

} // namespace platform

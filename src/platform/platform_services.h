#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The Windows services the launcher uses, each behind a small interface. Feature code reaches
// the current implementation through the accessors below and never asks which system it runs
// on; tests put a fake in place with platform::ScopedService for as long as they need it.
namespace platform {

// Text values of keys under HKEY_LOCAL_MACHINE.
class Registry {
public:
    virtual ~Registry() = default;
    // Reads `valueName` of the key `keyPath` (backslash-separated, without the hive name).
    // REG_SZ, REG_EXPAND_SZ (not expanded) and REG_LINK give their text; a missing value or one
    // of another type gives nullopt. Throws core::LauncherException with the system's message
    // when the key cannot be opened for reading.
    virtual std::optional<QString> readText(const QString& keyPath, const QString& valueName) = 0;
};

// The two commands of the command interpreter that the launcher uses.
class CommandInterpreter {
public:
    enum class Wait {
        // Like `start`: resolves once the program runs (0) or could not be started (non-zero).
        forStart,
        // Like `start /wait`: resolves with the program's own exit code once it has ended,
        // non-zero when it could not be started.
        forExit,
    };

    virtual ~CommandInterpreter() = default;
    // `start NAME ARGS...` in `workingDirectory`. NAME is taken from the working directory;
    // the arguments reach the program exactly as given (no shell ever parses them), and the
    // program inherits the launcher's environment. A failure to start is a non-zero result
    // and one log line with the system's reason, never an exception.
    virtual QCoro::Task<int> start(QString workingDirectory, QString name, QStringList arguments,
                                   Wait wait = Wait::forStart) = 0;
    // `del NAME` in `workingDirectory`: 0 when the file is gone, non-zero otherwise.
    virtual QCoro::Task<int> del(QString workingDirectory, QString name) = 0;

    // How a program started with startAndWait ended.
    struct ProgramEnd {
        enum class Kind {
            exited,     // it ran and ended; `code` is its own exit code
            declined,   // the user refused to let it run (the elevation prompt's "No")
            notStarted, // the system could not start it; `code` is the system's error code
        };
        Kind kind = Kind::exited;
        int code = 0;
        QString reason; // the system's reason when it did not run
        bool operator==(const ProgramEnd&) const = default;
    };
    // Starts NAME ARGS like start(), then waits for the program itself to end. The event loop
    // runs on meanwhile: whatever blocks (the start of a program that asks for elevation, the
    // wait) happens away from the UI thread. Never throws; a failure to start is logged with
    // the system's reason. `held` (HeldSetup::handle(), 0 for none) is the program's file held
    // since its download: elsewhere than on Windows the program is started from it, never by a
    // name that may lead to another file by then; Windows starts it by its name, which nobody
    // can change while it is held. The system's own implementation unless a fake overrides it.
    virtual QCoro::Task<ProgramEnd> startAndWait(QString workingDirectory, QString name,
                                                 QStringList arguments, quintptr held = 0);
    // Starts the script NAME of `workingDirectory` with ARGS through its host, never through a
    // file association (Windows: %SystemRoot%\System32\wscript.exe by its full path, in batch
    // mode; elsewhere the script itself), the host inheriting `held` (HeldSetup::handle(), 0 for
    // none) so that the file stays held after this process has ended. Then watches the host
    // for `watch`: a script that fails at once (a host that is switched off, a missing script,
    // arguments it refuses) ends within it. Never throws; a start that failed is logged with the
    // system's reason. The system's own implementation unless a fake overrides it.
    struct ScriptWatch {
        bool running = true; // still running at the end of the watch: it has taken over
        ProgramEnd end;      // otherwise how it ended, or why it did not start
        bool operator==(const ScriptWatch&) const = default;
    };
    virtual QCoro::Task<ScriptWatch> startScript(QString workingDirectory, QString name, QStringList arguments,
                                                quintptr held, std::chrono::milliseconds watch);
};

// Windows PowerShell, asked one query at a time.
class PowerShell {
public:
    virtual ~PowerShell() = default;
    // Runs `Powershell.exe <query>` and gives its whole standard output. Exit code and error
    // output are not looked at. Throws core::LauncherException when the program cannot start.
    virtual QCoro::Task<QString> query(QString query) = 0;
};

// Opens an address with the system's default handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the system accepted the address.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

// The folders the launcher writes to.
class Directories {
public:
    virtual ~Directories() = default;
    // Where the launcher's downloads go, in the user's temporary directory, without a trailing
    // separator; created when missing. Windows' %TEMP% is the user's own; where the temporary
    // directory is shared (/tmp), a folder of the user's own inside it. Throws
    // core::LauncherException when there is none to be had.
    virtual QString temporaryDirectory() = 0;
    // The per-user application cache directory; created when missing.
    virtual QString cacheDirectory() = 0;
};

// The window's taskbar button: progress of the download and the setup, and a flash to call the
// player back. `window` is the native window handle (QWidget::winId()).
class Taskbar {
public:
    enum class Progress {
        none,          // no progress shown
        normal,        // `ratio` of the bar filled
        indeterminate, // something runs, how far is not known (the setup program)
        error,         // the bar in the error colour, until the next state
    };
    virtual ~Taskbar() = default;
    virtual void showProgress(quintptr window, Progress progress, double ratio) = 0;
    // Flashes the button until the window comes to the front (Windows); nothing elsewhere.
    virtual void flash(quintptr window) = 0;
};

Registry& registry();
CommandInterpreter& commandInterpreter();
PowerShell& powerShell();
UrlOpener& urlOpener();
Directories& directories();
Taskbar& taskbar();

// Windows: from now on a crash of the launcher (an unhandled exception) writes a minidump into
// `folder` and ends the process with the exception's code. Gives the dumps earlier runs left
// there that no start has reported yet (their names), keeping the five newest. Elsewhere a crash
// is left to the system (its core-dump settings), and nothing is given.
QStringList watchForCrashes(const QString& folder);

// Windows: a launcher started from a console (a GUI program is given none) writes its log lines
// to that console too, unless its output already goes somewhere. Nothing elsewhere.
void attachParentConsole();

// The system's own implementations, created on first use and kept for the whole run.
Registry& systemRegistry();
CommandInterpreter& systemCommandInterpreter();
PowerShell& systemPowerShell();
UrlOpener& systemUrlOpener();
Directories& systemDirectories();
Taskbar& systemTaskbar();
// A start that failed with the system's error `code`: ERROR_CANCELLED (1223, the elevation
// prompt answered "No") is the user declining, anything else a program that did not start.
CommandInterpreter::ProgramEnd programEndFromStartError(unsigned long code, const QString& reason);
// The Windows session this process runs in; 0 elsewhere.
unsigned long currentSessionId();
// The launcher's window (its native id, Windows: an HWND; 0 while there is none), which owns
// the prompts the system shows for the launcher, the elevation prompt of a setup program above
// all, so that they open in front of it. Set by the window layer when the window is shown;
// read from any thread.
void setPromptOwner(quintptr window);
quintptr promptOwner();
// Windows: from now until the process ends, installers can see that a launcher runs in this
// session (a named object every launcher holds). Nothing elsewhere.
void announceLauncherRunning();
// What CommandInterpreter::startScript does on this system.
QCoro::Task<CommandInterpreter::ScriptWatch> systemStartScript(QString workingDirectory, QString name,
                                                              QStringList arguments, quintptr held,
                                                              std::chrono::milliseconds watch);
// What CommandInterpreter::startAndWait does on this system.
QCoro::Task<CommandInterpreter::ProgramEnd> systemStartAndWait(QString workingDirectory, QString name,
                                                               QStringList arguments, quintptr held);

namespace detail {
template <typename Service>
Service*& installed() {
    static Service* current = nullptr;
    return current;
}
} // namespace detail

// While it lives, `fake` answers every call the launcher makes to that service; the one it
// replaced (the system's or an outer fake) comes back when it goes. The fake must outlive it.
template <typename Service>
class ScopedService {
public:
    explicit ScopedService(Service& fake) : _previous(detail::installed<Service>()) {
        detail::installed<Service>() = &fake;
    }
    ~ScopedService() { detail::installed<Service>() = _previous; }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Service* _previous;
};

} // namespace platform

#pragma once

// The Windows side of the platform seam in plain Win32 and standard C++, without Qt, so that
// it compiles and is tested on its own with a Windows toolchain (mingw-w64 under Wine here).

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::win32 {

// A failed system call, carrying the system's own message (UTF-8) and its error code.
class Win32Error : public std::runtime_error {
public:
    Win32Error(unsigned long code, const std::string& message) : std::runtime_error(message), code(code) {}
    unsigned long code;
};

// The system's message for `code`, UTF-8, without the trailing line end; its "%1" (where the
// text names a file) replaced by `subject`.
std::string systemMessage(unsigned long code, const std::wstring& subject = {});
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// Reads a value of HKEY_LOCAL_MACHINE\`keyPath` opened with KEY_READ. REG_SZ, REG_EXPAND_SZ
// (as stored, not expanded) and REG_LINK give their text; a missing value or any other type
// gives nullopt. Throws Win32Error when the key cannot be opened.
std::optional<std::wstring> readLocalMachineText(const std::wstring& keyPath, const std::wstring& valueName);

// One argument quoted so that the usual command-line parser (CommandLineToArgvW, the C
// runtime) gives it back unchanged.
std::wstring quoteArgument(const std::wstring& argument);
// The arguments quoted and joined with one blank.
std::wstring joinArguments(const std::vector<std::wstring>& arguments);

// Owners of the handles this layer gives out: each is closed by going out of scope, on every path.
// A kernel handle (a process, a file, a mutex only opened); null is none. A file that could
// not be opened is INVALID_HANDLE_VALUE, not null: check before handing it over.
struct HandleCloser {
    void operator()(void* handle) const noexcept;
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;
using ProcessHandle = UniqueHandle;
struct InstanceMutexCloser {
    void operator()(void* mutex) const noexcept;
};
using InstanceMutex = std::unique_ptr<void, InstanceMutexCloser>;

// Starts `name` through the shell's own start mechanism (ShellExecuteEx, what `start` uses)
// with `arguments` as an argument vector: no command interpreter ever parses them, so blanks,
// &, ^, % or quotes cannot change what runs. A relative path that exists in `workingDirectory`
// is taken from there. Returns the process handle when `keepHandle` is set and the system gave one,
// otherwise an empty one. `owner` (an HWND, or null) owns what the system shows meanwhile, the
// elevation prompt above all, so that it opens in front of that window rather than behind it.
// Throws Win32Error when nothing started.
ProcessHandle shellStart(const std::wstring& workingDirectory, const std::wstring& name,
                         const std::vector<std::wstring>& arguments, bool keepHandle, void* owner = nullptr);
// What ShellExecuteEx reports when the user answers an elevation prompt with "No".
inline constexpr unsigned long errorCancelled = 1223; // ERROR_CANCELLED

// Starts like shellStart and waits for the program to end; gives its exit code (0 when the
// system ran something without a process of its own to wait for). Blocks the calling thread
// through any elevation prompt and the program's whole run: call it away from a UI thread,
// whose window (`owner`) must keep answering its messages meanwhile.
// Throws Win32Error when nothing started (errorCancelled when the user declined).
unsigned long startAndWait(const std::wstring& workingDirectory, const std::wstring& name,
                           const std::vector<std::wstring>& arguments, void* owner = nullptr);
// The exit code once the process has ended, nullopt while it runs.
std::optional<unsigned long> exitCodeIfEnded(void* process);

// Deletes `name` with the file API, a relative path taken from `workingDirectory`. Throws
// Win32Error.
void deleteFile(const std::wstring& workingDirectory, const std::wstring& name);

// Opens `url` with its default handler; true when the system accepted it.
bool openUrl(const std::wstring& url);

// The user's temporary directory as GetTempPath reports it, without the trailing backslash,
// created (with its parents) when missing. Throws Win32Error.
std::wstring temporaryDirectory();

// %LOCALAPPDATA%\<company>\<product> from the executable's version information (characters a
// folder name cannot hold become '_'; without a product name the executable's name without
// extension), created when missing. Throws Win32Error.
std::wstring cacheDirectory();

// Creates `path` and every missing parent. Throws Win32Error.
void createDirectories(const std::wstring& path);

// `path` opened for this process alone (no sharing: another open fails with a sharing
// violation) and deleted when the handle closes; created when missing. Null when it cannot be
// opened, with `busy` set when another process holds it (not when the folder refuses this user)
// and `error`, when given, the system's code.
UniqueHandle openExclusively(const std::wstring& path, bool* busy, unsigned long* error = nullptr);

// The setup program opened for its start: read access, and others may only read (and so run)
// it, so nobody writes, renames or deletes it while the handle is open. A link (reparse point)
// is opened as itself, not followed, and refused like a folder. Null when it cannot be opened,
// with the system's error code in `error` (ERROR_SHARING_VIOLATION while a writer holds it).
UniqueHandle openForStart(const std::wstring& path, unsigned long* error);
// What tells one file from another under whatever name: the same pair is the same file.
struct FileId {
    unsigned long volume = 0;
    unsigned long long index = 0;
};
// A file opened to write (a download's partial file, the log): created when missing, emptied
// when `startOver`, otherwise positioned at its end; others may read it meanwhile, not write it,
// nor rename or delete it unless `othersMayRename`. A link (reparse point) is opened as itself
// and refused like a folder, so the writes never go through one. Null when it cannot be opened,
// with the system's error code in `error`.
UniqueHandle openToWrite(const std::wstring& path, bool startOver, bool othersMayRename,
                         unsigned long* error);
// A download's file: read, write and rename through this handle, others may only read it (so
// nobody writes, renames or deletes it while it is open); created when missing, kept otherwise.
// A link (reparse point) is refused like a folder.
UniqueHandle openForDownload(const std::wstring& path, unsigned long* error);
// Renames the file `file` has open to `to`, replacing what stood there: the handle's file and
// no other. Throws Win32Error.
void renameHeld(void* file, const std::wstring& to);
// Trades the writer `file` for a handle of the same file that only reads, others then allowed
// only to read: the hold a program is started under. A second program that opened the file
// meanwhile makes it fail. Throws Win32Error; `file` is closed either way.
UniqueHandle reopenForStart(UniqueHandle file);
// Writes all of `size` bytes at `offset` through `file`. Throws Win32Error.
void writeAt(void* file, unsigned long long offset, const void* data, size_t size);
// A plain file opened to read under the same rules, every kind of sharing allowed.
UniqueHandle openToRead(const std::wstring& path, unsigned long* error);
// The identity of the file `file` has open; nullopt when the system cannot say.
std::optional<FileId> fileIdOf(void* file);
// What stands under `path`, a link not followed: its identity when it is a plain file, nullopt
// when it is missing, a folder or a link.
std::optional<FileId> plainFileIdAt(const std::wstring& path);
// Reads up to `size` bytes at `offset` through `file`: the number read, 0 at the end. Throws
// Win32Error.
size_t readAt(void* file, unsigned long long offset, void* buffer, size_t size);
// The script host `%SystemRoot%\System32\wscript.exe`, started by its full path (never through
// a file association) in batch mode (no message box waits for a click) as
//     wscript.exe //B //NoLogo <script> <arguments...>
// in `workingDirectory`. The host inherits `inherited` (when not null) and no other handle of
// this process. Gives the host's process handle; throws Win32Error when it did not start.
ProcessHandle startScriptHost(const std::wstring& workingDirectory, const std::wstring& script,
                              const std::vector<std::wstring>& arguments, void* inherited);
// The Windows session this process runs in (ProcessIdToSessionId).
unsigned long currentSessionId();
// The name every running launcher holds in its session, for installers to wait on.
inline constexpr wchar_t launcherRunningName[] = L"Local\\ZenthraLauncher.Running";
// Opens (or makes) that object and keeps it for as long as the handle lives.
UniqueHandle announceLauncherRunning();

// A mutex named "Local\\`name`" (the user's session), owned by this process from now on: the
// system releases it when the process ends, however it ends. Null when it exists already
// (`existed`: another process of the session holds the name) or cannot be made (`error`).
InstanceMutex createInstanceMutex(const std::wstring& name, bool* existed, unsigned long* error);
// When standard output leads nowhere (a GUI program) and the parent process has a console,
// standard output goes to that console from now on.
void attachParentConsole();
// The taskbar button of `window` (an HWND): `state` 0 none, 1 normal with `ratio` filled,
// 2 indeterminate, 3 error (ITaskbarList3). Does nothing where the shell offers no taskbar list.
void setTaskbarProgress(void* window, int state, double ratio);
// Flashes `window`'s taskbar button until it comes to the front.
void flashUntilForeground(void* window);
// Any process may bring its window to the front once (AllowSetForegroundWindow(ASFW_ANY)).
void allowAnyForegroundWindow();

} // namespace platform::win32

#include "platform/windows/win32_crash.h"

#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <memory>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace platform::win32 {

namespace {

// Owners of a file and of a directory search, closed on every way out. Here rather than from
// the services' file: the crash probe builds this file on its own.
struct FileCloser {
    void operator()(void* file) const noexcept {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
};
using File = std::unique_ptr<void, FileCloser>;
struct SearchCloser {
    void operator()(void* search) const noexcept {
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
    }
};
using Search = std::unique_ptr<void, SearchCloser>;

// Set once before the handler can run: the handler itself allocates nothing it can avoid.
wchar_t crashFolder[MAX_PATH] = L"";

// What a crashed thread hands the thread that writes its dump.
struct Crash {
    DWORD thread = 0;
    EXCEPTION_POINTERS* exception = nullptr;
    ULONG_PTR stackLow = 0;
    ULONG_PTR stackHigh = 0;
    char note[512] = ""; // what the runtime said about it, when it said anything
};
Crash crash;
volatile LONG claimed = 0;

// The dump is written by a thread made at start and waiting for this, not by the crashed thread:
// after a stack overflow the crashed thread has next to no stack left, and dbghelp needs plenty.
HANDLE crashed = nullptr;
HANDLE written = nullptr;
DWORD writerThread = 0;
// The thread that installed the handler, the launcher's main thread: its end alone, with the
// process still there, is a crash too.
HANDLE watchedThread = nullptr;
DWORD watchedThreadId = 0;

// A writer that hangs (the crashed thread held a lock it needs) must not keep a dead launcher
// around: the process ends after this even without a dump.
constexpr DWORD writerPatienceMs = 60000;

// The stack room Windows keeps for the handler when this thread's stack overflows.
constexpr ULONG overflowReserve = 64 * 1024;

// "Qt6Core.dll+0xa0f89": where an address lies, readable without the dump or its debugger.
void describeAddress(char* out, size_t size, DWORD64 address) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module))
        GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    std::snprintf(out, size, "%ls+0x%llx", slash ? slash + 1 : path,
                  static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
}

#if defined(__x86_64__) || defined(_M_X64)
// One frame up, with the modules' own unwind tables. False when the stack pointer leaves the
// thread's stack (an overflow, a corrupted frame): the walk ends there instead of faulting.
bool unwind(CONTEXT& context, ULONG_PTR stackLow, ULONG_PTR stackHigh) {
    if (!context.Rip || context.Rsp < stackLow || context.Rsp + 8 > stackHigh)
        return false;
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (!function) {
        // A leaf function: its return address is on top of the stack.
        context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
        context.Rsp += 8;
        return true;
    }
    void* handlerData = nullptr;
    DWORD64 establisherFrame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                     &establisherFrame, nullptr);
    return true;
}
#endif

// The crashes that raise no exception of their own, named in the frames file: their codes say
// nothing to a reader who does not know them.
const char* kindOf(DWORD code) {
    switch (code) {
    case abortCode:
        return " (abort)";
    case invalidParameterCode:
        return " (invalid C runtime parameter)";
    case terminateCode:
        return " (std::terminate)";
    case pureCallCode:
        return " (pure virtual call)";
    case threadEndedCode:
        return " (main thread ended)";
    default:
        return "";
    }
}

// Beside the dump, the crashed thread's frames as module+offset, unwound from the exception's
// context: some dump writers (Wine's among them) leave the module list and the stacks out of a
// dump written from inside the process.
void writeFrames(const wchar_t* path, const Crash& what) {
    const File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXCEPTION_POINTERS* exception = what.exception;
    if (file.get() == INVALID_HANDLE_VALUE || !exception || !exception->ExceptionRecord || !exception->ContextRecord)
        return;
    char line[MAX_PATH * 2 + 96];
    char where[MAX_PATH * 2 + 32];
    DWORD written = 0;
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    // A thread that ended leaves no address to tell.
    where[0] = '\0';
    if (record.ExceptionAddress) {
        std::snprintf(where, sizeof where, " at ");
        describeAddress(where + 4, sizeof where - 4, reinterpret_cast<DWORD64>(record.ExceptionAddress));
    }
    int length = std::snprintf(line, sizeof line, "exception 0x%08lx%s%s on thread %lu\r\n",
                               static_cast<unsigned long>(record.ExceptionCode), kindOf(record.ExceptionCode),
                               where, static_cast<unsigned long>(what.thread));
    WriteFile(file.get(), line, static_cast<DWORD>(std::max(length, 0)), &written, nullptr);
#if defined(__x86_64__) || defined(_M_X64)
    CONTEXT context = *exception->ContextRecord;
    for (int frame = 0;
         frame < 64 && context.Rip && context.Rsp >= what.stackLow && context.Rsp + 8 <= what.stackHigh;
         ++frame) {
        describeAddress(where, sizeof where, context.Rip);
        length = std::snprintf(line, sizeof line, "  %2d %s\r\n", frame, where);
        WriteFile(file.get(), line, static_cast<DWORD>(std::max(length, 0)), &written, nullptr);
        unwind(context, what.stackLow, what.stackHigh);
    }
#endif
    if (what.note[0]) {
        length = std::snprintf(line, sizeof line, "%.*s\r\n", static_cast<int>(sizeof line - 3), what.note);
        WriteFile(file.get(), line, static_cast<DWORD>(std::max(length, 0)), &written, nullptr);
    }
}

void writeDump(const Crash& what) {
    CreateDirectoryW(crashFolder, nullptr);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t path[MAX_PATH + 64];
    std::swprintf(path, sizeof path / sizeof path[0],
                  L"%ls\\ZenthraLauncher-%04u%02u%02u-%02u%02u%02u-%lu.dmp", crashFolder, now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
    wchar_t framesPath[MAX_PATH + 72];
    std::swprintf(framesPath, sizeof framesPath / sizeof framesPath[0], L"%ls.txt", path);
    writeFrames(framesPath, what);
    const File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() != INVALID_HANDLE_VALUE) {
        // The crashed thread's id and its exception, so the dump opens at the crash and not in
        // the writer's wait.
        MINIDUMP_EXCEPTION_INFORMATION where{what.thread, what.exception, FALSE};
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal,
                          what.exception ? &where : nullptr, nullptr, nullptr);
    }
}

DWORD WINAPI waitForACrash(void*) {
    const HANDLE events[] = {crashed, watchedThread};
    const DWORD woken = WaitForMultipleObjects(watchedThread ? 2 : 1, events, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 1 && InterlockedExchange(&claimed, 1) == 0) {
        // Nothing is left of the thread but its id and exit code: the dump has the other threads.
        DWORD exitCode = 0;
        if (GetExitCodeThread(watchedThread, &exitCode))
            std::snprintf(crash.note, sizeof crash.note, "the main thread ended with code %lu",
                          static_cast<unsigned long>(exitCode));
        static CONTEXT nothing{};
        static EXCEPTION_RECORD record{};
        record.ExceptionCode = threadEndedCode;
        record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        static EXCEPTION_POINTERS pointers{&record, &nothing};
        crash.thread = watchedThreadId;
        crash.exception = &pointers;
        writeDump(crash);
        TerminateProcess(GetCurrentProcess(), threadEndedCode);
        return 0;
    }
    // The thread's end racing a crash: the crashed thread has claimed the dump and hands it over.
    if (woken != WAIT_OBJECT_0)
        WaitForSingleObject(crashed, INFINITE);
    writeDump(crash);
    SetEvent(written);
    return 0;
}

// Every crash ends here, on the crashed thread: the first has its dump written, then the process
// ends with its code. Uses little stack: it may run on what an overflow left.
[[noreturn]] void endWithDump(EXCEPTION_POINTERS* exception) {
    const DWORD code =
        exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 1;
    if (InterlockedExchange(&claimed, 1) != 0) {
        // A crash while the first one's dump is written. The writer's own, or the crashed thread
        // failing again, ends the process at once; another thread lets the first dump finish.
        const DWORD self = GetCurrentThreadId();
        if (self != writerThread && self != crash.thread)
            WaitForSingleObject(written, writerPatienceMs);
        TerminateProcess(GetCurrentProcess(), code);
        std::_Exit(static_cast<int>(code));
    }
    crash.thread = GetCurrentThreadId();
    crash.exception = exception;
    GetCurrentThreadStackLimits(&crash.stackLow, &crash.stackHigh);
    if (crashed && SetEvent(crashed))
        WaitForSingleObject(written, writerPatienceMs);
    else
        writeDump(crash);
    TerminateProcess(GetCurrentProcess(), code);
    std::_Exit(static_cast<int>(code));
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    // libgcc raises a C++ throw as this exception first and asks whoever sees it unhandled to go
    // on (as the mingw runtime's own filter does): __cxa_throw then calls std::terminate, which
    // writes the dump with the exception's message.
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    if (record && (record->ExceptionCode & 0x20FFFFFF) == 0x20474343 &&
        !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE))
        return EXCEPTION_CONTINUE_EXECUTION;
    endWithDump(exception);
}

// A dump of this very place, for the crashes that come as a call instead of an exception.
[[gnu::noinline]] [[noreturn]] void endWithDumpHere(DWORD code) {
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
#if defined(__x86_64__) || defined(_M_X64)
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
#endif
    EXCEPTION_POINTERS pointers{&record, &context};
    endWithDump(&pointers);
}

void onAbort(int) {
    endWithDumpHere(abortCode);
}

void onInvalidParameter(const wchar_t* expression, const wchar_t* function, const wchar_t*, unsigned,
                        uintptr_t) {
    // Release runtimes pass no text; a debug runtime names the failed check.
    if (expression && function)
        std::snprintf(crash.note, sizeof crash.note, "invalid parameter: %ls in %ls", expression, function);
    endWithDumpHere(invalidParameterCode);
}

void onPureCall() {
    endWithDumpHere(pureCallCode);
}

// GCC's code calls __cxa_pure_virtual for a pure virtual call, which goes straight on to
// std::terminate: found among the first frames above the terminate handler, it names the crash.
bool reachedThroughPureVirtualCall() {
#if (defined(__x86_64__) || defined(_M_X64)) && defined(__GLIBCXX__)
    CONTEXT context{};
    RtlCaptureContext(&context);
    ULONG_PTR stackLow = 0;
    ULONG_PTR stackHigh = 0;
    GetCurrentThreadStackLimits(&stackLow, &stackHigh);
    // Linked statically, this is the function itself; from libstdc++'s DLL, the module exports it.
    const auto linked = reinterpret_cast<DWORD64>(&__cxxabiv1::__cxa_pure_virtual);
    for (int frame = 0; frame < 8 && unwind(context, stackLow, stackHigh); ++frame) {
        DWORD64 imageBase = 0;
        const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function)
            continue;
        const DWORD64 start = imageBase + function->BeginAddress;
        const auto exported = reinterpret_cast<DWORD64>(reinterpret_cast<void*>(
            GetProcAddress(reinterpret_cast<HMODULE>(imageBase), "__cxa_pure_virtual")));
        if (start == linked || start == exported)
            return true;
    }
#endif
    return false;
}

void onTerminate() {
    if (reachedThroughPureVirtualCall())
        endWithDumpHere(pureCallCode);
    // What was thrown, when it says: the frames of a rethrown exception are gone by now.
    if (const std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& exception) {
            std::snprintf(crash.note, sizeof crash.note, "uncaught exception: %s", exception.what());
        } catch (...) {
            std::snprintf(crash.note, sizeof crash.note, "uncaught exception of an unknown type");
        }
    }
    endWithDumpHere(terminateCode);
}

// Every C runtime in the process keeps its own handlers: the one the launcher links (msvcrt with
// mingw) and the one the system's and other vendors' DLLs use (ucrtbase). msvcrt exports few of
// these setters (Wine's none but signal and _set_error_mode), hence one by one by name; mingw's
// own _set_invalid_parameter_handler only stores a handler that msvcrt never calls.
void installInRuntime(const wchar_t* name) {
    const HMODULE runtime = GetModuleHandleW(name);
    if (!runtime)
        return;
    const auto find = [runtime](const char* function) {
        return reinterpret_cast<void*>(GetProcAddress(runtime, function));
    };
    using Signal = void (*(*)(int, void (*)(int)))(int);
    if (void* signal = find("signal"))
        reinterpret_cast<Signal>(signal)(SIGABRT, onAbort);
    // abort() asks before it raises SIGABRT, in a message box in a program with a window.
    using SetAbortBehavior = unsigned (*)(unsigned, unsigned);
    if (void* setAbortBehavior = find("_set_abort_behavior"))
        reinterpret_cast<SetAbortBehavior>(setAbortBehavior)(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
    using SetErrorMode = int (*)(int);
    if (void* setErrorMode = find("_set_error_mode"))
        reinterpret_cast<SetErrorMode>(setErrorMode)(_OUT_TO_STDERR);
    using SetInvalidParameterHandler = void* (*)(decltype(&onInvalidParameter));
    if (void* setInvalidParameterHandler = find("_set_invalid_parameter_handler"))
        reinterpret_cast<SetInvalidParameterHandler>(setInvalidParameterHandler)(onInvalidParameter);
    using SetPurecallHandler = void* (*)(decltype(&onPureCall));
    if (void* setPurecallHandler = find("_set_purecall_handler"))
        reinterpret_cast<SetPurecallHandler>(setPurecallHandler)(onPureCall);
}

struct Dump {
    std::wstring name;
    ULONGLONG written = 0;
};

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

void installCrashHandler(const std::wstring& folder) {
    wcsncpy_s(crashFolder, MAX_PATH, folder.c_str(), _TRUNCATE);
    if (!crashed) {
        crashed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &watchedThread, 0,
                            FALSE, DUPLICATE_SAME_ACCESS))
            watchedThreadId = GetCurrentThreadId();
        else
            watchedThread = nullptr;
        // Without its writer the crashed thread writes its dump itself, overflow or not.
        const HANDLE writer =
            crashed && written ? CreateThread(nullptr, 0, waitForACrash, nullptr, 0, &writerThread) : nullptr;
        if (writer)
            CloseHandle(writer);
        else
            crashed = nullptr;
    }
    ULONG reserve = overflowReserve;
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(onUnhandledException);
    std::set_terminate(onTerminate);
    installInRuntime(L"msvcrt.dll");
    installInRuntime(L"ucrtbase.dll");
}

std::vector<std::wstring> collectCrashDumps(const std::wstring& folder, size_t keep) {
    std::vector<Dump> dumps;
    WIN32_FIND_DATAW found;
    const Search search(FindFirstFileW((folder + L"\\*.dmp").c_str(), &found));
    if (search.get() == INVALID_HANDLE_VALUE)
        return {};
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            dumps.push_back(Dump{found.cFileName, (ULONGLONG(found.ftLastWriteTime.dwHighDateTime) << 32) |
                                                      found.ftLastWriteTime.dwLowDateTime});
    } while (FindNextFileW(search.get(), &found));
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
        return a.written != b.written ? a.written > b.written : a.name > b.name;
    });
    for (size_t i = keep; i < dumps.size(); ++i) {
        DeleteFileW((folder + L"\\" + dumps[i].name).c_str());
        DeleteFileW((folder + L"\\" + dumps[i].name + L".reported").c_str());
        DeleteFileW((folder + L"\\" + dumps[i].name + L".txt").c_str());
    }
    if (dumps.size() > keep)
        dumps.resize(keep);
    std::vector<std::wstring> fresh;
    for (auto it = dumps.rbegin(); it != dumps.rend(); ++it) {
        const std::wstring marker = folder + L"\\" + it->name + L".reported";
        if (exists(marker))
            continue;
        // An empty marker: made and closed at once.
        const File markerFile(
            CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        fresh.push_back(it->name);
    }
    return fresh;
}

} // namespace platform::win32

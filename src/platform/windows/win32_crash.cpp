#include "platform/windows/win32_crash.h"

#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <memory>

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

// Beside the dump, its faulting thread's frames as module+offset, unwound from the exception's
// context with the modules' own unwind tables: some dump writers (Wine's among them) leave the
// module list and the stacks out of a dump written from inside the process.
void writeFrames(const wchar_t* path, EXCEPTION_POINTERS* exception) {
    const File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE || !exception || !exception->ExceptionRecord || !exception->ContextRecord)
        return;
    char line[MAX_PATH * 2 + 96];
    char where[MAX_PATH * 2 + 32];
    DWORD written = 0;
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    describeAddress(where, sizeof where, reinterpret_cast<DWORD64>(record.ExceptionAddress));
    int length = std::snprintf(line, sizeof line, "exception 0x%08lx at %s on thread %lu\r\n",
                               static_cast<unsigned long>(record.ExceptionCode), where, GetCurrentThreadId());
    WriteFile(file.get(), line, static_cast<DWORD>(std::max(length, 0)), &written, nullptr);
#if defined(__x86_64__) || defined(_M_X64)
    // The handler runs on the crashed thread: a stack pointer outside its stack (an overflow, a
    // corrupted frame) ends the walk instead of faulting inside the handler, before the dump.
    ULONG_PTR stackLow = 0;
    ULONG_PTR stackHigh = 0;
    GetCurrentThreadStackLimits(&stackLow, &stackHigh);
    CONTEXT context = *exception->ContextRecord;
    for (int frame = 0; frame < 64 && context.Rip && context.Rsp >= stackLow && context.Rsp + 8 <= stackHigh;
         ++frame) {
        describeAddress(where, sizeof where, context.Rip);
        length = std::snprintf(line, sizeof line, "  %2d %s\r\n", frame, where);
        WriteFile(file.get(), line, static_cast<DWORD>(std::max(length, 0)), &written, nullptr);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {
            // A leaf function: its return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisherFrame = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                         &establisherFrame, nullptr);
    }
#endif
}

LONG WINAPI writeDumpAndEnd(EXCEPTION_POINTERS* exception) {
    const DWORD code =
        exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 1;
    CreateDirectoryW(crashFolder, nullptr);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t path[MAX_PATH + 64];
    std::swprintf(path, sizeof path / sizeof path[0],
                  L"%ls\\ZenthraLauncher-%04u%02u%02u-%02u%02u%02u-%lu.dmp", crashFolder, now.wYear,
                  now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
    wchar_t framesPath[MAX_PATH + 72];
    std::swprintf(framesPath, sizeof framesPath / sizeof framesPath[0], L"%ls.txt", path);
    writeFrames(framesPath, exception);
    const File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION where{GetCurrentThreadId(), exception, FALSE};
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal,
                          exception ? &where : nullptr, nullptr, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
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
    SetUnhandledExceptionFilter(writeDumpAndEnd);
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

#include "platform/windows/win32_crash.h"

#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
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

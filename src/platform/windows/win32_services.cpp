#include "platform/windows/win32_services.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#pragma comment(lib, "shell32.lib")
#pragma comment(lib, "ole32.lib")
#pragma comment(lib, "version.lib")
#pragma comment(lib, "uuid.lib")
#endif

namespace platform::win32 {

namespace {

// `subject` is what the system's text calls "%1" ("Bad EXE format for %1."): the file it failed on.
[[noreturn]] void throwLastError(unsigned long code, const std::wstring& subject = {}) {
    throw Win32Error(code, systemMessage(code, subject));
}

// Neither rooted ("\\x", "\\\\server") nor on a drive ("C:x" is left alone too: it names the
// current folder of that drive, not the working directory).
bool isRelative(const std::wstring& name) {
    if (name.empty() || name[0] == L'\\' || name[0] == L'/')
        return false;
    return name.size() < 2 || name[1] != L':';
}

std::wstring joinPath(const std::wstring& directory, const std::wstring& name) {
    if (directory.empty())
        return name;
    const wchar_t last = directory.back();
    return (last == L'\\' || last == L'/') ? directory + name : directory + L'\\' + name;
}

struct LocalFreer {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};
struct CoTaskMemFreer {
    void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
struct ComReleaser {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ShellExecuteEx wants COM on the calling thread; a GUI thread already has it, a test program
// may not. Balanced only when this call did the initialising.
class ComScope {
public:
    ComScope()
        : _initialised(
              SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope() {
        if (_initialised)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool _initialised;
};

std::wstring queryVersionString(const std::vector<unsigned char>& block, const wchar_t* field) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    std::vector<std::wstring> prefixes;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &size) &&
        translations) {
        for (UINT i = 0; i < size / sizeof(Translation); ++i) {
            wchar_t prefix[64];
            swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[i].language,
                     translations[i].codePage);
            prefixes.emplace_back(prefix);
        }
    }
    prefixes.emplace_back(L"\\StringFileInfo\\040904b0\\");
    prefixes.emplace_back(L"\\StringFileInfo\\040904e4\\");
    for (const std::wstring& prefix : prefixes) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring query = prefix + field;
        if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value &&
            length > 1)
            return std::wstring(value, wcsnlen(value, length));
    }
    return {};
}

std::wstring folderName(std::wstring text) {
    for (wchar_t& c : text) {
        if (c < 32 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
            c = L'_';
    }
    return text;
}

} // namespace

std::string systemMessage(unsigned long code, const std::wstring& subject) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return "system error " + std::to_string(code);
    const std::unique_ptr<wchar_t, LocalFreer> owner(buffer);
    std::wstring text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (!subject.empty()) {
        for (size_t at = text.find(L"%1"); at != std::wstring::npos; at = text.find(L"%1", at + subject.size()))
            text.replace(at, 2, subject);
    }
    return toUtf8(text);
}

std::string toUtf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::optional<std::wstring> readLocalMachineText(const std::wstring& keyPath, const std::wstring& valueName) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS)
        throwLastError(static_cast<unsigned long>(opened));
    std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)> closer(key, &RegCloseKey);

    // The value may grow between asking its size and reading it; ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_LINK)
            return std::nullopt;
        std::vector<unsigned char> data(size + sizeof(wchar_t));
        DWORD read = size;
        status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, data.data(), &read);
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_LINK)
            return std::nullopt;
        // Stored strings need not end in a null character, and may hold one before their end.
        std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), read / sizeof(wchar_t));
        const size_t end = text.find(L'\0');
        if (end != std::wstring::npos)
            text.resize(end);
        return text;
    }
    return std::nullopt;
}

std::wstring quoteArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // Doubled, so that the closing quote stays a quote.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
            quoted.push_back(L'"');
        } else {
            quoted.append(backslashes, L'\\');
            quoted.push_back(*it);
        }
    }
    quoted.push_back(L'"');
    return quoted;
}

std::wstring joinArguments(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty())
            line.push_back(L' ');
        line += quoteArgument(argument);
    }
    return line;
}

ProcessHandle shellStart(const std::wstring& workingDirectory, const std::wstring& name,
                         const std::vector<std::wstring>& arguments, bool keepHandle, void* owner) {
    ComScope com;
    std::wstring file = name;
    if (isRelative(name) && exists(joinPath(workingDirectory, name)))
        file = joinPath(workingDirectory, name);
    const std::wstring parameters = joinArguments(arguments);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC: the launcher may end right after this call returns. NO_UI: report the failure
    // to the caller instead of a message box nobody asked for.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = static_cast<HWND>(owner);
    info.lpVerb = nullptr;
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        throwLastError(GetLastError(), name);
    ProcessHandle process(info.hProcess);
    if (!keepHandle)
        process.reset();
    return process;
}

unsigned long startAndWait(const std::wstring& workingDirectory, const std::wstring& name,
                           const std::vector<std::wstring>& arguments, void* owner) {
    const ProcessHandle process = shellStart(workingDirectory, name, arguments, true, owner);
    if (!process)
        return 0;
    if (WaitForSingleObject(static_cast<HANDLE>(process.get()), INFINITE) != WAIT_OBJECT_0)
        throwLastError(GetLastError());
    DWORD code = 0;
    if (!GetExitCodeProcess(static_cast<HANDLE>(process.get()), &code))
        throwLastError(GetLastError());
    return static_cast<unsigned long>(code);
}

std::optional<unsigned long> exitCodeIfEnded(void* process) {
    if (!process)
        return 0UL;
    if (WaitForSingleObject(static_cast<HANDLE>(process), 0) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(static_cast<HANDLE>(process), &code))
        return static_cast<unsigned long>(GetLastError());
    return static_cast<unsigned long>(code);
}

void HandleCloser::operator()(void* handle) const noexcept {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(static_cast<HANDLE>(handle));
}

void deleteFile(const std::wstring& workingDirectory, const std::wstring& name) {
    // As `del` run in the working directory would: a relative path, with or without folders,
    // is taken from there and never from wherever this process happens to stand.
    const std::wstring path = isRelative(name) ? joinPath(workingDirectory, name) : name;
    if (!DeleteFileW(path.c_str()))
        throwLastError(GetLastError());
}

bool openUrl(const std::wstring& url) {
    ComScope com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}

void createDirectories(const std::wstring& path) {
    // Each prefix that ends before a separator is a parent; drive roots and UNC shares already
    // exist and fail harmlessly.
    for (size_t i = path.find_first_of(L"\\/"); i != std::wstring::npos;
         i = path.find_first_of(L"\\/", i + 1)) {
        if (i > 0)
            CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
    if (!CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS)
            throwLastError(code);
    }
}

std::wstring temporaryDirectory() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        throwLastError(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    std::wstring path(buffer, length);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    if (!exists(path))
        createDirectories(path);
    return path;
}

std::wstring cacheDirectory() {
    PWSTR localAppData = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &localAppData);
    // Freed on both paths: the call may hand out memory even when it fails.
    const std::unique_ptr<wchar_t, CoTaskMemFreer> owner(localAppData);
    if (FAILED(found))
        throwLastError(static_cast<unsigned long>(found));
    const std::wstring base(localAppData);

    std::wstring executable(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, executable.data(), static_cast<DWORD>(executable.size()));
        if (length == 0)
            throwLastError(GetLastError());
        if (length < executable.size()) {
            executable.resize(length);
            break;
        }
        executable.resize(executable.size() * 2);
    }

    std::wstring company;
    std::wstring product;
    DWORD ignored = 0;
    const DWORD infoSize = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    if (infoSize > 0) {
        std::vector<unsigned char> block(infoSize);
        if (GetFileVersionInfoW(executable.c_str(), 0, infoSize, block.data())) {
            company = queryVersionString(block, L"CompanyName");
            product = queryVersionString(block, L"ProductName");
        }
    }
    if (product.empty()) {
        const size_t slash = executable.find_last_of(L"\\/");
        product = slash == std::wstring::npos ? executable : executable.substr(slash + 1);
        const size_t dot = product.find_last_of(L'.');
        if (dot != std::wstring::npos && dot > 0)
            product.resize(dot);
    }
    std::wstring path = base;
    if (!company.empty())
        path = joinPath(path, folderName(company));
    path = joinPath(path, folderName(product));
    createDirectories(path);
    return path;
}

namespace {

// Whether a new file can be made in the folder that holds `path`: tried with a file that goes
// again when its handle closes.
bool folderTakesFiles(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
    const std::wstring probe =
        joinPath(folder, L".zenthra-write-check-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount64()));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(file);
    return true;
}

} // namespace

UniqueHandle openExclusively(const std::wstring& path, bool* busy, unsigned long* error) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const unsigned long code = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (error)
        *error = code;
    // Access denied is what a lock whose holder is letting go gives (its deletion pending), and
    // also what a folder this user may not write gives: only the first is another launcher.
    *busy = code == ERROR_SHARING_VIOLATION || (code == ERROR_ACCESS_DENIED && folderTakesFiles(path));
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    return UniqueHandle(file);
}

namespace {

FileId idFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// `path` opened as itself (a link is not followed) and kept only when it is a plain file: a
// folder or a link gives null with ERROR_BAD_FILE_TYPE, any other failure the system's code.
UniqueHandle openPlain(const std::wstring& path, unsigned long access, unsigned long sharing,
                       unsigned long disposition, unsigned long* error) {
    HANDLE file = CreateFileW(path.c_str(), access, sharing, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    UniqueHandle held(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        *error = GetLastError();
        return nullptr;
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        *error = ERROR_BAD_FILE_TYPE;
        return nullptr;
    }
    *error = 0;
    return held;
}

} // namespace

UniqueHandle openForStart(const std::wstring& path, unsigned long* error) {
    return openPlain(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, error);
}

UniqueHandle openToWrite(const std::wstring& path, bool startOver, bool othersMayRename,
                         unsigned long* error) {
    UniqueHandle file = openPlain(
        path, GENERIC_WRITE, FILE_SHARE_READ | (othersMayRename ? FILE_SHARE_DELETE : 0), OPEN_ALWAYS, error);
    if (!file)
        return nullptr;
    FILE_END_OF_FILE_INFO empty{};
    const LARGE_INTEGER none{};
    if (startOver ? !SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &empty, sizeof empty)
                  : !SetFilePointerEx(file.get(), none, nullptr, FILE_END)) {
        *error = GetLastError();
        return nullptr;
    }
    return file;
}

UniqueHandle openForDownload(const std::wstring& path, unsigned long* error) {
    return openPlain(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, OPEN_ALWAYS, error);
}

void renameHeld(void* file, const std::wstring& to) {
    // FILE_RENAME_INFO ends in the name itself, as long as it needs.
    const size_t bytes = sizeof(FILE_RENAME_INFO) + (to.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    if (!SetFileInformationByHandle(static_cast<HANDLE>(file), FileRenameInfo, info,
                                    static_cast<DWORD>(bytes)))
        throwLastError(GetLastError(), to);
}

UniqueHandle reopenForStart(UniqueHandle file) {
    // The writer's own sharing lets a reader in only if that reader lets writers be: the first
    // reader shares writing, the writer goes, then the hold that shares only reading replaces
    // it. A program that opened the file to write in between keeps it, and the last step fails.
    HANDLE shared =
        ReOpenFile(file.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (shared == INVALID_HANDLE_VALUE)
        throwLastError(GetLastError());
    UniqueHandle reader(shared);
    file.reset();
    HANDLE held = ReOpenFile(reader.get(), GENERIC_READ, FILE_SHARE_READ, 0);
    if (held == INVALID_HANDLE_VALUE)
        throwLastError(GetLastError());
    return UniqueHandle(held);
}

void writeAt(void* file, unsigned long long offset, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFull);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(file), bytes, wanted, &written, &at))
            throwLastError(GetLastError());
        if (written == 0)
            throwLastError(ERROR_DISK_FULL);
        bytes += written;
        size -= written;
        offset += written;
    }
}

UniqueHandle openToRead(const std::wstring& path, unsigned long* error) {
    return openPlain(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     OPEN_EXISTING, error);
}

std::optional<FileId> fileIdOf(void* file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(static_cast<HANDLE>(file), &info))
        return std::nullopt;
    return idFrom(info);
}

std::optional<FileId> plainFileIdAt(const std::wstring& path) {
    // No access asked beyond the attributes, and every kind of sharing: looking never gets in the
    // way of whoever holds the file.
    unsigned long error = 0;
    const UniqueHandle file = openPlain(path, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, &error);
    return file ? fileIdOf(file.get()) : std::nullopt;
}

size_t readAt(void* file, unsigned long long offset, void* buffer, size_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFull);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!ReadFile(static_cast<HANDLE>(file), buffer, wanted, &read, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        throwLastError(code);
    }
    return read;
}

ProcessHandle startScriptHost(const std::wstring& workingDirectory, const std::wstring& script,
                              const std::vector<std::wstring>& arguments, void* inherited) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throwLastError(GetLastError());
    const std::wstring host = std::wstring(system, length) + L"\\wscript.exe";
    std::vector<std::wstring> words{host, L"//B", L"//NoLogo", script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::wstring commandLine = joinArguments(words);

    // Only a copy of the held handle is made inheritable, and the list below names it alone,
    // so the host gets that handle and nothing else this process has open.
    UniqueHandle copy;
    if (inherited) {
        HANDLE duplicate = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), static_cast<HANDLE>(inherited), GetCurrentProcess(),
                             &duplicate, 0, TRUE, DUPLICATE_SAME_ACCESS))
            throwLastError(GetLastError());
        copy.reset(duplicate);
    }
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listMemory(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        throwLastError(GetLastError());
    struct ListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListEnd() { DeleteProcThreadAttributeList(list); }
    } listEnd{list};
    HANDLE handles[1] = {copy.get()};
    if (copy && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                           sizeof(handles), nullptr, nullptr))
        throwLastError(GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    // No standard handles either: a host holding the launcher's output pipe would keep whoever
    // reads it (a console, a test) waiting until the whole update has run.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = nullptr;
    startup.StartupInfo.hStdError = nullptr;
    startup.lpAttributeList = copy ? list : nullptr;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(host.c_str(), commandLine.data(), nullptr, nullptr, copy ? TRUE : FALSE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup.StartupInfo,
                        &process))
        throwLastError(GetLastError(), host);
    CloseHandle(process.hThread);
    return ProcessHandle(process.hProcess);
}

unsigned long currentSessionId() {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return 0;
    return session;
}

UniqueHandle announceLauncherRunning() {
    // Not owned: its existence is the message, and it goes with the last launcher's end.
    return UniqueHandle(CreateMutexW(nullptr, FALSE, launcherRunningName));
}

InstanceMutex createInstanceMutex(const std::wstring& name, bool* existed, unsigned long* error) {
    const std::wstring full = L"Local\\" + name;
    HANDLE made = CreateMutexW(nullptr, TRUE, full.c_str());
    // Read before anything else can set the thread's last error.
    *error = GetLastError();
    *existed = made && *error == ERROR_ALREADY_EXISTS;
    if (!made)
        return nullptr;
    if (*existed) {
        // Opened, not made: not ours to release, only to close.
        const UniqueHandle opened(made);
        return nullptr;
    }
    return InstanceMutex(made);
}

void InstanceMutexCloser::operator()(void* mutex) const noexcept {
    if (mutex) {
        ReleaseMutex(static_cast<HANDLE>(mutex));
        CloseHandle(static_cast<HANDLE>(mutex));
    }
}

void attachParentConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return; // redirected to a file or a pipe: it stays there
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (std::freopen("CONOUT$", "w", stdout))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
}

void setTaskbarProgress(void* window, int state, double ratio) {
    // Made once, on the thread that shows progress (the UI thread, where Qt has set up COM).
    static ITaskbarList3* list = []() -> ITaskbarList3* {
        ITaskbarList3* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&made))) ||
            !made)
            return nullptr;
        // Kept for the process's life once it works; released at once when it does not.
        std::unique_ptr<ITaskbarList3, ComReleaser> owner(made);
        if (FAILED(made->HrInit()))
            return nullptr;
        return owner.release();
    }();
    if (!list || !window)
        return;
    HWND hwnd = static_cast<HWND>(window);
    static constexpr TBPFLAG flags[] = {TBPF_NOPROGRESS, TBPF_NORMAL, TBPF_INDETERMINATE, TBPF_ERROR};
    list->SetProgressState(hwnd, flags[state >= 0 && state <= 3 ? state : 0]);
    if (state == 1 || state == 3) {
        constexpr ULONGLONG total = 1000;
        const double clamped = ratio < 0 ? 0 : (ratio > 1 ? 1 : ratio);
        list->SetProgressValue(hwnd, static_cast<ULONGLONG>(clamped * total), total);
    }
}

void flashUntilForeground(void* window) {
    if (!window)
        return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = static_cast<HWND>(window);
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}

void allowAnyForegroundWindow() {
    AllowSetForegroundWindow(ASFW_ANY);
}

} // namespace platform::win32

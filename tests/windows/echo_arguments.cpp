// Writes the arguments it was started with next to itself, once as the C runtime split them
// and once as CommandLineToArgvW did, so that a test sees what really arrived. When the first
// two arguments are `--wait-for PATH` it first waits for PATH to exist, which lets a test show
// that whoever started it did not wait for it; `--exit-with N` makes it end with N.

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring besideExecutable(const wchar_t* name) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// Each argument followed by a null character, so that any text can be told apart.
bool writeArguments(const wchar_t* name, int count, wchar_t** arguments) {
    std::string bytes;
    for (int i = 1; i < count; ++i) {
        bytes += utf8(arguments[i]);
        bytes.push_back('\0');
    }
    // Written under another name and renamed, so that the test never reads half a file.
    const std::wstring target = besideExecutable(name);
    const std::wstring partial = target + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 2 && std::wstring(argv[1]) == L"--wait-for") {
        for (int i = 0; i < 1200 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(100);
    }
    // `--exit-with N` (after any --wait-for): ends with N once the arguments are written.
    int exitCode = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"--exit-with")
            exitCode = _wtoi(argv[i + 1]);
    }
    int count = 0;
    wchar_t** shellArguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool written = writeArguments(L"arguments.crt", argc, argv) && shellArguments &&
                         writeArguments(L"arguments.shell", count, shellArguments);
    LocalFree(shellArguments);
    return written ? exitCode : 1;
}

// Demo ZenthraSetup.exe: what Zenthra's real setup program does, as far as the launcher can
// see it. Run with the three silent switches it installs a copy of itself as Zenthra.exe under
// Program Files and records the version and folder under Zenthra's registry key; started as
// Zenthra.exe it is the demo game, which only notes that it was started.

#include "demo_support.h"

#include <shlobj.h>

namespace {

constexpr const wchar_t* registryKey = L"SOFTWARE\\Velmora\\Zenthra"; // config/demo.env
constexpr const wchar_t* version = ZENTHRA_DEMO_VERSION;

int runGame(int argc, wchar_t** argv) {
    const std::wstring self = demo::modulePath();
    wchar_t directory[MAX_PATH * 2];
    GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
    return demo::appendLine(self + L".started", L"Zenthra " + std::wstring(version) + L" started in " +
                                                    directory + L" with " + demo::commandLineOf(argc, argv))
               ? 0
               : 1;
}

int install(int argc, wchar_t** argv) {
    if (!demo::silentSwitchesGiven(argc, argv))
        return 2; // a real setup would show its wizard: the launcher must never cause that
    wchar_t programFiles[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles)))
        return 3;
    const std::wstring folder = std::wstring(programFiles) + L"\\Velmora\\Zenthra";
    if (SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr) != ERROR_SUCCESS &&
        GetLastError() != ERROR_ALREADY_EXISTS &&
        GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        return 4;
    if (!CopyFileW(demo::modulePath().c_str(), (folder + L"\\Zenthra.exe").c_str(), FALSE))
        return 5;
    demo::appendLine(folder + L"\\setup-arguments.txt", demo::commandLineOf(argc, argv));
    if (!demo::writeLocalMachine(registryKey, L"InstallPath", folder) ||
        !demo::writeLocalMachine(registryKey, L"Version", version))
        return 6;
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (lstrcmpiW(demo::nameOf(demo::modulePath()).c_str(), L"Zenthra.exe") == 0)
        return runGame(argc, argv);
    return install(argc, argv);
}

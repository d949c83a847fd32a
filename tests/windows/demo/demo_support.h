#pragma once

// Small helpers shared by the demo Windows programs the Wine tests run: plain Win32, no C++
// runtime DLLs needed (they are linked statically), so each .exe runs alone in a fresh prefix.

#include <windows.h>

#include <string>

namespace demo {

inline std::wstring modulePath() {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::wstring(buffer, length);
}

inline std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

inline std::wstring nameOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

inline std::wstring environment(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    return length > 0 && length < std::size(buffer) ? std::wstring(buffer, length) : std::wstring();
}

// Appends one UTF-8 line to `path`.
inline bool appendLine(const std::wstring& path, const std::wstring& line) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring text = line + L"\r\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// True when the three switches a silent setup is run with are all on the command line.
inline bool silentSwitchesGiven(int argc, wchar_t** argv) {
    bool verySilent = false, suppress = false, noRestart = false;
    for (int i = 1; i < argc; ++i) {
        verySilent |= lstrcmpiW(argv[i], L"/VERYSILENT") == 0;
        suppress |= lstrcmpiW(argv[i], L"/SUPPRESSMSGBOXES") == 0;
        noRestart |= lstrcmpiW(argv[i], L"/NORESTART") == 0;
    }
    return verySilent && suppress && noRestart;
}

inline std::wstring commandLineOf(int argc, wchar_t** argv) {
    std::wstring line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? L" " : L"") + std::wstring(L"[") + argv[i] + L"]";
    return line;
}

// Writes the text values of HKLM\`key` in the 64-bit view, as a 64-bit launcher reads them.
inline bool writeLocalMachine(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result =
        RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

inline std::wstring readLocalMachine(const std::wstring& key, const std::wstring& name) {
    wchar_t buffer[4096];
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

} // namespace demo

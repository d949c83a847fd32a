// Links the launcher's crash handler and crashes on request, so a Linux test can see under Wine
// what a crash of the launcher leaves: `crash_probe FOLDER report` prints the dumps not yet
// reported (one name a line, keeping the five newest), `crash_probe FOLDER crash` installs the
// handler and dereferences a null pointer.

#include "platform/windows/win32_crash.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    const std::wstring folder = argv[1];
    const std::wstring what = argv[2];
    if (what == L"report") {
        for (const std::wstring& name : platform::win32::collectCrashDumps(folder, 5))
            std::wprintf(L"%ls\n", name.c_str());
        return 0;
    }
    if (what == L"crash") {
        platform::win32::installCrashHandler(folder);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    return 3;
}

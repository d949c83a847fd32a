// Stands in for an installed program in the update script's tests: notes in
// "<own path>.started" that it was started, from which folder and with which arguments. With
// ZENTHRA_DEMO_STAY_SECONDS set it then stays that long, as a launcher that is still open.

#include "demo_support.h"

int wmain(int argc, wchar_t** argv) {
    wchar_t directory[MAX_PATH * 2];
    GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
    const bool noted = demo::appendLine(demo::modulePath() + L".started", std::wstring(L"started in ") + directory +
                                                                             L" with " + demo::commandLineOf(argc, argv));
    wchar_t stay[16] = {};
    if (GetEnvironmentVariableW(L"ZENTHRA_DEMO_STAY_SECONDS", stay, static_cast<DWORD>(std::size(stay))) > 0)
        Sleep(static_cast<DWORD>(_wtoi(stay)) * 1000);
    return noted ? 0 : 1;
}

// Stands in for an installed program in the update script's tests: notes in
// "<own path>.started" that it was started, from which folder and with which arguments.

#include "demo_support.h"

int wmain(int argc, wchar_t** argv) {
    wchar_t directory[MAX_PATH * 2];
    GetCurrentDirectoryW(static_cast<DWORD>(std::size(directory)), directory);
    return demo::appendLine(demo::modulePath() + L".started", std::wstring(L"started in ") + directory +
                                                                  L" with " + demo::commandLineOf(argc, argv))
               ? 0
               : 1;
}

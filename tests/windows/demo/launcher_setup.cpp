// Demo ZenthraLauncherSetup.exe for the self-update journey: it stands for a newer launcher
// setup. Run with the three silent switches it records its version under the launcher's
// registry key (keeping the install folder) and notes the run in that folder. With
// ZENTHRA_DEMO_SETUP_EXIT set it fails with that code and changes nothing, as a broken setup
// would.

#include "demo_support.h"

namespace {

constexpr const wchar_t* registryKey = L"SOFTWARE\\Velmora\\ZenthraLauncher"; // config/demo.env
constexpr const wchar_t* version = ZENTHRA_DEMO_VERSION;

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring record = demo::environment(L"ZENTHRA_DEMO_SETUP_RECORD");
    if (!record.empty())
        demo::appendLine(record, demo::nameOf(demo::modulePath()) + L" " + demo::commandLineOf(argc, argv));
    const std::wstring failure = demo::environment(L"ZENTHRA_DEMO_SETUP_EXIT");
    if (!failure.empty())
        return _wtoi(failure.c_str());
    if (!demo::silentSwitchesGiven(argc, argv))
        return 2;
    const std::wstring folder = demo::readLocalMachine(registryKey, L"InstallPath");
    if (!folder.empty())
        demo::appendLine(folder + L"\\launcher-setup-ran.txt", std::wstring(L"launcher setup ") + version);
    return demo::writeLocalMachine(registryKey, L"Version", version) ? 0 : 6;
}

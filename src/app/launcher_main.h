#pragma once

namespace app {

// The launcher's start-up, kept out of main.cpp so the benchmarks and tests can reach it.
int launcherMain(int argc, char** argv);

// Makes the pictures and fonts compiled into the executable reachable. Font faces register
// when text first needs them (core::usePretendardFace).
void initLauncherAssets();

// initLauncherAssets() with every font face registered at once, for programs that draw every
// screen straight away (tests, tools).
void initLauncherResources();

// The window-ready action: fixes the window at 1280 x 720, centres and shows it.
void launcherWindowReady();

} // namespace app

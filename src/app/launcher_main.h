#pragma once

// The launcher's start-up, kept out of main.cpp so the benchmarks and tests can reach it.
int launcherMain(int argc, char** argv);

// Loads the fonts and pictures compiled into the executable.
void initLauncherResources();

// The window-ready action: fixes the window at 1280 x 720, centres and shows it.
void launcherWindowReady();

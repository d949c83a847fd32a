/*
 * Passes the command line to launcherMain and returns its exit code.
 */
#include "app/launcher_main.h"

int main(int argc, char** argv) {
    return app::launcherMain(argc, argv);
}

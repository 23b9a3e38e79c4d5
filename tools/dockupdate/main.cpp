// The update program on the virtual host: dockupdate [--dock FILE] ITEM...
// Exit codes: 0 the update succeeded (or --help printed the usage), 1 it failed, 2 bad arguments or run files, 3 the dialog did
// not end within its bound (--dialog).
#include <cstdio>
#include <string>
#include <vector>

#include "dockupdate/DockUpdateProgram.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return dockupdate::RunProgram(args);
}

#pragma once
// The update program's run: reads the command line and the dock file, installs the virtual host
// around the dock, runs the update on its worker thread and reports it; --help (or -h) only prints
// the usage. Exit codes: 0 the update succeeded (or the usage was asked for), 1 it failed, 2 bad
// arguments or run files, 3 the dialog's run did not end in time.
#include <string>
#include <vector>

namespace dockupdate {

constexpr int kExitSuccess = 0;
constexpr int kExitUpdateFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNoEnd = 3;

// Runs the program with its arguments (without the program's name); returns the exit code.
int RunProgram(const std::vector<std::string>& args);

}  // namespace dockupdate

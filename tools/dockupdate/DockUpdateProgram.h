#pragma once
// The update program's run: reads the command line and the dock file, installs the virtual host
// around the dock, runs the update on its worker thread and reports it.
#include <string>
#include <vector>

namespace dockupdate {

constexpr int kExitSuccess = 0;
constexpr int kExitUpdateFailed = 1;
constexpr int kExitBadInput = 2;

// Runs the program with its arguments (without the program's name); returns the exit code.
int RunProgram(const std::vector<std::string>& args);

}  // namespace dockupdate

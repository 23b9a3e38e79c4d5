#pragma once
// Where the two driver packages lie and how their installer "DIFxCmd.exe" is run on them. Both
// packages lie below the program's own folder, each with its own copy of the installer, which is
// always run by its absolute path with the package folder as its working directory.
#include <string>

namespace app {

enum class DriverPackage {
    ClassFilter,  // the class filter driver "kvusbflt"
    WinUsb,       // the WinUSB function driver of the Power Delivery/Billboard function
};

enum class DriverAction { Install, Remove };

// The installer's log, which the tool shows after a failed installation.
constexpr const char* kDifxLogPath = "c:\\KvDifxCmd.log";

// The folder of the class filter driver's variants: the program's folder + "Driver\Device Filter\".
std::string FilterDriverBaseFolder();
// The package's folder for this system, absolute and ending with a backslash: the filter
// driver's variant folder (as the package check finds it), or "Driver\WinUSB\" + "amd64" on
// 64-bit Windows, else "x86".
std::string DriverPackageFolder(DriverPackage package);

// One run of the installer: the program is `folder` + "DIFxCmd.exe", run in `folder`.
struct DifxCommand {
    std::string folder;  // absolute, ending with a backslash
    std::string parameters;
};
// "/i" or "/u", a blank, the quoted path of the package's .inf, and for the class filter driver's
// Windows 10 variants " Win10".
DifxCommand DifxCommandFor(DriverPackage package, DriverAction action);

}  // namespace app

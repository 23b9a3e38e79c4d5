/*
 * Builds the absolute package folders under the program folder, and the installer's command line
 * for each package and action.
 */
#include "app/DriverPackages.h"

#include "core/FilterDriverState.h"
#include "core/IniFile.h"
#include "core/OsQueries.h"

namespace app {
namespace {

constexpr const char* kWin10VariantPrefix = "Win10_";

}  // namespace

std::string FilterDriverBaseFolder() { return ProgramFolder() + "Driver\\Device Filter\\"; }

std::string DriverPackageFolder(DriverPackage package) {
    // The filter folder depends on the variant that the package check reports; the WinUSB folder
    // depends only on the system's bitness.
    if (package == DriverPackage::ClassFilter) return FilterDriverBaseFolder() + kvi::FilterDriverVariant() + "\\";
    return ProgramFolder() + "Driver\\WinUSB\\" + (Is64BitOs() ? "amd64" : "x86") + "\\";
}

DifxCommand DifxCommandFor(DriverPackage package, DriverAction action) {
    DifxCommand command;
    command.folder = DriverPackageFolder(package);
    const bool filter = package == DriverPackage::ClassFilter;
    const std::string inf = filter ? "kvusbflt.inf" : "WinUsbFuncDriver.inf";
    // For example, installing the filter driver gives /i followed by the quoted folder path joined
    // with kvusbflt.inf.
    command.parameters = std::string(action == DriverAction::Install ? "/i" : "/u") + " \"" + command.folder + inf + "\"";
    // rfind from position 0 can only match at the start, which makes this a prefix test for
    // Win10_.
    if (filter && kvi::FilterDriverVariant().rfind(kWin10VariantPrefix, 0) == 0) command.parameters += " Win10";
    return command;
}

}  // namespace app

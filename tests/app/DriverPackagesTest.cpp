/*
 * Checks that DifxCommandFor picks the driver package folder and the installer's command line from
 * the simulated Windows version, WOW64 flag and native machine. Each case sets those three host
 * settings, builds the expected folder below the program's "prog\" folder, puts that folder into
 * the case's parameter template, and compares both with the returned command.
 */
#include "app/DriverPackages.h"

#include <gtest/gtest.h>

#include "VirtualHostFixture.h"

namespace {

class DriverPackagesTest : public app_testing::VirtualHostTest {};

TEST_F(DriverPackagesTest, EachSystemGetsItsFolderAndCommandLine) {
    // One row per system, package and action: the host settings to simulate and the folder and
    // parameters the command must carry.
    struct Case {
        uint32_t major, minor;
        bool wow64;
        uint16_t machine;
        app::DriverPackage package;
        app::DriverAction action;
        const char* folder;  // below the program's folder
        const char* parameters;  // %s: the folder without its last backslash
    };
    using app::DriverAction;
    using app::DriverPackage;
    const uint16_t x64 = platform::kMachineAmd64, x86 = platform::kMachineI386, arm = platform::kMachineArm64;
    // The table shows the rules: Windows 10 filter packages use "Win10_" folders and end with "
    // Win10", removal uses "/u" instead of "/i", and every 64-bit WinUSB case, arm64 included,
    // uses the amd64 folder.
    const Case cases[] = {
        {6, 1, true, x64, DriverPackage::ClassFilter, DriverAction::Install, "Driver\\Device Filter\\x64", "/i \"%s\\kvusbflt.inf\""},
        {6, 1, true, x64, DriverPackage::ClassFilter, DriverAction::Remove, "Driver\\Device Filter\\x64", "/u \"%s\\kvusbflt.inf\""},
        {6, 1, true, x64, DriverPackage::WinUsb, DriverAction::Install, "Driver\\WinUSB\\amd64", "/i \"%s\\WinUsbFuncDriver.inf\""},
        {6, 1, false, x86, DriverPackage::ClassFilter, DriverAction::Install, "Driver\\Device Filter\\x86", "/i \"%s\\kvusbflt.inf\""},
        {6, 1, false, x86, DriverPackage::ClassFilter, DriverAction::Remove, "Driver\\Device Filter\\x86", "/u \"%s\\kvusbflt.inf\""},
        {6, 1, false, x86, DriverPackage::WinUsb, DriverAction::Install, "Driver\\WinUSB\\x86", "/i \"%s\\WinUsbFuncDriver.inf\""},
        {10, 0, true, x64, DriverPackage::ClassFilter, DriverAction::Install, "Driver\\Device Filter\\Win10_x64", "/i \"%s\\kvusbflt.inf\" Win10"},
        {10, 0, true, x64, DriverPackage::ClassFilter, DriverAction::Remove, "Driver\\Device Filter\\Win10_x64", "/u \"%s\\kvusbflt.inf\" Win10"},
        {10, 0, true, x64, DriverPackage::WinUsb, DriverAction::Install, "Driver\\WinUSB\\amd64", "/i \"%s\\WinUsbFuncDriver.inf\""},
        {10, 0, false, x86, DriverPackage::ClassFilter, DriverAction::Install, "Driver\\Device Filter\\Win10_x86", "/i \"%s\\kvusbflt.inf\" Win10"},
        {10, 0, false, x86, DriverPackage::ClassFilter, DriverAction::Remove, "Driver\\Device Filter\\Win10_x86", "/u \"%s\\kvusbflt.inf\" Win10"},
        {10, 0, true, arm, DriverPackage::ClassFilter, DriverAction::Install, "Driver\\Device Filter\\Win10_arm64", "/i \"%s\\kvusbflt.inf\" Win10"},
        {10, 0, true, arm, DriverPackage::ClassFilter, DriverAction::Remove, "Driver\\Device Filter\\Win10_arm64", "/u \"%s\\kvusbflt.inf\" Win10"},
        {10, 0, true, arm, DriverPackage::WinUsb, DriverAction::Install, "Driver\\WinUSB\\amd64", "/i \"%s\\WinUsbFuncDriver.inf\""},
    };
    for (const Case& c : cases) {
        // All three settings are set again for every case, so no case depends on the one before
        // it.
        os.settings.version = {platform::kPlatformNt, c.major, c.minor, 0};
        os.settings.wow64 = c.wow64;
        os.settings.nativeMachine = c.machine;
        // For example, the first case expects folder.Path("prog\\") followed by "Driver\\Device
        // Filter\\x64", with no trailing backslash.
        const std::string expected = folder.Path("prog\\") + c.folder;
        std::string parameters = c.parameters;
        // Only the first "%s" is replaced; each template holds exactly one, so find never returns
        // npos here.
        parameters.replace(parameters.find("%s"), 2, expected);
        // Failures name the fully expanded parameters, which tells the cases apart.
        SCOPED_TRACE(parameters);
        const app::DifxCommand command = app::DifxCommandFor(c.package, c.action);
        // The command's folder ends with a backslash, while the folder inside the parameters has
        // none.
        EXPECT_EQ(command.folder, expected + "\\");
        EXPECT_EQ(command.parameters, parameters);
    }
}

}  // namespace

#pragma once
// Whether the class filter driver "kvusbflt" is installed, whether its driver package lies in the
// folder given, and the one judgement of a run of the package's installer "DIFxCmd.exe".
#include <string>

#include "core/ResultCodes.h"

namespace kvi {

// The product key (first subkey: the installed version) below HKEY_LOCAL_MACHINE.
constexpr const char* kFilterProductKey = "SOFTWARE\\Korvane\\Korvane Generic USB Class Filter Driver";
constexpr const char* kFilterProductKey64 =
    "SOFTWARE\\Wow6432Node\\Korvane\\Korvane Generic USB Class Filter Driver";
constexpr const char* kFilterDriverService = "kvusbflt";
constexpr const char* kFilterHelperService = "KvUsbFltService";

constexpr int kFilterDriverInstalledState = 3;
constexpr int kFilterDriverOtherState = 1;

// 3 when the product key opens with full access and has a subkey and service "kvusbflt" exists;
// 1 otherwise.
int GetFilterDriverState();
// Both services "kvusbflt" and "KvUsbFltService" exist.
bool IsFilterDriverServiceInstalled();
// kFilterDriverInstalled (0x70000300) when the state is 3 or both services exist; else
// kFilterDriverNotInstalled (0xE0000301).
Result QueryFilterDriverStatus();

// The package's folder for this system below the base folder: "x64" or "x86" before Windows 10
// (an unknown version counts as before), else "Win10_arm64", "Win10_x64" or "Win10_x86".
std::string FilterDriverVariant();
// Appends the variant folder (and a backslash) to `folder`; true when that folder exists.
bool CheckFilterDriverPackageFolder(std::string& folder);
// Every file of the package in the variant folder (names compared without regard to case).
bool CheckFilterDriverPackageFiles(const std::string& variantFolder);
// The variant folder below `baseFolder` exists and holds every package file.
bool IsFilterDriverPackageValid(const std::string& baseFolder);

// A present USB device of the hub maker's Power Delivery/Billboard function ("VID_F1A8" and
// "PID_0F01" in its instance ID) is bound to the WinUSB service (its service name contains
// "WINUSB", compared without regard to case as Windows names are). A device whose instance ID
// cannot be read is passed over.
bool IsDfuDeviceOnWinUsb();

// The exit code by which "DIFxCmd.exe" reports a successful install or removal.
constexpr int kDifxCmdSuccessExitCode = 1;
// Runs `folder` + "DIFxCmd.exe" (the absolute path of the package's own copy; `folder` ends with
// a backslash) with `parameters` in `folder`, waiting up to `timeoutSeconds`; returns the runner's
// result and puts the exit code into `exitCode` (the still-active status for a program still
// running).
int RunDifxCmd(const std::string& folder, const std::string& parameters, int timeoutSeconds, int& exitCode);
// The same run through the retrying runner (up to five launches 500 ms apart, each waited for up
// to 30 s); 0 once a launch was waited for, with its exit code in `exitCode` (the still-active
// status for a program still running), else kShellExecuteFailed.
int RunDifxCmdRetrying(const std::string& folder, const std::string& parameters, int& exitCode);
// The one judgement of a DIFxCmd run: kOk only when the runner returned 0 and the program exited
// with kDifxCmdSuccessExitCode; any other exit code, or a program still running when the wait
// ended, is kLaunchWaitFailed (0xE0010104); a run that failed to start gives the runner's result.
Result JudgeDifxCmd(int runResult, int exitCode);

}  // namespace kvi

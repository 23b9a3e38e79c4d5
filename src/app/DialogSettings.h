#pragma once
// The main dialog's settings of section "KVHub" in the settings file of the program's folder.
// Integer switches other than "EUserAutoUninstall" are on only when they read exactly 1;
// "EUserAutoUninstall" is off only when it reads 0.
#include <string>

class IniFile;

namespace app {

struct DialogSettings {
    bool autoUninstall = true;      // "EUserAutoUninstall"
    bool warningBeforeIsp = false;  // "ShowWarningBeforeISP"
    bool warningAfterIsp = false;   // "ShowWarningAfterISP"
    bool showFwVersion = false;     // "ShowFwVersion"
    bool forcePdMode = false;       // "ForcePDMode"
    bool hubRecovery = false;       // "HubRecovery"
    bool pdRecovery = false;        // "PdRecovery"
    bool usb2HubOnly = false;       // "GetUsb2HubOnly"
    std::string toolName;           // "ToolName", up to 63 characters
    std::string ispItems;           // "IspItems", up to 63 characters

    // Reads the keys from "EUserAutoUninstall" to "IspItems".
    void Load(const IniFile& ini);
    // The window title: "ToolName 1.6.0.0", or "Firmware Update Tool v1.6.0.0" without a name.
    std::string WindowTitle() const;
};

constexpr const char* kProgramVersionText = "1.6.0.0";
constexpr const char* kDefaultWindowTitle = "Firmware Update Tool v1.6.0.0";

}  // namespace app

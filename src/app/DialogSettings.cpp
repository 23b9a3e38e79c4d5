/*
 * Reads the dialog's switches and two texts from section KVHub of an IniFile, and builds the
 * window title from the tool name.
 */
#include "app/DialogSettings.h"

#include "core/IniFile.h"

namespace app {
namespace {

constexpr const char* kSection = "KVHub";
constexpr size_t kTextLimit = 63;

// Only exactly 1 counts after the cast to 32 bits, so a value of 2 or -1 reads as off.
bool IsOne(const IniFile& ini, const char* key) { return static_cast<int32_t>(ini.GetInt(key, kSection, 0)) == 1; }

std::string Text(const IniFile& ini, const char* key) {
    // The buffer starts zeroed, so if GetString writes nothing the text comes out empty.
    char value[kIniValueSize] = {};
    ini.GetString(key, kSection, value);
    std::string text(value);
    // Longer texts are cut: a 70-character name keeps its first 63 characters.
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    return text;
}

}  // namespace

void DialogSettings::Load(const IniFile& ini) {
    // The default is 1, so a missing key leaves the switch on.
    autoUninstall = static_cast<int32_t>(ini.GetInt("EUserAutoUninstall", kSection, 1)) != 0;
    warningBeforeIsp = IsOne(ini, "ShowWarningBeforeISP");
    warningAfterIsp = IsOne(ini, "ShowWarningAfterISP");
    showFwVersion = IsOne(ini, "ShowFwVersion");
    forcePdMode = IsOne(ini, "ForcePDMode");
    hubRecovery = IsOne(ini, "HubRecovery");
    pdRecovery = IsOne(ini, "PdRecovery");
    usb2HubOnly = IsOne(ini, "GetUsb2HubOnly");
    toolName = Text(ini, "ToolName");
    ispItems = Text(ini, "IspItems");
}

std::string DialogSettings::WindowTitle() const {
    return toolName.empty() ? std::string(kDefaultWindowTitle) : toolName + " " + kProgramVersionText;
}

}  // namespace app

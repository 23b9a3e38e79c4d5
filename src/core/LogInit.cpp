/*
 * Builds a LogSettings from section "Log" of the settings file and hands it to LogConfigure, which
 * alone changes the log's state. Each key that is missing falls back to the value of a
 * default-constructed LogSettings.
 */
#include "core/LogInit.h"

#include <string>

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/NumberText.h"

namespace {

constexpr const char* kSection = "Log";

// The value of `key`, or `def` when the key is missing or empty.
std::string TextOr(const IniFile& ini, const char* key, const std::string& def) {
    char value[kIniValueSize] = {};
    // A zero return from GetString is taken as a missing or empty value, so an empty "FileFolder"
    // or "FileName" keeps the default instead of clearing it.
    return ini.GetString(key, kSection, value) == 0 ? def : std::string(value);
}

uint32_t HexOr(const IniFile& ini, const char* key, uint32_t def) {
    char value[kIniValueSize] = {};
    // Parsed as hex, with or without "0x": "80010001" and "0x80010001" both give 0x80010001.
    return ini.GetString(key, kSection, value) == 0 ? def : ParseUnsigned32(value, 16);
}

}  // namespace

void LogInit(const char* settingsPath) {
    const LogSettings defaults;
    IniFile ini(settingsPath != nullptr ? settingsPath : "");
    LogSettings settings;
    settings.enableLog = static_cast<int>(ini.GetInt("EnableLog", kSection, defaults.enableLog));
    settings.fileFolder = TextOr(ini, "FileFolder", defaults.fileFolder);
    settings.fileName = TextOr(ini, "FileName", defaults.fileName);
    // Read through the signed GetInt and stored unsigned; the default 0x3200000 survives the cast
    // unchanged.
    settings.fileSize = ini.GetInt("FileSize", kSection, static_cast<int32_t>(defaults.fileSize));
    settings.debugLevel = HexOr(ini, "DebugLevel", defaults.debugLevel);
    settings.recycleOption = HexOr(ini, "RecycleOption", defaults.recycleOption);
    LogConfigure(settings, settingsPath);
}

/*
 * Chooses the UI language at start: a settings-file request for English wins, else the system's
 * default UI language id is mapped to a Language, Chinese by its sublanguage and the others
 * through a table of primary ids.
 */
#include "app/LanguageChoice.h"

#include "app/MessageTables.h"
#include "core/IniFile.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"

namespace app {

namespace {

constexpr uint16_t kPrimaryChinese = 0x04;
constexpr uint16_t kSubChineseTraditional = 0x01;

struct PrimaryLanguage {
    uint16_t primary;
    Language language;
};

// Every primary language with a table of its own, except Chinese.
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {0x11, kJapanese}, {0x16, kPortuguese}, {0x0C, kFrench}, {0x07, kGerman},
    {0x13, kDutch},    {0x0A, kSpanish},    {0x10, kItalian},
};

// True when the settings file exists and asks for English.
bool SettingsAskForEnglish() {
    char path[kIniValueSize] = {};
    if (!IniFile::FindSettingsFile(path, sizeof path)) return false;
    // GetInt's default 0 sends a missing key on to the system language.
    return IniFile(path).GetInt("Language", "KVHub", 0) == 1;
}

}  // namespace

int LanguageOfUiLanguage(uint16_t langId) {
    // Example: 0x0404 gives primary 4 and sub 1, so Traditional Chinese; 0x0804 gives sub 2, so
    // Simplified.
    const uint16_t primary = langId & 0x3FF;
    const uint16_t sub = langId >> 10;
    if (primary == kPrimaryChinese) return sub == kSubChineseTraditional ? kTraditionalChinese : kSimplifiedChinese;
    for (const PrimaryLanguage& entry : kPrimaryLanguages) {
        if (entry.primary == primary) return entry.language;
    }
    return kEnglish;
}

int ChooseLanguage() {
    if (SettingsAskForEnglish()) return kEnglish;
    return LanguageOfUiLanguage(platform::Os().SystemDefaultUiLanguage());
}

}  // namespace app

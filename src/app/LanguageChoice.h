#pragma once
// The choice of the user-interface language at start: the setting "Language" of the settings
// file, else the system's default UI language (not the one a user chose for their account).
#include <cstdint>

namespace app {

// The language index (app::Language) for a system UI language id: its primary language (the low
// 10 bits) picks the table; for Chinese the sublanguage (the high 6 bits) tells Traditional (1)
// from Simplified (any other). Languages without a table get English.
int LanguageOfUiLanguage(uint16_t langId);

// The language of this run: English when the settings file of the program's folder exists and
// its "Language" in section "KVHub" is 1; otherwise (no file, no key, any other value) the
// language of the system's default UI language.
int ChooseLanguage();

}  // namespace app

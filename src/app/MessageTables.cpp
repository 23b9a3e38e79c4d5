/*
 * Maps a Language index to its message and month tables through one array of pointer pairs;
 * several languages share a month table, so their pairs point at the same one.
 */
#include "app/MessageTables.h"

#include "app/LanguageTexts.h"

namespace app {

namespace {

struct LanguageTables {
    const MessageTable* messages;
    const MonthTable* months;
};

// Indexed by Language.
const std::array<LanguageTables, kLanguageCount> kTables = {{
    {&kEnglishMessages, &kEnglishMonths},
    {&kTraditionalChineseMessages, &kChineseMonths},
    {&kSimplifiedChineseMessages, &kChineseMonths},
    {&kJapaneseMessages, &kJapaneseMonths},
    {&kPortugueseMessages, &kEnglishMonths},
    {&kFrenchMessages, &kFrenchMonths},
    {&kGermanMessages, &kGermanMonths},
    {&kDutchMessages, &kEnglishMonths},
    {&kSpanishMessages, &kEnglishMonths},
    {&kItalianMessages, &kEnglishMonths},
}};

const LanguageTables& TablesOf(int language) {
    return language >= 0 && language < kLanguageCount ? kTables[language] : kTables[kEnglish];
}

}  // namespace

const MessageTable& MessagesOf(int language) { return *TablesOf(language).messages; }

const MonthTable& MonthsOf(int language) { return *TablesOf(language).months; }

const char* MessageText(int language, int number) {
    // Checked before any table is chosen; one bound serves every language, since each table has
    // exactly 68 entries.
    if (number < 0 || number >= kMessageCount) return "";
    return MessagesOf(language)[number];
}

}  // namespace app

#pragma once
// The user interface's texts in its ten languages: per language a table of 68 messages, taken by
// number, and a table of 13 month abbreviations (an empty text, then January to December). The
// texts are UTF-8; the Windows side converts them to wide text where it shows them.
#include <array>

namespace app {

// Language indexes, in the order of the tables.
enum Language : int {
    kEnglish = 0,
    kTraditionalChinese = 1,
    kSimplifiedChinese = 2,
    kJapanese = 3,
    kPortuguese = 4,
    kFrench = 5,
    kGerman = 6,
    kDutch = 7,
    kSpanish = 8,
    kItalian = 9,
};

constexpr int kLanguageCount = 10;
constexpr int kMessageCount = 68;
constexpr int kMonthCount = 13;

using MessageTable = std::array<const char*, kMessageCount>;
using MonthTable = std::array<const char*, kMonthCount>;

// The tables of a language; an index outside 0..9 gets the English ones.
const MessageTable& MessagesOf(int language);
const MonthTable& MonthsOf(int language);

// One message of a language; an empty text for a number outside 0..67.
const char* MessageText(int language, int number);

}  // namespace app

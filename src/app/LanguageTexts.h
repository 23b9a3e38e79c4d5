#pragma once
// The tables of each language, one source file per language. Portuguese, Dutch, Spanish and
// Italian use the English month abbreviations; both Chinese languages share theirs.
#include "app/MessageTables.h"

namespace app {

extern const MessageTable kEnglishMessages;
extern const MessageTable kTraditionalChineseMessages;
extern const MessageTable kSimplifiedChineseMessages;
extern const MessageTable kJapaneseMessages;
extern const MessageTable kPortugueseMessages;
extern const MessageTable kFrenchMessages;
extern const MessageTable kGermanMessages;
extern const MessageTable kDutchMessages;
extern const MessageTable kSpanishMessages;
extern const MessageTable kItalianMessages;

extern const MonthTable kEnglishMonths;
extern const MonthTable kChineseMonths;
extern const MonthTable kJapaneseMonths;
extern const MonthTable kFrenchMonths;
extern const MonthTable kGermanMonths;

}  // namespace app

/*
 * Tests the per-language message and month tables against the English one. Every message of every
 * language must be non-empty, strictly valid UTF-8, and reachable both through MessagesOf and
 * MessageText. Each translation must keep the English text's printf conversions, line breaks and
 * product-name counts. Lookups with a number or language out of range must fall back to an empty
 * text or to the English tables. The helpers IsValidUtf8, Conversions, LineBreaks and Occurrences
 * turn each text into something comparable, so a translation can be checked against its English
 * text without reading it.
 */
#include "app/MessageTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using app::kMessageCount;
using app::kMonthCount;

// Indexed by language number and used only to label traces and failure messages, so its order must
// follow the numbering the tables use.
const char* const kLanguageNames[app::kLanguageCount] = {
    "English", "Traditional Chinese", "Simplified Chinese", "Japanese", "Portuguese",
    "French",  "German",              "Dutch",              "Spanish",  "Italian",
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // Counts the continuation bytes the lead byte announces: 0xE6 matches 1110xxxx and gives
        // 2. A stray continuation byte (0x80–0xBF) or a lead of 0xF8 and up gives -1.
        int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
        // Rejects a sequence cut short: for "\xE6\x9B" at i = 0, extra = 2 and the size is 2, so 2
        // >= 2 fails.
        if (extra < 0 || i + extra >= text.size()) return false;
        // Keeps only the lead byte's payload bits: 0x3F >> 1 = 0x1F for two-byte forms, 0x0F for
        // three-byte and 0x07 for four-byte forms.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms by the smallest code point each length may carry: "\xC0\xAF"
        // decodes to 0x2F, below 0x80. It also rejects surrogates ("\xED\xA0\x80" is 0xD800) and
        // values past 0x10FFFF ("\xF4\x90\x80\x80" is 0x110000).
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

TEST(Utf8CheckTest, TellsValidFromBrokenText) {
    EXPECT_TRUE(IsValidUtf8("abc \xC3\xA4 \xE6\x9B\xB4 \xF0\x9F\x98\x80"));
    // One broken input for each rule: truncated two- and three-byte forms, an overlong form, a
    // surrogate, a value too large, a lone continuation byte and an impossible lead byte.
    for (const char* broken : {"\xC3", "\xE6\x9B", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xFF"}) {
        EXPECT_FALSE(IsValidUtf8(broken)) << broken;
    }
}

// The printf conversions of a text, each from its '%' to its conversion letter; "%%" is none.
std::vector<std::string> Conversions(std::string_view text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t end = i + 1;
        while (end < text.size() && std::strchr("-+ #0123456789.*hlLqjztI", text[end]) != nullptr) ++end;
        // Only a '%' right after the first counts as a literal percent. Something like "%5%" is
        // kept as a conversion, so a translation cannot change it unnoticed.
        if (end < text.size() && text[end] == '%' && end == i + 1) {
            // Skips the second '%' so it does not start a conversion of its own.
            i = end;
            continue;
        }
        // Takes everything from the '%' through the conversion letter. For "%08X" the flag scan
        // stops at 'X', giving length end + 1 - i = 4. A '%' at the very end is clipped by substr.
        found.emplace_back(text.substr(i, end + 1 - i));
        i = end;
    }
    return found;
}

TEST(ConversionsTest, FindsEachConversionOnce) {
    EXPECT_EQ(Conversions("a %s b %x, 100%% %08X %-3ld"), (std::vector<std::string>{"%s", "%x", "%08X", "%-3ld"}));
    EXPECT_TRUE(Conversions("no conversions").empty());
}

// The line breaks of a text, in order.
std::string LineBreaks(std::string_view text) {
    std::string breaks;
    for (char c : text) {
        // Keeps '\r' and '\n' as they are, so "\r\n" and "\n" count as different layouts.
        if (c == '\n' || c == '\r') breaks += c;
    }
    return breaks;
}

size_t Occurrences(std::string_view text, std::string_view word) {
    size_t count = 0;
    // Restarts the search one past each match, so overlapping matches are counted as well.
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

TEST(MessageTablesTest, EveryLanguageHasEveryMessageAsValidText) {
    for (int language = 0; language < app::kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        const app::MessageTable& table = app::MessagesOf(language);
        for (int number = 0; number < kMessageCount; ++number) {
            SCOPED_TRACE(number);
            // ASSERT ends the test at a null entry, before strlen would read through it.
            ASSERT_NE(table[number], nullptr);
            EXPECT_GT(std::strlen(table[number]), 0u);
            EXPECT_TRUE(IsValidUtf8(table[number]));
            // Compares pointers, not contents: MessageText must return the table's own entry.
            EXPECT_EQ(app::MessageText(language, number), table[number]);
        }
    }
}

// A translation must format with the same arguments as the English text, keep its line breaks
// where the dialog lays the text out, and leave the product names as they are.
TEST(MessageTablesTest, TranslationsKeepConversionsLineBreaksAndProductNames) {
    const app::MessageTable& english = app::MessagesOf(app::kEnglish);
    // Starts past language 0, which kLanguageNames labels English and which is the reference here.
    for (int language = 1; language < app::kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        const app::MessageTable& table = app::MessagesOf(language);
        for (int number = 0; number < kMessageCount; ++number) {
            SCOPED_TRACE(number);
            // Comparing whole vectors makes order and count matter. Two "%x" in English must stay
            // two "%x", in the same order.
            EXPECT_EQ(Conversions(table[number]), Conversions(english[number]));
            EXPECT_EQ(LineBreaks(table[number]), LineBreaks(english[number]));
            for (const char* name : {"Pellarix", "Korvane Generic USB Class Filter Driver"}) {
                EXPECT_EQ(Occurrences(table[number], name), Occurrences(english[number], name)) << name;
            }
        }
    }
}

// Guards against a language wired to another's table: two languages share only a few
// texts (product and chip names).
TEST(MessageTablesTest, EachLanguageHasTextsOfItsOwn) {
    for (int first = 0; first < app::kLanguageCount; ++first) {
        for (int second = first + 1; second < app::kLanguageCount; ++second) {
            int shared = 0;
            for (int number = 0; number < kMessageCount; ++number) {
                // A match adds 1 to shared; a pair of languages fails once 10 of its texts are
                // identical.
                shared += std::strcmp(app::MessageText(first, number), app::MessageText(second, number)) == 0;
            }
            EXPECT_LT(shared, 10) << kLanguageNames[first] << " and " << kLanguageNames[second];
        }
    }
}

TEST(MessageTablesTest, EnglishTextsAreTheSystemsOwn) {
    struct Case {
        int number;
        const char* text;
    };
    const Case cases[] = {
        {0, "Start Update"},
        {1, "Ready for Update"},
        {10, "Process firmware update tool data fail!\n\nPlease restart your system and try again."},
        {14,
         "ATTENTION:\r\n The Firmware Update process will take several minutes to complete.DO NOT turn off the "
         "display or remove the USB cable until the update process has completed.DO NOT force the computer system "
         "into sleep or shutdown modes during the firmware update process.Please only update one monitor at a time."},
        {20, "Firmware update tool installation finished! Processing..."},
        {25,
         "Previous driver version detected. Please uninstall the following driver before running this firmware "
         "update tool:\nKorvane Generic USB Class Filter Driver"},
        {28, "Firmware update ERROR! Please check it."},
        {54, "Program can't be started normally (_TNot found required program setting file). Quit!"},
        {55, "Program setting file could be corrupted or not correct (_Terror code is \n%s). Quit!"},
        {62, "USB hub chip 3 firmware version (%x) incorrect, please update to %x or later."},
        {64,
         "The Pellarix application needs to be temporarily closed for the firmware update process. Press \"YES\" to "
         "close Pellarix or \"NO\" to exit the firmware update process."},
        {67, "The Pellarix application cannot be automatically restored. Please manually restart it."},
    };
    for (const Case& c : cases) {
        // EXPECT_STREQ compares contents, so these rows pin the exact English wording, spacing and
        // line breaks.
        EXPECT_STREQ(app::MessageText(app::kEnglish, c.number), c.text) << c.number;
    }
}

TEST(MessageTablesTest, OutOfRangeNumbersAndLanguagesAreHarmless) {
    // Covers below the range, the first number past the last, and far past it; each must give an
    // empty text rather than fail.
    for (int number : {-1, kMessageCount, 1000}) {
        EXPECT_STREQ(app::MessageText(app::kGerman, number), "") << number;
    }
    for (int language : {-1, app::kLanguageCount, 255}) {
        // Address comparison: a language out of range must get the English table object itself.
        EXPECT_EQ(&app::MessagesOf(language), &app::MessagesOf(app::kEnglish)) << language;
        EXPECT_EQ(&app::MonthsOf(language), &app::MonthsOf(app::kEnglish)) << language;
        EXPECT_STREQ(app::MessageText(language, 27), "Firmware update complete.");
    }
}

TEST(MonthTablesTest, EachTableIsAnEmptyTextAndTwelveMonths) {
    for (int language = 0; language < app::kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        const app::MonthTable& months = app::MonthsOf(language);
        ASSERT_NE(months[0], nullptr);
        // Index 0 holds an empty text, so months are numbered from 1.
        EXPECT_STREQ(months[0], "");
        std::set<std::string> names;
        for (int month = 1; month < kMonthCount; ++month) {
            ASSERT_NE(months[month], nullptr) << month;
            EXPECT_GT(std::strlen(months[month]), 0u) << month;
            EXPECT_TRUE(IsValidUtf8(months[month])) << month;
            names.insert(months[month]);
        }
        // A set of twelve distinct names catches a month name repeated in place of another.
        EXPECT_EQ(names.size(), 12u);
    }
}

TEST(MonthTablesTest, EnglishMonthsServeTheLanguagesWithoutTheirOwn) {
    const app::MonthTable& english = app::MonthsOf(app::kEnglish);
    const std::vector<std::string> expected = {"",    "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    EXPECT_EQ(std::vector<std::string>(english.begin(), english.end()), expected);
    for (int language = 1; language < app::kLanguageCount; ++language) {
        // Only these four languages borrow the English month table; every other language must have
        // one of its own, which the address test shows.
        const bool shares = language == app::kPortuguese || language == app::kDutch || language == app::kSpanish ||
                            language == app::kItalian;
        EXPECT_EQ(&app::MonthsOf(language) == &english, shares) << kLanguageNames[language];
    }
    EXPECT_STREQ(app::MonthsOf(app::kGerman)[3], "MÄR");
    EXPECT_STREQ(app::MonthsOf(app::kJapanese)[12], "12月");
}

}  // namespace

/*
 * Tests how the table of UI texts is chosen. LanguageOfUiLanguage maps a Windows language id to a
 * table: Chinese by its sublanguage, other languages by their primary language, and English for
 * anything else. ChooseLanguage reads a settings ini beside the program, where only Language=1
 * forces English, and otherwise uses the system's UI language from the virtual OS.
 */
#include "app/LanguageChoice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/MessageTables.h"
#include "platform/Host.h"
#include "sim/host/VirtualOs.h"
#include "support/ScratchFolder.h"

namespace {

using testing_support::RebasedFileSystem;
using testing_support::ScratchFolder;

TEST(LanguageOfUiLanguageTest, PrimaryLanguageAndChineseSublanguageChooseTheTable) {
    struct Case {
        uint16_t langId;
        int expected;
    };
    // Of the Chinese ids only 0x0404 picks Traditional Chinese; every other one, the neutral
    // 0x0004 included, picks Simplified Chinese.
    const Case cases[] = {
        {0x0409, app::kEnglish},            {0x0809, app::kEnglish},
        {0x0404, app::kTraditionalChinese},  // Taiwan
        {0x0C04, app::kSimplifiedChinese},   // Hong Kong
        {0x0804, app::kSimplifiedChinese},  {0x1004, app::kSimplifiedChinese}, {0x1404, app::kSimplifiedChinese},
        {0x7C04, app::kSimplifiedChinese},  {0x0004, app::kSimplifiedChinese},
        {0x0411, app::kJapanese},           {0x0416, app::kPortuguese},        {0x0816, app::kPortuguese},
        {0x040C, app::kFrench},             {0x0C0C, app::kFrench},            {0x0407, app::kGerman},
        {0x0C07, app::kGerman},             {0x0413, app::kDutch},             {0x0813, app::kDutch},
        {0x0C0A, app::kSpanish},            {0x080A, app::kSpanish},           {0x0410, app::kItalian},
        {0x0810, app::kItalian},
        // Languages without a table of their own, and ids that are no language.
        {0x0419, app::kEnglish},            {0x0412, app::kEnglish},           {0x0000, app::kEnglish},
        {0xFFFF, app::kEnglish},            {0x0411 | 0x3C00, app::kJapanese},
    };
    // ORing 0x3C00 into an id changes only its sublanguage bits, so that case still resolves to
    // Japanese by its primary language.
    for (const Case& c : cases) {
        EXPECT_EQ(app::LanguageOfUiLanguage(c.langId), c.expected) << std::hex << c.langId;
    }
}

// The program runs from "<scratch>\prog\Tool.exe"; the settings file, when a case has one, lies
// beside it.
class ChooseLanguageTest : public ::testing::Test {
protected:
    // The host is built in the initializer list after files, which is declared before host, so the
    // host it copies already exists. The .keep files make sure both folders exist.
    ChooseLanguageTest() : files(folder.Path("work"), folder.Path("prog\\Tool.exe")), host(MakeHost()) {
        folder.Write("work/.keep", "");
        folder.Write("prog/.keep", "");
    }
    platform::Host MakeHost() {
        // The file system is rebased onto the scratch folder, and the OS points to the fixture's
        // VirtualOs, whose settings supply the UI languages.
        platform::Host made = testing_support::FilesHost(files);
        made.os = &os;
        return made;
    }

    ScratchFolder folder;
    RebasedFileSystem files;
    sim::VirtualOs os;
    platform::ScopedHost host;
};

TEST_F(ChooseLanguageTest, OnlyTheSettingOneOverridesTheSystemLanguage) {
    struct Case {
        const char* name;
        const char* file;     // the settings file's name in the program's folder; null: none
        const char* content;  // its text
        uint16_t uiLanguage;
        int expected;
    };
    // Only Language=1 in a [KVHub] section overrides the system. Values 0 and 2, text, a missing
    // key and a key in another section all fall back to the system's language, while an ini of
    // another name is still read.
    const Case cases[] = {
        {"no settings file", nullptr, "", 0x0407, app::kGerman},
        {"English asked for on a German system", "KVHub.ini", "[KVHub]\nLanguage=1\n", 0x0407, app::kEnglish},
        {"2 is no choice: the system's language", "KVHub.ini", "[KVHub]\nLanguage=2\n", 0x0407, app::kGerman},
        {"0 is the default", "KVHub.ini", "[KVHub]\nLanguage=0\n", 0x0411, app::kJapanese},
        {"no key", "KVHub.ini", "[KVHub]\nToolName=Dock\n", 0x040C, app::kFrench},
        {"not a number", "KVHub.ini", "[KVHub]\nLanguage=English\n", 0x0C04, app::kSimplifiedChinese},
        {"another section's key", "KVHub.ini", "[Log]\nLanguage=1\n", 0x0404, app::kTraditionalChinese},
        {"the first ini of the folder", "Other.ini", "[KVHub]\nLanguage=1\n", 0x0410, app::kEnglish},
        {"English asked for on an unknown system", "KVHub.ini", "[KVHub]\nLanguage=1\n", 0x0419, app::kEnglish},
        {"unknown system language", nullptr, "", 0x0419, app::kEnglish},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh program folder, so a settings file written for an earlier case
        // cannot be found.
        const std::string prog = "prog" + std::to_string(round++);
        files = RebasedFileSystem(folder.Path("work"), folder.Path(prog + "\\Tool.exe"));
        folder.Write(prog + "/.keep", "");
        if (c.file != nullptr) folder.Write(prog + "/" + c.file, c.content);
        // Only the system UI language is set; the user's language keeps whatever the virtual OS
        // holds.
        os.settings.systemUiLanguage = c.uiLanguage;
        EXPECT_EQ(app::ChooseLanguage(), c.expected);
    }
}

// A user who chose another language for their own account than the system's still gets the
// system's texts.
TEST_F(ChooseLanguageTest, TheSystemsUiLanguageDecidesNotTheUsers) {
    struct Case {
        uint16_t user;
        uint16_t system;
        int expected;
    };
    // In every case the user's and the system's languages differ, and the expected table always
    // follows the system's.
    const Case cases[] = {
        {0x0407, 0x040C, app::kFrench},
        {0x0411, 0x0409, app::kEnglish},
        {0x0409, 0x0404, app::kTraditionalChinese},
        {0x0404, 0x0C04, app::kSimplifiedChinese},
    };
    for (const Case& c : cases) {
        os.settings.userUiLanguage = c.user;
        os.settings.systemUiLanguage = c.system;
        EXPECT_EQ(app::ChooseLanguage(), c.expected) << std::hex << c.user << " " << c.system;
    }
}

}  // namespace

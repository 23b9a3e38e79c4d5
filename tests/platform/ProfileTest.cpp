#include "platform/ProfileFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ScratchFolder.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/Win32Profile.h"
#endif

namespace {

using testing_support::ScratchFolder;

// One file that exercises every reading rule.
const char* const kRulesFile =
    "; comment = not a key\n"
    "stray=before any section\n"
    "[KVHub]\r\n"
    "  Language = English  \r\n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Mixed=\"x'\n"
    ";Hidden=1\n"
    "Equals=a=b ; not a comment\n"
    "Empty=\n"
    "NoEquals\n"
    "=nokey\n"
    "language=second\n"
    "[kvhub]\n"
    "Late=1\n"
    "[ Other ]  trailing text\n"
    "Name=other\n"
    "[Broken\n"
    "Key2=in other\n";

// Every case runs on the profile functions over platform::Files() and, in the Windows build, on
// the system's own profile functions as well: the written rules are Windows' rules.
struct ProfileMaker {
    const char* name;
    platform::IProfile& (*make)();
    bool system;
};

// Wine's profile functions differ from the rules in the cases marked `wineDiffers` (the README
// lists how); those cases are checked on the system's functions only where they are Windows' own.
bool RunningUnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

platform::IProfile& FileProfile() {
    static platform::ProfileFile profile;
    return profile;
}

#ifdef _WIN32
platform::IProfile& SystemProfile() {
    static platform::Win32Profile profile;
    return profile;
}
#endif

class ProfileTest : public ::testing::TestWithParam<ProfileMaker> {
protected:
    std::string Make(const std::string& text, const std::string& name = "t.ini") {
        folder.Write(name, text);
        return folder.Path(name);
    }
    // The whole list/section output of `size` bytes, as text.
    static std::string Bytes(const std::vector<char>& out) { return std::string(out.begin(), out.end()); }

    // True when this case is left out: the system's functions are Wine's, which differ in it.
    static bool LeftOut(bool wineDiffers) {
        static const bool wine = RunningUnderWine();
        return wineDiffers && GetParam().system && wine;
    }

    ScratchFolder folder;
    platform::IProfile& profile = GetParam().make();
};

struct StringCase {
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    const char* expected;
    bool wineDiffers = false;
};

TEST_P(ProfileTest, GetStringFollowsTheReadingRules) {
    const StringCase cases[] = {
        {"KVHub", "Language", "d", 260, "English"},     // blanks trimmed, first occurrence
        {"kvhub", "LANGUAGE", "d", 260, "English"},     // names without regard to case
        {"KVHub", "Quoted", "d", 260, "  spaced  "},    // one pair of quotes removed
        {"KVHub", "Single", "d", 260, "x"},
        {"KVHub", "Mixed", "d", 260, "\"x'"},           // unmatched quotes stay
        {"KVHub", "Equals", "d", 260, "a=b ; not a comment"},
        {"KVHub", "Empty", "d", 260, ""},               // present but empty: not the default
        {"KVHub", "NoEquals", "d", 260, "d"},           // a line without '=' is no key
        {"KVHub", "", "d", 260, "nokey"},               // "=nokey" is a key with an empty name
        {"KVHub", ";Hidden", "d", 260, "d", true},    // a comment line is no key
        {"KVHub", "Late", "d", 260, "d"},               // the second [kvhub] is ignored
        {"KVHub", "stray", "d", 260, "d"},              // lines before the first section
        {"Other", "Name", "d", 260, "other"},           // header trimmed, text after ']' ignored
        {"Other", "Key2", "d", 260, "in other"},        // "[Broken" is no header
        {"Missing", "x", "def \t ", 260, "def", true},  // the default loses trailing blanks
        {"Missing", "x", nullptr, 260, ""},
        {"KVHub", "Language", "d", 4, "Eng"},           // cut to size-1
        {"Missing", "x", "default", 4, "def"},
        {"KVHub", "Language", "d", 1, ""},
    };
    std::string path = Make(kRulesFile);
    for (const StringCase& c : cases) {
        if (LeftOut(c.wineDiffers)) continue;
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
        std::vector<char> out(c.size, '#');
        uint32_t n = profile.GetString(c.section, c.key, c.def, out.data(), c.size, path.c_str());
        EXPECT_EQ(std::string(out.data()), c.expected);
        EXPECT_EQ(n, std::string(c.expected).size());
    }
}

TEST_P(ProfileTest, MissingFileGivesTheDefaultAndSizeZeroWritesNothing) {
    char out[16] = "unchanged";
    std::string missing = folder.Path("none.ini");
    EXPECT_EQ(profile.GetString("S", "k", "dflt", out, sizeof out, missing.c_str()), 4u);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(profile.GetInt("S", "k", -3, missing.c_str()), static_cast<uint32_t>(-3));
    std::strcpy(out, "unchanged");
    EXPECT_EQ(profile.GetString("S", "k", "dflt", out, 0, missing.c_str()), 0u);
    EXPECT_STREQ(out, "unchanged");
}

TEST_P(ProfileTest, ByteOrderMarkIsSkipped) {
    std::string path = Make("\xEF\xBB\xBF[S]\nk=v\n");
    char out[8] = {};
    EXPECT_EQ(profile.GetString("S", "k", "", out, sizeof out, path.c_str()), 1u);
    EXPECT_STREQ(out, "v");
}

TEST_P(ProfileTest, GetIntReadsDecimalDigitsOnlyAndAnEmptyValueGivesTheDefault) {
    struct Case {
        const char* value;
        uint32_t expected;
        bool wineDiffers = false;
    };
    const Case cases[] = {
        {"123", 123},       {"  42  ", 42},      {"-7", 0xFFFFFFF9u}, {"0x10", 0, true},     {"12ab", 12},
        {"+5", 5},          {"abc", 0},          {"", 99},            {"\"15\"", 15},  {"007", 7},
        {"\"\"", 99},       {"+-5", 0},          {"   ", 99},
        {"4294967297", 1},  {"2147483648", 0x80000000u},
    };
    for (const Case& c : cases) {
        if (LeftOut(c.wineDiffers)) continue;
        SCOPED_TRACE(c.value);
        std::string path = Make(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(profile.GetInt("S", "k", 99, path.c_str()), c.expected);
    }
    std::string path = Make("[S]\nK=5\n");
    EXPECT_EQ(profile.GetInt("S", "other", -1, path.c_str()), 0xFFFFFFFFu);  // missing: the default
}

struct ListCase {
    const char* section;  // null: the section names
    uint32_t size;
    std::string expected;  // the buffer up to the return value, plus the final zero
    uint32_t returned;
    bool wineDiffers = false;
};

TEST_P(ProfileTest, NameListsAreDoubleZeroTerminatedAndCutToFit) {
    using namespace std::string_literals;
    const ListCase cases[] = {
        {nullptr, 64, "KVHub\0Other\0\0"s, 12, true},
        {nullptr, 8, "KVHub\0\0\0"s, 6, true},   // "Other" does not fit: size-2
        {nullptr, 5, "KVH\0\0"s, 3, true},       // the name itself is cut
        {nullptr, 13, "KVHub\0Other\0\0"s, 11, true},  // a list that fills the buffer exactly counts as cut
        {nullptr, 14, "KVHub\0Other\0\0"s, 12, true},  // one byte to spare: whole
        {"kvhub", 128, "Language\0Quoted\0Single\0Mixed\0Equals\0Empty\0\0"s, 42, true},
        {"Other", 64, "Name\0Key2\0\0"s, 10},
        {"Missing", 8, "\0\0"s, 0, true},
    };
    std::string path = Make(kRulesFile);
    for (const ListCase& c : cases) {
        if (LeftOut(c.wineDiffers)) continue;
        SCOPED_TRACE(std::string(c.section ? c.section : "(sections)") + " size " + std::to_string(c.size));
        std::vector<char> out(c.size, '#');
        uint32_t n = profile.GetString(c.section, nullptr, "ignored", out.data(), c.size, path.c_str());
        EXPECT_EQ(n, c.returned);
        EXPECT_EQ(Bytes(out).substr(0, c.expected.size()), c.expected);
    }
}

TEST_P(ProfileTest, GetSectionGivesEveryKeyLineWithQuotesKept) {
    using namespace std::string_literals;
    const ListCase cases[] = {
        {"KVHub", 256,
         "Language=English\0Quoted=\"  spaced  \"\0Single='x'\0Mixed=\"x'\0Equals=a=b ; not a comment\0"
         "Empty=\0NoEquals\0=nokey\0language=second\0\0"s,
         124},
        {"Other", 10, "Name=oth\0\0"s, 8},  // cut to fit: size-2
        {"Missing", 4, "\0\0"s, 0},
    };
    std::string path = Make(kRulesFile);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.section);
        std::vector<char> out(c.size, '#');
        uint32_t n = profile.GetSection(c.section, out.data(), c.size, path.c_str());
        EXPECT_EQ(n, c.returned);
        EXPECT_EQ(Bytes(out).substr(0, c.expected.size()), c.expected);
    }
}

TEST_P(ProfileTest, LinesEndAtCrLfAtLfOrAtACrAlone) {
    for (const char* text : {"[S]\r\na=1\r\nb=2\r\n", "[S]\na=1\nb=2\n", "[S]\ra=1\rb=2\r", "[S]\r\na=1\rb=2\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        std::string path = Make(text);
        EXPECT_EQ(profile.GetInt("S", "a", 0, path.c_str()), 1u);
        EXPECT_EQ(profile.GetInt("S", "b", 0, path.c_str()), 2u);
        std::vector<char> out(32, '#');
        EXPECT_EQ(profile.GetString("S", nullptr, "", out.data(), 32, path.c_str()), 4u);
        EXPECT_EQ(Bytes(out).substr(0, 5), std::string("a\0b\0\0", 5));
    }
}

TEST_P(ProfileTest, WriteStringEditsTheFile) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* section;
        const char* key;
        const char* value;
        const char* after;
        bool wineDiffers = false;
    };
    const Case cases[] = {
        {"update", "[A]\nk=1\nj=2\n", "a", "K", "9", "[A]\r\nk=9\r\nj=2\r\n"},
        {"update first only", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\r\nk=3\r\nk=2\r\n"},
        {"add key", "[A]\nk=1\n\n[B]\nx=1\n", "A", "new", "v", "[A]\r\nk=1\r\nnew=v\r\n\r\n[B]\r\nx=1\r\n", true},
        {"add to empty section", "[A]\n[B]\nx=1\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\nx=1\r\n"},
        {"add section", "; top\n[A]\nk=1", "B", "x", "y", "; top\r\n[A]\r\nk=1\r\n[B]\r\nx=y\r\n"},
        {"create file", nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"remove key", "[A]\nk=1\nj=2\n", "A", "K", nullptr, "[A]\r\nj=2\r\n"},
        {"remove section", "[A]\nk=1\n;c\n[B]\nx=1\n", "a", nullptr, nullptr, "[B]\r\nx=1\r\n"},
        {"remove missing", "[A]\nk=1\n", "A", "z", nullptr, "[A]\r\nk=1\r\n", true},
    };
    for (const Case& c : cases) {
        if (LeftOut(c.wineDiffers)) continue;
        SCOPED_TRACE(c.name);
        std::string file = std::string(c.name) + ".ini";
        if (c.before) folder.Write(file, c.before);
        EXPECT_TRUE(profile.WriteString(c.section, c.key, c.value, folder.Path(file).c_str()));
        EXPECT_EQ(folder.Read(file), c.after);
    }
}

TEST_P(ProfileTest, WrittenValueReadsBackAndBadWritesFail) {
    std::string path = folder.Path("w.ini");
    ASSERT_TRUE(profile.WriteString("Log", "EnableLog", "1", path.c_str()));
    ASSERT_TRUE(profile.WriteString("Log", "Path", "C:\\logs", path.c_str()));
    char out[260] = {};
    profile.GetString("LOG", "path", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "C:\\logs");
    EXPECT_EQ(profile.GetInt("log", "enablelog", 0, path.c_str()), 1u);

    EXPECT_FALSE(profile.WriteString(nullptr, "k", "v", path.c_str()));
    EXPECT_FALSE(profile.WriteString("S", "k", "v", folder.Path("no\\such\\folder.ini").c_str()));
}

std::string MakerName(const ::testing::TestParamInfo<ProfileMaker>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(OverFiles, ProfileTest, ::testing::Values(ProfileMaker{"ProfileFile", &FileProfile, false}),
                         MakerName);
#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(System, ProfileTest, ::testing::Values(ProfileMaker{"Win32Profile", &SystemProfile, true}),
                         MakerName);
#endif

}  // namespace

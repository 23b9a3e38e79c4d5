/*
 * Tests text conversion, byte, hex-digit, file, time and GUID helpers against fake host services.
 * Each test installs the codec, clock or GUID source it needs through a ScopedHost for the length
 * of a scope. Conversions run without one use the default host's codec, which the expectations
 * show keeps Latin-1 characters and replaces others with '?'. The fakes here are a codec that
 * doubles every character, a codec that always fails after writing junk, a GUID source with a
 * fixed value and a switchable result, and a clock that cannot produce local time.
 */
#include "core/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "platform/Host.h"
#include "platform/Latin1TextCodec.h"
#include "platform/TextCodec.h"
#include "platform/linux/LinuxFileSystem.h"
#include "sim/host/VirtualClock.h"

namespace {

// ---- Fakes ----

// A code page in which every character takes two bytes.
class DoublingCodec : public platform::ITextCodec {
public:
    // Writes each character's low byte twice, so the converted length is double the character
    // count; 130 characters thus reach 260 bytes.
    bool WideToAnsi(std::wstring_view in, std::string& out) override {
        out.clear();
        for (wchar_t c : in) out.append(2, static_cast<char>(c));
        return true;
    }
    bool AnsiToWide(std::string_view in, std::wstring& out) override {
        // Gives half as many 'w' characters; the content does not matter to the tests that use it.
        out.assign(in.size() / 2, L'w');
        return true;
    }
};

class FailingCodec : public platform::ITextCodec {
public:
    // Writes junk before failing, so the tests can show that callers do not pass on the output of
    // a failed conversion.
    bool WideToAnsi(std::wstring_view, std::string& out) override {
        out = "junk";
        return false;
    }
    bool AnsiToWide(std::string_view, std::wstring& out) override {
        out = L"junk";
        return false;
    }
};

class FakeGuidSource : public platform::IGuidSource {
public:
    bool Create(platform::Guid& out) override {
        out = guid;
        return ok;
    }
    platform::Guid guid;
    bool ok = true;
};

class ClockWithoutLocalTime : public sim::VirtualClock {
public:
    // Every other clock operation is inherited from VirtualClock.
    bool FileTimeToLocal(uint64_t, platform::LocalTime&) override { return false; }
};

platform::Host WithText(platform::ITextCodec& codec) {
    // Only the text codec is set in this host.
    platform::Host host;
    host.text = &codec;
    return host;
}

// ---- Conversions ----

TEST(TextUtilTest, WideToAnsi260NeedsRoomForTheTerminator) {
    platform::Latin1TextCodec latin1;
    DoublingCodec doubling;
    FailingCodec failing;
    struct Case {
        const char* name;
        platform::ITextCodec& codec;
        size_t chars;
        bool ok;
    };
    // The 260-byte buffer must hold the converted bytes and a terminator: 259 bytes fit and 260 do
    // not, whether they come from 260 Latin-1 characters or 130 doubled ones.
    const Case cases[] = {
        {"259 bytes", latin1, 259, true},
        {"260 bytes", latin1, 260, false},
        {"258 converted bytes", doubling, 129, true},
        {"260 converted bytes", doubling, 130, false},
        {"empty", latin1, 0, true},
        {"conversion fails", failing, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedHost host(WithText(c.codec));
        std::wstring wide(c.chars, L'x');
        std::vector<char> out(kAnsi260Size, 'q');  // exact size: an overrun is caught by ASan
        EXPECT_EQ(WideToAnsi260(c.chars, wide.data(), out.data()), c.ok);
        std::string expected;
        // On success the buffer holds the codec's own output zero-padded to kAnsi260Size; on
        // failure it is all zeros. Either way the 'q' fill shows that every byte was written.
        if (c.ok) c.codec.WideToAnsi(wide, expected);
        expected.resize(kAnsi260Size, '\0');
        EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    }
    std::vector<char> out(kAnsi260Size, 'q');
    // Null input fails and zeroes the output buffer; a null output only fails.
    EXPECT_FALSE(WideToAnsi260(3, nullptr, out.data()));
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(kAnsi260Size, '\0'));
    EXPECT_FALSE(WideToAnsi260(3, L"abc", nullptr));
}

TEST(TextUtilTest, WideToAnsiAllocGivesTerminatedTextOfTheConvertedLength) {
    const wchar_t* text = L"Hub\u00e9\u4e2d!";
    auto all = WideToAnsiAlloc(text, 6);
    ASSERT_TRUE(all);
    // é exists in Latin-1 and is kept as 0xE9; the CJK character has no Latin-1 form and becomes
    // '?'.
    EXPECT_STREQ(all.get(), "Hub\xe9?!");

    auto prefix = WideToAnsiAlloc(text, 3);  // only `count` characters are taken
    ASSERT_TRUE(prefix);
    EXPECT_STREQ(prefix.get(), "Hub");

    auto empty = WideToAnsiAlloc(text, 0);
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty.get(), "");

    // Null input gives a null pointer, not an empty string.
    EXPECT_EQ(WideToAnsiAlloc(nullptr, 4), nullptr);

    DoublingCodec doubling;
    {
        platform::ScopedHost host(WithText(doubling));
        auto doubled = WideToAnsiAlloc(L"ab", 2);
        ASSERT_TRUE(doubled);
        // Four bytes come from two characters, so the allocation follows the converted length and
        // not the character count.
        EXPECT_STREQ(doubled.get(), "aabb");
    }
    FailingCodec failing;
    platform::ScopedHost host(WithText(failing));
    // A failed conversion returns null instead of partial text.
    EXPECT_EQ(WideToAnsiAlloc(L"ab", 2), nullptr);
}

TEST(TextUtilTest, TextObjectConversionsReportFailure) {
    std::wstring wide = L"old contents";
    // Both functions replace the earlier contents rather than appending to them.
    EXPECT_TRUE(NarrowToWide("Dock\xe9", wide));
    EXPECT_EQ(wide, L"Dock\u00e9");
    std::string narrow = "old contents";
    EXPECT_TRUE(WideToNarrow(L"Dock\u00e9\u4e2d", narrow));
    EXPECT_EQ(narrow, "Dock\xe9?");

    FailingCodec failing;
    platform::ScopedHost host(WithText(failing));
    EXPECT_FALSE(NarrowToWide("x", wide));
    EXPECT_FALSE(WideToNarrow(L"x", narrow));
}

// Little-endian 16-bit units "A", "B", ... with a non-zero high byte, which is dropped.
std::vector<uint8_t> Utf16Units(int count) {
    // The letters cycle from A to Z; the 0x01 high byte of each unit must not reach the output.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<uint8_t>('A' + i % 26));
        bytes.push_back(0x01);
    }
    return bytes;
}

TEST(TextUtilTest, NarrowFromWide16CopiesAtMost64LowBytes) {
    struct Case {
        int count;
        int copied;
    };
    // Counts above 64 are cut to 64, so 100 units copy 64 characters.
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{63, 63}, Case{64, 64}, Case{100, 64}}) {
        SCOPED_TRACE(c.count);
        std::vector<uint8_t> source = Utf16Units(c.count);
        std::vector<char> out(kNarrow16Size, 'q');
        EXPECT_EQ(NarrowFromWide16(c.count, source.data(), out.data()), c.copied);
        // Every byte after the copied ones, up to kNarrow16Size, must be zero.
        for (int i = 0; i < kNarrow16Size; ++i)
            EXPECT_EQ(out[i], i < c.copied ? 'A' + i % 26 : '\0') << "at " << i;
    }
    std::vector<uint8_t> source = Utf16Units(4);
    std::vector<char> out(kNarrow16Size, 'q');
    // Zero or negative counts and null pointers return 0.
    EXPECT_EQ(NarrowFromWide16(0, source.data(), out.data()), 0);
    EXPECT_EQ(NarrowFromWide16(-1, source.data(), out.data()), 0);
    EXPECT_EQ(NarrowFromWide16(4, nullptr, out.data()), 0);
    EXPECT_EQ(NarrowFromWide16(4, source.data(), nullptr), 0);
}

TEST(TextUtilTest, NarrowFromWide32StopsAtTheZeroUnitOrTheMaximum) {
    // "AB", a zero unit, then nothing: reading past the zero unit would overrun this buffer.
    const std::vector<uint8_t> ab = {'A', 0, 0, 0, 'B', 0, 0, 0, 0, 0, 0, 0};
    std::vector<char> out(8, 'q');
    // Returns 2, writes a terminator after "AB" and leaves the next byte alone.
    EXPECT_EQ(NarrowFromWide32(ab.data(), out.data(), 8), 2);
    EXPECT_EQ(std::string(out.data(), 4), std::string("AB\0q", 4));

    // Units whose upper bytes are set: still one character each, none of them is the end.
    const std::vector<uint8_t> wide = {'x', 0x20, 0, 0, 'y', 0, 0x10, 0, 'z', 0, 0, 0x01};
    out.assign(8, 'q');
    // Only an entirely zero unit ends the text, and each unit gives its low byte; here the maximum
    // of 3 is reached first.
    EXPECT_EQ(NarrowFromWide32(wide.data(), out.data(), 3), 3);
    EXPECT_EQ(std::string(out.data(), 4), "xyzq");  // the maximum writes no terminator

    out.assign(8, 'q');
    // A zero or negative maximum returns 0 and leaves the output untouched.
    EXPECT_EQ(NarrowFromWide32(ab.data(), out.data(), 0), 0);
    EXPECT_EQ(NarrowFromWide32(ab.data(), out.data(), -5), 0);
    EXPECT_EQ(out[0], 'q');
    EXPECT_EQ(NarrowFromWide32(nullptr, out.data(), 4), 0);
    EXPECT_EQ(NarrowFromWide32(ab.data(), nullptr, 4), 0);
}

TEST(TextUtilTest, CopyBytesCopiesAndReportsTheCount) {
    char buffer[8] = "abcdefg";
    // The source comes first and the destination second: "abcd" lands at offset 2, giving
    // "ababcdg", which is what an overlap-aware copy produces.
    EXPECT_EQ(CopyBytes(buffer, buffer + 2, 4), 4u);  // overlapping areas
    EXPECT_STREQ(buffer, "ababcdg");
    EXPECT_EQ(CopyBytes(nullptr, buffer, 3), 0u);
    EXPECT_EQ(CopyBytes(buffer, nullptr, 3), 0u);
    EXPECT_STREQ(buffer, "ababcdg");
}

// ---- Hex digits and bits ----

TEST(TextUtilTest, HexDigitValues) {
    // Only 0-9, a-f and A-F have values. The characters just outside each range ('/', ':', '@',
    // '`', 'g' and 'G'), NUL and high bytes all give 0xFF.
    const std::pair<char, uint8_t> cases[] = {
        {'0', 0},     {'9', 9},     {'a', 10},    {'f', 15},    {'A', 10},    {'F', 15},
        {'g', 0xFF},  {'G', 0xFF},  {'/', 0xFF},  {':', 0xFF},  {'@', 0xFF},  {'`', 0xFF},
        {' ', 0xFF},  {'\0', 0xFF}, {'\xC1', 0xFF}, {'\xE6', 0xFF},
    };
    for (auto [c, value] : cases) EXPECT_EQ(HexDigitValue(c), value) << static_cast<int>(c);
}

TEST(TextUtilTest, HexDigitToValueFallsBackToTheDefault) {
    struct Case {
        char c, defaultValue, result;
    };
    // The character is replaced in place by its value, or by the default when it is not a hex
    // digit: 'x' with default 7 becomes 7, and '0' with default 9 becomes 0.
    for (const Case k : {Case{'G', 0, 0}, Case{'b', 0, 11}, Case{'7', 3, 7}, Case{'x', 7, 7}, Case{'0', 9, 0}}) {
        char c = k.c;
        HexDigitToValue(c, k.defaultValue);
        EXPECT_EQ(c, k.result) << k.c;
    }
}

TEST(TextUtilTest, ReverseBits8BothWaysAgreeForEveryByte) {
    EXPECT_EQ(ReverseBits8(0x01), 0x80);
    EXPECT_EQ(ReverseBits8ByTable(0x12), 0x48);
    for (int v = 0; v < 256; ++v) {
        // Builds the reference by moving bit k to bit 7 - k: 0x12 = 00010010 becomes 01001000 =
        // 0x48.
        uint8_t expected = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1 << bit)) expected = static_cast<uint8_t>(expected | 0x80 >> bit);
        EXPECT_EQ(ReverseBits8(static_cast<uint8_t>(v)), expected) << v;
        EXPECT_EQ(ReverseBits8ByTable(static_cast<uint8_t>(v)), expected) << v;
    }
}

TEST(TextUtilTest, SwapBytes16ReturnsThePreviousValue) {
    uint16_t value = 0x12AB;
    // The return value is the value before the swap; the variable is updated in place.
    EXPECT_EQ(SwapBytes16(value), 0x12AB);
    EXPECT_EQ(value, 0xAB12);
}

TEST(TextUtilTest, ByteSums) {
    // XOR of all six: 01^FF = FE, ^02 = FC, ^FF = 03, ^04 = 07, ^80 = 87.
    const uint8_t bytes[] = {0x01, 0xFF, 0x02, 0xFF, 0x04, 0x80};
    struct Case {
        const uint8_t* bytes;
        int count;
        uint8_t xorValue;
        int ffCount;
    };
    // A non-positive count gives -2 and null data gives -1 even when the count is 0, so the null
    // check comes first.
    const Case cases[] = {
        {bytes, 6, 0x87, 2},
        {bytes, 1, 0x01, 0},
        {bytes + 1, 1, 0xFF, 1},
        {bytes, 0, 0, -2},
        {bytes, -3, 0, -2},
        {nullptr, 4, 0, -1},
        {nullptr, 0, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XorBytes(c.bytes, c.count), c.xorValue) << c.count;
        EXPECT_EQ(CountFfBytes(c.bytes, c.count), c.ffCount) << c.count;
    }
}

// ---- Text, files and time ----

TEST(TextUtilTest, ReplaceAllSearchesOnAfterEachReplacement) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* replacement;
        const char* result;
        int returned;
    };
    // Searching resumes after each inserted replacement, so "aaa" with pattern "aa" becomes "ba".
    // The call returns -1 whenever the pattern is non-empty, even when nothing matched; an empty
    // pattern returns 0 and leaves the text alone.
    const Case cases[] = {
        {"ab", "xabyab", "c", "xcyc", -1},
        {"a", "banana", "aa", "baanaanaa", -1},  // the replacement holds the pattern: no loop
        {"aa", "aaa", "b", "ba", -1},
        {"\\", "a\\b\\", "/", "a/b/", -1},
        {"zz", "abc", "y", "abc", -1},
        {"abc", "abc", "", "", -1},
        {"", "abc", "x", "abc", 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(ReplaceAll(c.pattern, text, c.replacement), c.returned) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(TextUtilTest, FileExistsAsksTheFileSystem) {
    char pattern[] = "/tmp/textutil_test_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the array must stay writable.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/present.bin") << "x";
    // FromNative turns the native directory into the program's backslash path form.
    const std::string base = platform::LinuxFileSystem::FromNative(dir) + "\\";
    EXPECT_TRUE(FileExists(base + "present.bin"));
    // The directory itself, with its trailing backslash, also counts as existing.
    EXPECT_TRUE(FileExists(base));
    EXPECT_FALSE(FileExists(base + "absent.bin"));
    EXPECT_FALSE(FileExists(""));
    // Removes the directory and the file created in it.
    std::system(("rm -rf " + dir).c_str());
}

TEST(TextUtilTest, FileTimeToTextUsesLocalTime) {
    struct Case {
        uint64_t fileTime;
        int offsetMinutes;
        const char* text;
    };
    // The offset sets the virtual clock's local time in minutes from UTC. The text takes the form
    // YYYY/MM/DD HH:MM, 16 characters, which is the return value when a text is given; a null text
    // returns 1.
    const Case cases[] = {
        {133536855590000000ULL, 60, "2024/02/29 14:05"},    // 13:05:59 UTC, seconds dropped
        {132539346000000000ULL, -120, "2020/12/31 22:30"},  // back over a year end
        {126227807990000000ULL, 0, "2000/12/31 23:59"},
        {0, 0, "1601/01/01 00:00"},
    };
    for (const auto& c : cases) {
        sim::VirtualClock clock;
        clock.SetUtcOffsetMinutes(c.offsetMinutes);
        platform::Host fake;
        fake.clock = &clock;
        platform::ScopedHost host(fake);
        std::string text = "old";
        EXPECT_EQ(FileTimeToText(c.fileTime, &text), 16);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(FileTimeToText(c.fileTime, nullptr), 1);
    }
    ClockWithoutLocalTime failing;
    platform::Host fake;
    fake.clock = &failing;
    platform::ScopedHost host(fake);
    std::string text = "old";
    // When local time cannot be produced the call returns 0 and leaves the text as it was.
    EXPECT_EQ(FileTimeToText(0, &text), 0);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(FileTimeToText(0, nullptr), 0);
}

TEST(TextUtilTest, CreateGuidBytesWritesTheTextOrder) {
    FakeGuidSource guids;
    // The expected bytes show the three numeric fields written most significant byte first, for
    // example 0x00112233 as 00 11 22 33, followed by the eight bytes in order.
    guids.guid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    platform::Host fake;
    fake.guids = &guids;
    platform::ScopedHost host(fake);

    std::vector<uint8_t> out(kGuidBytesSize, 0x5A);
    EXPECT_EQ(CreateGuidBytes(out.data()), 1);
    const std::vector<uint8_t> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(out, expected);

    // A null output returns 0.
    EXPECT_EQ(CreateGuidBytes(nullptr), 0);
    guids.ok = false;
    out.assign(kGuidBytesSize, 0x5A);
    // When the source fails the call returns 0 and the output keeps its 0x5A fill.
    EXPECT_EQ(CreateGuidBytes(out.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(kGuidBytesSize, 0x5A));
}

}  // namespace

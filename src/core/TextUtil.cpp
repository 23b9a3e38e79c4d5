/*
 * Implements the text, byte and file helpers declared in its header, most of them thin layers over
 * the platform's text codec, file, clock and GUID services. Both wide-to-narrow forms go through
 * ConvertWide and share its null and empty rules, and both GUID forms go through CreateGuid,
 * differing only in the byte order of the leading fields. The other helpers keep no state.
 */
#include "core/TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Guid.h"
#include "platform/Host.h"
#include "platform/TextCodec.h"

namespace {

// Converts `count` wide characters; false for a null text with characters or a failed conversion.
bool ConvertWide(const wchar_t* text, size_t count, std::string& out) {
    // Cleared first, so a failed or empty conversion leaves nothing; a count of 0 succeeds before
    // the null check.
    out.clear();
    if (count == 0) return true;
    if (text == nullptr) return false;
    return platform::Text().WideToAnsi(std::wstring_view(text, count), out);
}

// Writes the low `bytes` bytes of `value`, most significant first when bigEndian. Example:
// 0x11223344 with 4 bytes gives 11 22 33 44 big-endian and 44 33 22 11 otherwise.
void PutNumber(uint64_t value, int bytes, bool bigEndian, uint8_t* out) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bigEndian ? bytes - 1 - i : i)));
}

// A new GUID's 16 bytes, its three leading fields in the byte order asked for.
int CreateGuid(uint8_t* out, bool bigEndian) {
    platform::Guid guid;
    // The output is checked and the GUID made before any byte is written, so a failure leaves
    // `out` untouched.
    if (out == nullptr || !platform::Guids().Create(guid)) return 0;
    PutNumber(guid.data1, 4, bigEndian, out);
    PutNumber(guid.data2, 2, bigEndian, out + 4);
    PutNumber(guid.data3, 2, bigEndian, out + 6);
    std::memcpy(out + 8, guid.data4, sizeof guid.data4);
    return 1;
}

}  // namespace

std::unique_ptr<char[]> WideToAnsiAlloc(const wchar_t* text, size_t count) {
    std::string narrow;
    if (!ConvertWide(text, count, narrow)) return nullptr;
    // The trailing () value-initializes the buffer, so its last byte is already the terminator;
    // with nothrow a failed allocation gives null instead of throwing.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[narrow.size() + 1]());
    if (buffer) std::memcpy(buffer.get(), narrow.data(), narrow.size());
    return buffer;
}

bool WideToAnsi260(size_t count, const wchar_t* text, char* out) {
    if (out == nullptr) return false;
    std::memset(out, 0, kAnsi260Size);
    std::string narrow;
    // At most 259 converted bytes fit, leaving room for the terminator that the memset already
    // wrote.
    if (!ConvertWide(text, count, narrow) || narrow.size() + 1 > kAnsi260Size) return false;
    std::memcpy(out, narrow.data(), narrow.size());
    return true;
}

bool NarrowToWide(const std::string& in, std::wstring& out) { return platform::Text().AnsiToWide(in, out); }

bool WideToNarrow(const std::wstring& in, std::string& out) { return platform::Text().WideToAnsi(in, out); }

int NarrowFromWide16(int count, const uint8_t* source, char* out) {
    if (source == nullptr || out == nullptr || count < 1) return 0;
    std::memset(out, 0, kNarrow16Size);
    int n = std::min(count, kNarrow16Size);
    // Only the even bytes of the source are taken; the high bytes are dropped.
    for (int i = 0; i < n; ++i) out[i] = static_cast<char>(source[2 * i]);
    return n;
}

int NarrowFromWide32(const uint8_t* source, char* out, int maxCount) {
    if (source == nullptr || out == nullptr) return 0;
    for (int i = 0; i < maxCount; ++i) {
        const uint8_t* unit = source + 4 * i;
        if ((unit[0] | unit[1] | unit[2] | unit[3]) == 0) {
            out[i] = '\0';
            return i;
        }
        out[i] = static_cast<char>(unit[0]);
    }
    // No zero unit within maxCount leaves the output unterminated; a negative maxCount skips the
    // loop and gives 0.
    return std::max(maxCount, 0);
}

size_t CopyBytes(const void* source, void* destination, size_t count) {
    if (count == 0) return 0;
    if (source == nullptr || destination == nullptr) return 0;
    std::memmove(destination, source, count);
    return count;
}

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return kNotHexDigit;
}

void HexDigitToValue(char& c, char defaultValue) {
    uint8_t value = HexDigitValue(c);
    c = value == kNotHexDigit ? defaultValue : static_cast<char>(value);
}

uint8_t ReverseBits8(uint8_t value) {
    unsigned v = value;
    // Swaps nibbles, then bit pairs, then neighbouring bits: 0x01 becomes 0x10, then 0x40, then
    // 0x80.
    v = (v & 0xF0u) >> 4 | (v & 0x0Fu) << 4;
    v = (v & 0xCCu) >> 2 | (v & 0x33u) << 2;
    v = (v & 0xAAu) >> 1 | (v & 0x55u) << 1;
    return static_cast<uint8_t>(v);
}

uint8_t ReverseBits8ByTable(uint8_t value) {
    static constexpr uint8_t kReversedNibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    return static_cast<uint8_t>(kReversedNibble[value & 0x0F] << 4 | kReversedNibble[value >> 4]);
}

uint16_t SwapBytes16(uint16_t& value) {
    uint16_t previous = value;
    value = static_cast<uint16_t>(previous << 8 | previous >> 8);
    return previous;
}

uint8_t XorBytes(const uint8_t* bytes, int count) {
    uint8_t sum = 0;
    if (bytes == nullptr) return 0;
    for (int i = 0; i < count; ++i) sum ^= bytes[i];
    return sum;
}

int CountFfBytes(const uint8_t* bytes, int count) {
    if (bytes == nullptr) return -1;
    if (count <= 0) return -2;
    return static_cast<int>(std::count(bytes, bytes + count, uint8_t{0xFF}));
}

bool ContainsWithoutCase(const std::string& text, const std::string& part) {
    auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    // std::search finds an empty part at the start, so an empty part counts as found in any text
    // except an empty one.
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

int ReplaceAll(const std::string& pattern, std::string& text, const std::string& replacement) {
    if (pattern.empty()) return 0;
    // The search resumes after the inserted replacement, so a replacement containing the pattern
    // is not replaced again. Example: pattern "a", replacement "aa" in "ab" gives "aab".
    for (size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size())) {
        text.replace(at, pattern.size(), replacement);
    }
    return -1;
}

std::string FileNameOfPath(const std::string& path) {
    // Either separator counts, so "a\b/c.txt" gives "c.txt"; a path ending in a separator gives
    // empty text.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path) { return platform::Files().Exists(path); }

int FileTimeToText(uint64_t fileTime, std::string* out) {
    platform::LocalTime t;
    bool converted = platform::Clock().FileTimeToLocal(fileTime, t);
    if (out == nullptr) return converted ? 1 : 0;
    if (!converted) return 0;
    char text[64];
    int n = std::snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    // A negative snprintf result means the formatting failed; `out` is then left unchanged.
    if (n < 0) return 0;
    *out = text;
    return static_cast<int>(out->size());
}

int CreateGuidBytes(uint8_t* out) { return CreateGuid(out, true); }

int CreateGuidMemoryBytes(uint8_t* out) { return CreateGuid(out, false); }

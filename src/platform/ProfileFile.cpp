/*
 * Implements the profile functions over file text that ProfileText parses, loading the file afresh
 * on every call. Reads find the section and entry, then copy a value or a zero-separated list into
 * the caller's buffer. WriteString edits the parsed text and writes it back whole. Nothing
 * persists between calls.
 */
#include "platform/ProfileFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileText.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/ProfileText.h"

namespace platform {
namespace {

ProfileText Load(const char* path) {
    std::string text;
    // A null path reads as an empty file.
    if (path != nullptr) ReadFileText(path, text);
    return ProfileText(text);
}

std::string_view Unquote(std::string_view value) {
    // Quotes are removed only as a matching pair: 'a' gives a, while 'a" stays as it is.
    bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return quoted ? value.substr(1, value.size() - 2) : value;
}

std::string_view TrimRight(std::string_view text) {
    size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

uint32_t CopyValue(std::string_view value, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return 0;
    // One byte is left for the zero: "abcdef" into size 4 copies "abc" and returns 3.
    size_t n = std::min<size_t>(value.size(), size - 1);
    if (n > 0) std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Zero-separated texts ended by a second zero, cut to fit as described in ProfileFile.h.
uint32_t CopyList(const std::vector<std::string>& texts, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return 0;
    // Size 1 has no room for two zeros, so only one zero is written.
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    size_t at = 0;
    for (const std::string& t : texts) {
        // A list that fills the buffer exactly counts as cut, as Windows counts it.
        if (at + t.size() + 2 >= size) {
            // With size 10 and names "abc" and "defgh": "abc" ends at 4, then 4 bytes of "defgh"
            // fit, bytes 8 and 9 become zeros, and the result is 8.
            size_t room = at < size - 2u ? size - 2u - at : 0;
            std::memcpy(out + at, t.data(), room);
            out[size - 2] = '\0';
            out[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(out + at, t.data(), t.size());
        at += t.size();
        out[at++] = '\0';
    }
    out[at] = '\0';
    // An empty list still needs its second zero, so it writes two zeros and returns 0.
    if (at == 0) out[1] = '\0';
    return static_cast<uint32_t>(at);
}

// Optional '-' or '+', then decimal digits up to the first other character; wraps modulo 2^32.
uint32_t ReadDecimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Overflow wraps in unsigned arithmetic: "4294967296" gives 0.
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return negative ? 0u - value : value;
}

std::vector<std::string> SectionLines(const ProfileSection* section) {
    std::vector<std::string> lines;
    if (section == nullptr) return lines;
    for (const ProfileEntry& e : section->entries) lines.push_back(e.SectionLine());
    return lines;
}

}  // namespace

uint32_t ProfileFile::GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                                const char* path) {
    // Nothing is read when there is no buffer to fill.
    if (out == nullptr || size == 0) return 0;
    ProfileText text = Load(path);
    if (section == nullptr) return CopyList(text.SectionNames(), out, size);
    const ProfileSection* s = text.FindSection(section);
    // A missing section gives an empty list: two zeros and a result of 0.
    if (key == nullptr) return CopyList(s ? ProfileText::KeyNames(*s) : std::vector<std::string>(), out, size);
    const ProfileEntry* e = s ? ProfileText::FindEntry(*s, key) : nullptr;
    if (e != nullptr) return CopyValue(Unquote(e->value), out, size);
    // Only def is trimmed on the right; a found value keeps its text apart from the quotes.
    return CopyValue(TrimRight(def ? def : ""), out, size);
}

uint32_t ProfileFile::GetInt(const char* section, const char* key, int32_t def, const char* path) {
    // def is returned as its bit pattern, so -1 returns 0xFFFFFFFF, and the file is not read.
    if (section == nullptr || key == nullptr) return static_cast<uint32_t>(def);
    ProfileText text = Load(path);
    const ProfileSection* s = text.FindSection(section);
    const ProfileEntry* e = s ? ProfileText::FindEntry(*s, key) : nullptr;
    const std::string_view value = e ? Unquote(e->value) : std::string_view();
    // A value of just two quotes unquotes to empty and so also gives def.
    return value.empty() ? static_cast<uint32_t>(def) : ReadDecimal(value);
}

uint32_t ProfileFile::GetSection(const char* section, char* out, uint32_t size, const char* path) {
    if (out == nullptr || size == 0) return 0;
    ProfileText text = Load(path);
    // A null section is treated as missing and gives an empty list.
    return CopyList(SectionLines(section ? text.FindSection(section) : nullptr), out, size);
}

bool ProfileFile::WriteString(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || path == nullptr) return false;
    std::string contents;
    // An existing file that cannot be read fails, so its contents are never overwritten; a missing
    // file is created.
    if (!ReadFileText(path, contents) && Files().Exists(path)) return false;
    ProfileText text(contents);
    if (key == nullptr)
        text.RemoveSection(section);
    else if (value == nullptr)
        text.RemoveKey(section, key);
    else
        text.SetValue(section, key, value);
    return WriteFileText(path, text.Text());
}

}  // namespace platform

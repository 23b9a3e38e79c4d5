/*
 * Reads version numbers in two ways. FileVersion::Parse turns dotted text into four ints with
 * string-to-int rules. The program-version helpers ask platform::Files() for the running program's
 * path and platform::Os() for a file's product version. They then either join its four parts into
 * text or turn them into a FileVersion.
 */
#include "core/ProgramVersion.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/Log.h"
#include "core/ResultCodes.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"

namespace {

// One decimal part, as a string-to-int conversion reads it; false where that conversion throws.
bool ParsePart(std::string_view text, int& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t firstDigit = i;
    int64_t value = 0;
    // Accumulation stops just above 2^31, so int64 never overflows; 2^31 itself is kept so that
    // "-2147483648" parses.
    constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) return false;
    }
    // A part without digits fails, so "" and "1..2" are rejected; characters after the digits are
    // ignored, and "3a" gives 3.
    if (i == firstDigit) return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return false;
    out = static_cast<int>(value);
    return true;
}

FileVersion FromProductVersion(const platform::ProductVersion& v) { return FileVersion(v[0], v[1], v[2], v[3]); }

void LogProgramVersion(const std::string& text) {
    if (text.size() >= 5) {
        Log(kLogTrace, "Program version is %c.%c.%c.%c%c\n", text[0], text[1], text[2], text[3], text[4]);
    } else if (text.size() == 4) {
        Log(kLogTrace, "Program version is %c.%c.%c.%c\n", text[0], text[1], text[2], text[3]);
    }
}

}  // namespace

bool FileVersion::Parse(std::string_view text, FileVersion& out) {
    int parts[4] = {0, 0, 0, 0};
    size_t start = 0;
    for (int n = 0; n < 4; ++n) {
        size_t dot = text.find('.', start);
        // A missing dot takes the rest of the text: "1.2" fills parts 0 and 1 and leaves 2 and 3
        // at zero, and a fifth dotted part is never read.
        if (!ParsePart(text.substr(start, dot == std::string_view::npos ? dot : dot - start), parts[n])) {
            return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    out = FileVersion(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

bool GetProgramVersion(std::string& text) {
    text.clear();
    const std::string path = platform::Files().ProgramPath();
    if (path.empty()) {
        Log(kLogError, "Cannot get program name! (%d)\n", 0);
        return false;
    }
    platform::ProductVersion version{};
    // A file without a product version still returns true, with empty text.
    if (!platform::Os().FileProductVersion(path, version)) return true;
    // Parts are joined without separators: 1, 2, 3, 4 gives "1234".
    for (uint16_t part : version) text += std::to_string(part);
    LogProgramVersion(text);
    return true;
}

bool GetProgramVersionString(char* buffer, size_t size) {
    if (buffer == nullptr) return false;
    // The buffer is emptied first, so any later failure leaves an empty string when there is room
    // for one.
    if (size > 0) buffer[0] = '\0';
    std::string text;
    // The text must fit with its terminating zero: "1234" needs a size of at least 5.
    if (!GetProgramVersion(text) || text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

int GetFileProductVersion(const std::string& path, FileVersion& version) {
    platform::ProductVersion product{};
    if (!platform::Os().FileProductVersion(path, product)) return kvi::kReadFailed;
    version = FromProductVersion(product);
    return kvi::kOk;
}

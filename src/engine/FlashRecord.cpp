/*
 * Parses the two text forms of a flash-part record into its 28 bytes, and formats part IDs for
 * messages. Both parsers go through TakeRecord, which calls a reader for the format until 28
 * values are read or the reader finds none. A short line therefore leaves the trailing bytes zero,
 * and a line with no value gives nothing.
 */
#include "engine/FlashRecord.h"

#include <cstdio>
#include <cstdlib>

namespace kvi {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

// The engine's value: the next two characters (fewer at the end) as strtoul reads them in base 16.
std::optional<uint8_t> TakeEngineValue(std::string_view& text) {
    SkipBlanks(text);
    if (text.empty()) return std::nullopt;
    // Zero-filled, so the one or two copied characters are always terminated for strtoul.
    char two[3] = {};
    const std::size_t n = text.size() < 2 ? text.size() : 2;
    text.copy(two, n);
    text.remove_prefix(n);
    // strtoul stops at the first non-hex character, so "9G" reads 9 and "GG" reads 0 rather than
    // failing. Both characters are consumed either way.
    return static_cast<uint8_t>(std::strtoul(two, nullptr, 16));
}

// A field of the versioned table: hex digits after an optional "0x"; none when no digit is there.
std::optional<uint8_t> TakeField(std::string_view& text) {
    SkipBlanks(text);
    // The "0x" is dropped only when a hex digit follows it. A bare "0x" therefore reads as the
    // field 0 and leaves the "x", which ends the record.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexValue(text[2]) >= 0)
        text.remove_prefix(2);
    uint32_t value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && HexValue(text[digits]) >= 0) {
        // The mask keeps only the low byte at each step: "1A3" gives 0x1, then 0x1A, then 0xA3.
        value = (value << 4 | static_cast<uint32_t>(HexValue(text[digits]))) & 0xFF;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return static_cast<uint8_t>(value);
}

template <typename Take>
std::optional<FlashRecord> TakeRecord(std::string_view text, Take take) {
    FlashRecord record;
    std::size_t read = 0;
    for (; read < FlashRecord::kSize; ++read) {
        std::optional<uint8_t> value = take(text);
        if (!value) break;
        record.bytes[read] = *value;
    }
    // Only a missing first value gives nothing; any later miss just ends the record.
    if (read == 0) return std::nullopt;
    return record;
}

}  // namespace

std::string FlashIdsText(const std::vector<FlashId>& ids) {
    // Singular only for exactly one ID; an empty list gives just "IDs".
    std::string text = ids.size() == 1 ? "ID" : "IDs";
    for (size_t i = 0; i < ids.size(); ++i) {
        text += i == 0 ? " " : ", ";
        // The snprintf output is three two-digit values and two spaces, 8 characters plus the
        // terminator.
        char bytes[12];
        std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", ids[i][0], ids[i][1], ids[i][2]);
        text += bytes;
    }
    return text;
}

std::optional<FlashRecord> FlashRecord::FromEngineLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    // Without an '=', the whole line is read as values.
    if (equals != std::string_view::npos) line.remove_prefix(equals + 1);
    return TakeRecord(line, TakeEngineValue);
}

std::optional<FlashRecord> FlashRecord::FromFields(std::string_view value) { return TakeRecord(value, TakeField); }

}  // namespace kvi

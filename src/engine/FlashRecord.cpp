#include "engine/FlashRecord.h"

namespace kvi {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

// Reads one value of one or two hex digits at the front of `text`. With `packed`, two digits are
// taken whenever two are there; otherwise a field must end at a blank or the end of the text.
std::optional<uint8_t> TakeHexByte(std::string_view& text, bool packed) {
    SkipBlanks(text);
    if (text.empty() || HexValue(text[0]) < 0) return std::nullopt;
    int value = HexValue(text[0]);
    std::size_t used = 1;
    if (text.size() > 1 && HexValue(text[1]) >= 0) {
        value = value * 16 + HexValue(text[1]);
        used = 2;
    }
    text.remove_prefix(used);
    if (!packed || used == 1) {
        if (!text.empty() && !IsBlank(text.front())) return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

std::optional<FlashRecord> TakeRecord(std::string_view text, bool packed) {
    FlashRecord record;
    for (std::size_t i = 0; i < FlashRecord::kSize; ++i) {
        std::optional<uint8_t> value = TakeHexByte(text, packed);
        if (!value) return std::nullopt;
        record.bytes[i] = *value;
    }
    // A part that answers its identification with no byte, or with more bytes than the record
    // holds, would match any flash or none: such a line describes no part.
    if (record.IdLength() == 0 || record.IdLength() > FlashRecord::kSize - 2) return std::nullopt;
    return record;
}

}  // namespace

std::optional<FlashRecord> FlashRecord::FromEngineLine(std::string_view line) {
    std::size_t equals = line.find('=');
    if (equals != std::string_view::npos) line.remove_prefix(equals + 1);
    return TakeRecord(line, true);
}

std::optional<FlashRecord> FlashRecord::FromFields(std::string_view value) { return TakeRecord(value, false); }

}  // namespace kvi

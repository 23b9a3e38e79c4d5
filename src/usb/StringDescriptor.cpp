/*
 * Validates a string descriptor's two-byte header against the request size and the bytes received,
 * then extracts its 16-bit characters. CheckHeader decides how many bytes count. The narrowing
 * decoder keeps each character's low byte, while the units decoder joins both bytes little-endian.
 */
#include "usb/StringDescriptor.h"

#include <algorithm>

namespace kvi {

bool IsMalformed(StringReply reply) {
    switch (reply) {
        case StringReply::Truncated:
        case StringReply::WrongType:
        case StringReply::BadLength:
        case StringReply::Oversized: return true;
        default: return false;
    }
}

namespace {

// Checks the descriptor header against what arrived; on success `used` is the number of
// descriptor bytes to read.
StringReply CheckHeader(std::span<const uint8_t> reply, std::size_t requested, std::size_t& used) {
    if (reply.empty()) return StringReply::NoReply;
    // The checks run in this order, so an empty reply is NoReply even though it is also shorter
    // than two bytes.
    if (reply.size() > requested) return StringReply::Oversized;
    if (reply.size() < 2) return StringReply::Truncated;
    if (reply[1] != kStringDescriptorType) return StringReply::WrongType;
    std::size_t length = reply[0];
    if (length < 2 || length % 2 != 0) return StringReply::BadLength;
    // A device sends min(length, requested) bytes; anything less is a cut reply.
    if (reply.size() < std::min(length, requested)) return StringReply::Truncated;
    // Bytes past the length byte are ignored. Example: a length byte of 6 with 8 bytes arrived
    // gives used 6, which is two characters.
    used = std::min(length, reply.size());
    return StringReply::Ok;
}

}  // namespace

StringReply DecodeStringDescriptor(std::span<const uint8_t> reply, std::size_t requested,
                                   std::span<char> field) {
    std::fill(field.begin(), field.end(), '\0');
    std::size_t used = 0;
    StringReply header = CheckHeader(reply, requested, used);
    if (header != StringReply::Ok) return header;
    std::size_t count = (used - 2) / 2;
    if (count == 0) return StringReply::Empty;
    // The count must stay below field.size() so that a zero remains at the end; a 64-byte field
    // takes at most 63 characters.
    if (count >= field.size()) return StringReply::Oversized;
    for (std::size_t i = 0; i < count; ++i) field[i] = static_cast<char>(reply[2 + 2 * i]);
    return StringReply::Ok;
}

StringReply DecodeStringDescriptorUnits(std::span<const uint8_t> reply, std::size_t requested,
                                        std::wstring& units) {
    units.clear();
    std::size_t used = 0;
    StringReply header = CheckHeader(reply, requested, used);
    if (header != StringReply::Ok) return header;
    std::size_t count = (used - 2) / 2;
    if (count == 0) return StringReply::Empty;
    for (std::size_t i = 0; i < count; ++i)
        units.push_back(static_cast<wchar_t>(reply[2 + 2 * i] | reply[3 + 2 * i] << 8));
    return StringReply::Ok;
}

}  // namespace kvi

#pragma once
// Decoding of a USB string descriptor as a hub port returned it: the UTF-16 characters narrowed
// to their low bytes into a fixed char array. Only bytes that actually arrived are read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kvi {

enum class StringReply {
    Ok,         // the characters are in the field
    NoReply,    // nothing arrived
    Empty,      // a well-formed descriptor without characters
    Truncated,  // fewer bytes arrived than the length byte announces and the request allowed
    WrongType,  // the descriptor type is not 3 (string)
    BadLength,  // the length byte is below 2 or odd
    Oversized,  // more arrived than was asked for, or the text does not fit the field
};

constexpr uint8_t kStringDescriptorType = 3;

// True for the replies that show a device answering out of order (an error for that device),
// as against a string that is simply not there.
bool IsMalformed(StringReply reply);

// Decodes `reply`, the answer to a string-descriptor request of `requested` bytes, into `field`.
// The field is zeroed first, so on every result but Ok it holds no text. When the descriptor is
// longer than the request (the length byte exceeds `requested` and exactly `requested` bytes
// arrived), the whole characters that arrived are taken. The text always leaves room for a
// terminating zero.
StringReply DecodeStringDescriptor(std::span<const uint8_t> reply, std::size_t requested,
                                   std::span<char> field);

// Decodes `reply` the same way into its UTF-16 characters, unnarrowed. `units` is cleared first
// and holds the characters only on Ok.
StringReply DecodeStringDescriptorUnits(std::span<const uint8_t> reply, std::size_t requested,
                                        std::wstring& units);

}  // namespace kvi

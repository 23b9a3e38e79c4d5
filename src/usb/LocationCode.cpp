/*
 * Builds a 64-bit location code from a device's location paths and reads its deepest port back.
 * LocationCodeFromPaths upper-cases the text, then walks the "#USB" marks from the left, each mark
 * filling the next byte down from the top. DeepestPort takes the lowest non-zero byte.
 */
#include "usb/LocationCode.h"

#include <string>

namespace kvi {
namespace {

constexpr std::string_view kLevelMark = "#USB";
constexpr std::string_view kRootMark = "ROOT(";
constexpr int kLevels = 8;

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The decimal number at `at`, as far as digits go; 0 when there are none.
uint64_t DecimalAt(const std::string& text, std::size_t at) {
    uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        // Reading stops once the value passes 0xFFFF, so a long digit run cannot overflow. For
        // example, "70000" stops at 70000, and the caller keeps only its low byte.
        if (value > 0xFFFF) break;
    }
    return value;
}

uint64_t LevelValue(const std::string& text, std::size_t after) {
    // The root number gets 1 added so that root hub 0 still gives a non-zero top byte, unlike an
    // absent level.
    if (text.compare(after, kRootMark.size(), kRootMark) == 0) return DecimalAt(text, after + kRootMark.size()) + 1;
    if (after < text.size() && text[after] == '(') return DecimalAt(text, after + 1);
    return 0;
}

}  // namespace

uint64_t LocationCodeFromPaths(std::string_view paths) {
    const std::string text = Upper(paths);
    uint64_t code = 0;
    std::size_t from = 0;
    for (int level = 0; level < kLevels; ++level) {
        const std::size_t at = text.find(kLevelMark, from);
        if (at == std::string::npos) break;
        from = at + kLevelMark.size();
        // For example, "#USBROOT(0)#USB(3)#USB(2)" puts 1 at bits 56-63, 3 at bits 48-55 and 2 at
        // bits 40-47.
        code |= (LevelValue(text, from) & 0xFF) << (56 - 8 * level);
    }
    return code;
}

uint32_t DeepestPort(uint64_t location) {
    // The scan starts at the lowest byte, so for 0x0103020000000000 it skips the five zero bytes
    // and returns 2.
    for (int shift = 0; shift < 64; shift += 8) {
        const uint32_t port = static_cast<uint32_t>((location >> shift) & 0xFF);
        if (port != 0) return port;
    }
    return 0;
}

}  // namespace kvi

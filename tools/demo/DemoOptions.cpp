/*
 * Parses the demonstration's arguments in one pass. The two flags set booleans, and each of the
 * four valued options consumes the next argument. Any other argument, or a missing or malformed
 * value, stops parsing with an error ending in the usage line. A repeated option overwrites the
 * earlier value, and on failure `out` may already hold the values parsed before it.
 */
#include "demo/DemoOptions.h"

#include <cstdlib>

namespace demo {
namespace {

// Base 0 lets strtoul accept decimal, 0x hexadecimal or leading-0 octal. Zero, a leading minus,
// trailing text or a value over 0xFFFF is refused, so "0x0409" gives 1033 and "0x10000" fails.
bool ToLanguageId(const std::string& text, uint16_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || value == 0 || value > 0xFFFF) {
        return false;
    }
    out = static_cast<uint16_t>(value);
    return true;
}

constexpr const char* kUsage =
    "usage: KVISPDockingDemo [--language ID] [--hold FILE] [--refuse-writes] [--close-at-box] "
    "[--cut-hub-image BYTES] [--damage-hub-image OFFSET]";

// A decimal count from `low` to `high`.
bool ToCount(const std::string& text, unsigned long low, unsigned long high, uint32_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // Base 10 only, so "0x10" stops at 'x' and is refused.
    if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' || value < low || value > high) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// The hub's image is 64 KB; 64 bytes are zeroed.
constexpr unsigned long kLastDamageOffset = 0x10000 - 64;

}  // namespace

bool ParseDemoOptions(const std::vector<std::string>& args, DemoOptions& out, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--refuse-writes" || name == "--close-at-box") {
            (name == "--refuse-writes" ? out.refuseWrites : out.closeAtBox) = true;
            continue;
        }
        if (name != "--language" && name != "--hold" && name != "--cut-hub-image" && name != "--damage-hub-image") {
            error = "unknown option \"" + name + "\"\n" + kUsage;
            return false;
        }
        if (i + 1 == args.size()) {
            const char* needs = name == "--hold"               ? " needs a file\n"
                                : name == "--language"         ? " needs a language id\n"
                                : name == "--damage-hub-image" ? " needs a byte offset\n"
                                                               : " needs a byte count\n";
            error = name + needs + kUsage;
            return false;
        }
        const std::string& value = args[++i];
        if (name == "--hold") {
            out.holdFile = value;
        } else if (name == "--cut-hub-image") {
            // A cut of 0 is refused, because 0 in cutHubImage means the whole image.
            if (!ToCount(value, 1, 0xFFFF, out.cutHubImage)) {
                error = "--cut-hub-image: \"" + value + "\" is not a byte count (1 to 65535)";
                return false;
            }
        } else if (name == "--damage-hub-image") {
            uint32_t offset = 0;
            // The last offset, 65472, zeroes bytes 65472 to 65535, the image's final 64.
            if (!ToCount(value, 0, kLastDamageOffset, offset)) {
                error = "--damage-hub-image: \"" + value + "\" is not a byte offset (0 to 65472)";
                return false;
            }
            out.damageHubImage = offset;
        } else if (!ToLanguageId(value, out.uiLanguage)) {
            error = "--language: \"" + value + "\" is not a language id (1 to 0xFFFF)";
            return false;
        }
    }
    return true;
}

}  // namespace demo

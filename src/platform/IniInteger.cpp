/*
 * Parses an INI integer with strtoll, then clamps the result to the 32-bit range.
 */
#include "platform/IniInteger.h"

#include <cstdlib>

namespace platform {

int32_t IniInteger(const std::string& text, int32_t def) {
    const char* start = text.c_str();
    char* end = nullptr;
    long long value = std::strtoll(start, &end, 0);
    if (end == start) return def;
    // strtoll reads 64 bits, so "0x80000000" exceeds INT32_MAX and is clamped to it.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace platform

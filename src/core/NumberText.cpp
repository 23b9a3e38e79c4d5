/*
 * Parses unsigned 32-bit numbers with strtoul's rules, so a settings text reads the same on every
 * build.
 */
#include "core/NumberText.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 exceeds every allowed base, so any character that is not a letter or digit ends the digit
    // loop.
    return 99;
}

}  // namespace

uint32_t ParseUnsigned32(const char* text, int base) {
    if (text == nullptr || base < 2 || base > 36) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // The prefix is skipped only when a hex digit follows, so "0x" alone parses its 0 and stops at
    // 'x'.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) p += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; DigitValue(*p) < base; ++p) {
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(*p));
        // Clamping keeps later multiplications inside 64 bits; base-16 "100000000" overflows and
        // gives 0xFFFFFFFF, even with a '-'.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    // "-1" gives 0u - 1 = 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

// The engine's numeric helpers: the hub image checksum, decimal digits and hexadecimal digit values.
#include "engine/Cisp.h"
#include "engine/HubImageChecksum.h"

uint16_t CISP::ComputeCheckSum(const uint8_t* bytes, size_t length, uint16_t initial) {
    return kvi::HubImageChecksum::Sum(bytes, length, initial);
}

int32_t CISP::DigitsToInt(const uint8_t* bytes, int first, int last) {
    if (bytes == nullptr || first < 0 || last < first) return 0;
    // Unsigned arithmetic: a long run of characters wraps instead of overflowing.
    uint32_t value = 0;
    for (int i = first; i <= last; ++i) value = value * 10u + static_cast<uint32_t>(bytes[i] - '0');
    return static_cast<int32_t>(value);
}

int CISP::HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 0;
}

/*
 * Appends a number to a fixed error text, in hex with a "0x" prefix or in decimal.
 */
#include "engine/EngineErrors.h"

#include <cstdio>

namespace engine_error {

std::string WithHex(const char* text, unsigned value) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%x", value);
    return std::string(text) + number;
}

std::string WithDecimal(const char* text, long long value) { return std::string(text) + std::to_string(value); }

}  // namespace engine_error

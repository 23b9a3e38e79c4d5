#pragma once
// The integer reading of the INI reader: C strtol with base 0 (decimal, "0x" hexadecimal,
// leading-zero octal, leading blanks and a sign allowed, reading up to the first other
// character) over a 32-bit long, as the Windows build has it, on every build: a value beyond
// the 32-bit range gives INT32_MAX or INT32_MIN, as strtol's range error does.
#include <cstdint>
#include <string>

namespace platform {

// `def` when the text does not start with a number (strtol consumed nothing).
int32_t IniInteger(const std::string& text, int32_t def);

}  // namespace platform

#pragma once
// Reading numbers from settings texts as C strtoul does over a 32-bit unsigned long, on every
// build: leading blanks, an optional sign, an optional "0x" for base 16, digits up to the first
// other character. A value beyond 32 bits gives 0xFFFFFFFF; a '-' negates modulo 2^32; a text
// without digits gives 0.
#include <cstdint>

uint32_t ParseUnsigned32(const char* text, int base);

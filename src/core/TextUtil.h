#pragma once
// Small helpers: text conversion between the ANSI code page and wide text, hex digits and bit
// order, byte sums, text replacement, file checks, file times and GUID bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// ---- Conversions (through the platform's ANSI code page) ----

// `count` wide characters of `text` as new narrow text, zero-terminated (the converted length + 1
// bytes, zero-filled). Null when the text is null (with a count above 0), or the conversion or the
// allocation fails. A count of 0 gives empty text.
std::unique_ptr<char[]> WideToAnsiAlloc(const wchar_t* text, size_t count);

constexpr size_t kAnsi260Size = 260;
// Zeroes the 260-byte `out` and converts `count` wide characters into it. True when the converted
// text and its terminating zero fit; otherwise false with `out` left all zero.
bool WideToAnsi260(size_t count, const wchar_t* text, char* out);

// The whole of `in`, converted; `out` is sized to the converted length. False when the conversion
// fails.
bool NarrowToWide(const std::string& in, std::wstring& out);
bool WideToNarrow(const std::wstring& in, std::string& out);

constexpr int kNarrow16Size = 64;
// Zeroes the 64-byte `out` and copies the low byte of each little-endian 16-bit unit of `source`:
// at most `count` and at most 64 characters (64 copied leave no terminator). Returns the number
// copied; 0 for a null source or output or a count below 1.
int NarrowFromWide16(int count, const uint8_t* source, char* out);

// Copies the low byte of each little-endian 32-bit unit of `source` into `out` until a zero unit
// (then a zero is written at that position) or `maxCount` characters (then no terminator is
// written). Returns the number of characters copied; 0 for a null source or output or a maximum
// below 1.
int NarrowFromWide32(const uint8_t* source, char* out, int maxCount);

// Copies `count` bytes (the areas may overlap); returns the count, or 0 with a null area.
size_t CopyBytes(const void* source, void* destination, size_t count);

// ---- Hex digits and bits ----

constexpr uint8_t kNotHexDigit = 0xFF;
// 0-15 for '0'-'9', 'a'-'f', 'A'-'F'; kNotHexDigit for any other character.
uint8_t HexDigitValue(char c);
// Replaces `c` by its hex digit value, or by `defaultValue` when it is not a hex digit.
void HexDigitToValue(char& c, char defaultValue);

// The byte with its bit order reversed.
uint8_t ReverseBits8(uint8_t value);
// The same through a table of bit-reversed nibbles.
uint8_t ReverseBits8ByTable(uint8_t value);

// Swaps the two bytes of `value`; returns the previous value.
uint16_t SwapBytes16(uint16_t& value);

// XOR of `count` bytes; 0 for null bytes or a count below 1.
uint8_t XorBytes(const uint8_t* bytes, int count);

// Number of bytes equal to 0xFF; -1 for null bytes, -2 for a count of 0 or below.
int CountFfBytes(const uint8_t* bytes, int count);

// ---- Text, files and time ----

// Replaces every occurrence of `pattern` in `text`, searching on after each inserted replacement.
// Returns 0 for an empty pattern (nothing done) and -1 otherwise.
int ReplaceAll(const std::string& pattern, std::string& text, const std::string& replacement);

// True when `text` contains `part`, letters compared without regard to case (ASCII), as Windows
// compares names.
bool ContainsWithoutCase(const std::string& text, const std::string& part);

// The last part of a path: what follows its last '\\' or '/' (the whole path without one).
std::string FileNameOfPath(const std::string& path);

// True when the file or folder exists.
bool FileExists(const std::string& path);

// Converts a file time (100 ns units since 1601 UTC) to local time and writes it to `out` as
// "yyyy/mm/dd hh:mm". Returns the number of characters written (0 when the conversion fails);
// with a null `out`, 1 when the conversion succeeds and 0 otherwise.
int FileTimeToText(uint64_t fileTime, std::string* out);

constexpr size_t kGuidBytesSize = 16;
// Creates a GUID and writes its 16 bytes in text order (the first three fields big-endian, then
// the last eight bytes as they are). 1 on success; 0 for a null output or a failure (then `out`
// is left as it was).
int CreateGuidBytes(uint8_t* out);
// The same with the bytes in the order the GUID lies in memory (the three leading fields
// little-endian), as images and container IDs carry it.
int CreateGuidMemoryBytes(uint8_t* out);

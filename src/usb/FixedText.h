#pragma once
// Text kept in a fixed char array of a device record. Reading never runs past the array, even
// when the array holds no terminating zero; writing always leaves one.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace kvi {

// The text of `field` up to its first zero, or the whole array when it holds none.
template <std::size_t N>
std::string_view FixedText(const char (&field)[N]) {
    const void* end = std::memchr(field, 0, N);
    return std::string_view(field, end ? static_cast<const char*>(end) - field : N);
}

// Zeroes `field` and copies as much of `text` as fits before a terminating zero. True when the
// whole text fitted.
template <std::size_t N>
bool SetFixedText(char (&field)[N], std::string_view text) {
    static_assert(N > 0);
    std::memset(field, 0, N);
    std::size_t count = text.size() < N ? text.size() : N - 1;
    if (count > 0) std::memcpy(field, text.data(), count);
    return count == text.size();
}

}  // namespace kvi

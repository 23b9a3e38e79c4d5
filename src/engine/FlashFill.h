#pragma once
// The erased state of flash: every byte 0xFF. The blank checks of the erase flows and the
// programmers test buffers against it, and the programmers pad images with it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>

// True when every one of the `length` bytes is 0xFF; true for no bytes at all.
bool IsAllFF(const uint8_t* bytes, size_t length);

// Writes `count` bytes of 0xFF to `out`, in pieces of at most 256 bytes.
void AppendFF(std::ostream& out, size_t count);
// The same through `write`, which takes one piece; false as soon as a piece is not written.
bool AppendFF(const std::function<bool(const uint8_t* piece, size_t length)>& write, size_t count);

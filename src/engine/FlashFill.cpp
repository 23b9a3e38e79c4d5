/*
 * Compares and pads against one shared 256-byte block of 0xFF, so neither the check nor the
 * padding needs a buffer of its own. Longer lengths are handled piece by piece.
 */
#include "engine/FlashFill.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 256;

const std::array<uint8_t, kBlockSize>& ErasedBlock() {
    // Built once, on first use; a function-local static is initialized only once even when threads
    // race.
    static const std::array<uint8_t, kBlockSize> block = [] {
        std::array<uint8_t, kBlockSize> b{};
        b.fill(0xFF);
        return b;
    }();
    return block;
}

}  // namespace

bool IsAllFF(const uint8_t* bytes, size_t length) {
    for (size_t done = 0; done < length;) {
        // For example, a length of 600 compares 256, then 256, then 88 bytes.
        const size_t piece = std::min(kBlockSize, length - done);
        if (std::memcmp(bytes + done, ErasedBlock().data(), piece) != 0) return false;
        done += piece;
    }
    return true;
}

bool AppendFF(const std::function<bool(const uint8_t* piece, size_t length)>& write, size_t count) {
    while (count != 0) {
        const size_t piece = std::min(kBlockSize, count);
        if (!write(ErasedBlock().data(), piece)) return false;
        count -= piece;
    }
    return true;
}

// The stream form never reports failure; a write error stays in the stream's own state.
void AppendFF(std::ostream& out, size_t count) {
    AppendFF(
        [&](const uint8_t* piece, size_t length) {
            out.write(reinterpret_cast<const char*>(piece), static_cast<std::streamsize>(length));
            return true;
        },
        count);
}

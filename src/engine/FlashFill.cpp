#include "engine/FlashFill.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 256;

const std::array<uint8_t, kBlockSize>& ErasedBlock() {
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
        const size_t piece = std::min(kBlockSize, length - done);
        if (std::memcmp(bytes + done, ErasedBlock().data(), piece) != 0) return false;
        done += piece;
    }
    return true;
}

void AppendFF(std::ostream& out, size_t count) {
    while (count != 0) {
        const size_t piece = std::min(kBlockSize, count);
        out.write(reinterpret_cast<const char*>(ErasedBlock().data()), static_cast<std::streamsize>(piece));
        count -= piece;
    }
}

#pragma once
// The IC-bonding rules shared by the engine's bonding check and the hub image parser: the matrix
// of (board class, image class) pairs allowed on a hub in mask-ROM code and on one running its
// firmware, and the question by which the user may accept a refused pair.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/ResultCodes.h"

namespace kvi {

class IcBondingMatrix {
public:
    // Classes 0 to 3 have entries; class 4 (no class) and any other value have none.
    static constexpr int kClassCount = 4;
    static constexpr int kSize = 32;

    IcBondingMatrix() { Reset(); }

    // The defaults: in mask-ROM code board class 0 takes image class 0, classes 1 and 2 take 0 to
    // 2, class 3 takes 3; running firmware the same except that classes 1 and 2 no longer take 0.
    void Reset();
    // kBondingIncompatible for a class without entries.
    Result Set(bool maskRom, int boardClass, int imageClass, uint8_t value);
    // 0 when the pair is allowed, kBondingRefused when not, kBondingIncompatible for a class
    // without entries.
    Result Get(bool maskRom, int boardClass, int imageClass) const;

    // Entry index: image class + 4 x board class + 16 when the hub runs its firmware.
    static int Index(bool maskRom, int boardClass, int imageClass);

private:
    std::array<uint8_t, kSize> m_entries{};
};

// Asks the user, in a system-modal YES/NO box captioned "Warning" without an owner window,
// whether an image for `imageText` may be written onto a board of `boardText`. True on YES.
bool ConfirmIcBonding(std::string_view boardText, std::string_view imageText);

}  // namespace kvi

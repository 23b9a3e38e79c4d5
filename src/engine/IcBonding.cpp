/*
 * Keeps the bonding matrix as one flat 32-entry array, indexed by hub state and class pair, and
 * asks the user about a refused pair. Set and Get both check the two classes before indexing, so a
 * class outside 0 to 3 never touches the array.
 */
#include "engine/IcBonding.h"

#include <string>

#include "platform/Host.h"
#include "platform/UserInterface.h"

namespace kvi {

namespace {

bool HasEntries(int bondingClass) { return bondingClass >= 0 && bondingClass < IcBondingMatrix::kClassCount; }

}  // namespace

int IcBondingMatrix::Index(bool maskRom, int boardClass, int imageClass) {
    // Mask-ROM pairs fill indices 0 to 15 and firmware pairs 16 to 31; for example, board 1 with
    // image 2 is 6 in mask-ROM code and 22 running firmware.
    return imageClass + 4 * boardClass + (maskRom ? 0 : 16);
}

void IcBondingMatrix::Reset() {
    // Each listed index is an allowed pair: 6 is mask-ROM board 1 with image 2, and 21 is firmware
    // board 1 with image 1. Clearing first means Reset also undoes values written by Set.
    static constexpr int kAllowed[] = {0, 4, 5, 6, 8, 9, 10, 15, 16, 21, 22, 25, 26, 31};
    m_entries.fill(0);
    for (int index : kAllowed) m_entries[static_cast<size_t>(index)] = 1;
}

Result IcBondingMatrix::Set(bool maskRom, int boardClass, int imageClass, uint8_t value) {
    if (!HasEntries(boardClass) || !HasEntries(imageClass)) return kBondingIncompatible;
    m_entries[static_cast<size_t>(Index(maskRom, boardClass, imageClass))] = value;
    return kOk;
}

Result IcBondingMatrix::Get(bool maskRom, int boardClass, int imageClass) const {
    if (!HasEntries(boardClass) || !HasEntries(imageClass)) return kBondingIncompatible;
    // Any nonzero entry counts as allowed, not just 1.
    return m_entries[static_cast<size_t>(Index(maskRom, boardClass, imageClass))] != 0 ? kOk : kBondingRefused;
}

bool ConfirmIcBonding(std::string_view boardText, std::string_view imageText) {
    const std::string text = "The IC bonding of board is " + std::string(boardText) +
                             " , but it is detected that the loaded binary image is for " + std::string(imageText) +
                             "\n Are you sure you want ISP the FW of this binary image?";
    const uint32_t style = platform::kMbSystemModal | platform::kMbIconWarning | platform::kMbYesNo;
    return platform::Ui().ShowMessageBox(text, "Warning", style) == platform::kIdYes;
}

}  // namespace kvi

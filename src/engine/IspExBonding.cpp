// The engine's IC-bonding check: whether an image built for one chip package may be written onto a
// board whose hub is another, by the bonding classes of both texts and the bonding matrix (shared
// with the image parser, IcBonding.h); with "BondingOptionAllPackages" the user may confirm a
// refused pair.
#include <cstring>
#include <string>
#include <string_view>

#include "core/HubIniSetting.h"
#include "engine/IcBonding.h"
#include "engine/IspEx.h"

namespace {

constexpr std::string_view kBondingModel = "6443";
constexpr size_t kBondingTextLength = 6;
constexpr int kUnknownBonding = 4;
constexpr uint8_t kNoBondingInfo = 0xFF;

// The model-and-bonding text: at most its 6 characters, up to a zero.
std::string_view BondingText(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text, strnlen(text, kBondingTextLength));
}

bool Bit(uint8_t value, int bit) { return ((value >> bit) & 1) != 0; }

}  // namespace

int CIspEx::BondingCharactersClass(const char* text) {
    const std::string_view t = BondingText(text);
    const std::string_view bonding = t.size() == kBondingTextLength ? t.substr(4, 2) : std::string_view();
    if (bonding == "00" || bonding == "10") return 0;
    if (bonding == "20") return 1;
    if (bonding == "30") return 2;
    if (bonding == "50") return 3;
    return kUnknownBonding;
}

int CIspEx::BondingClassOf(const char* text) {
    if (BondingText(text).substr(0, kBondingModel.size()) != kBondingModel) return -1;
    return BondingCharactersClass(text);
}

void CIspEx::ResetBondingMatrix() { m_bondingMatrix.Reset(); }

kvi::Result CIspEx::SetBondingMatrix(int maskRom, int boardClass, int imageClass, uint8_t value) {
    return m_bondingMatrix.Set(maskRom != 0, boardClass, imageClass, value);
}

kvi::Result CIspEx::GetBondingMatrix(int maskRom, int boardClass, int imageClass) const {
    return m_bondingMatrix.Get(maskRom != 0, boardClass, imageClass);
}

kvi::Result CIspEx::CheckIcBonding(int maskRom, const char* boardText, uint8_t boardBonding, const char* imageText,
                                   uint8_t imageType, uint8_t imageBonding) {
    if (imageType == kNoBondingInfo && imageBonding == kNoBondingInfo) return kvi::kImageInvalid;
    const int boardClass = BondingClassOf(boardText);
    const int imageClass = BondingClassOf(imageText);
    if (boardClass < 0 || imageClass < 0) return kvi::kBondingIncompatible;
    if (Bit(imageType, 7) == Bit(boardBonding, 3)) return kvi::kBondingIncompatible;
    if (Bit(imageBonding, 6) == Bit(boardBonding, 1)) return kvi::kPackageMismatch;
    const kvi::Result result = GetBondingMatrix(maskRom, boardClass, imageClass);
    // Only a refused pair is put to the user, and only when the settings allow every package.
    if (result == kvi::kOk || m_hubIniSetting == nullptr || !m_hubIniSetting->BondingOptionAllPackages) return result;
    return kvi::ConfirmIcBonding(BondingText(boardText), BondingText(imageText)) ? kvi::kOk : result;
}

// The hub image parser: the device record an image describes, and its chip and IC-bonding match
// with the board.
#include <cstring>
#include <new>

#include "engine/IcBonding.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubImageView.h"
#include "usb/HubStrings.h"

namespace kvi {

namespace {

// HubInfoFromImage writes the image's bonding at this position and BondingOf reads it from both
// the board and the image record, so the two are compared in the same place.
constexpr size_t kDynamicBondingPosition = 9;  // the bonding byte of the dynamic string
// CheckSeries2Bonding takes this slice of both static strings as the text it shows when asking the
// user to confirm.
constexpr size_t kModelTextPosition = 8;       // model and revision in the static string
constexpr size_t kModelTextLength = 6;
constexpr uint8_t kFamily2PackageBit = 0x40;  // byte 280 in family 2
// Written as byte 4 of the device descriptor built for the image's record.
constexpr uint8_t kHubDeviceClass = 0x09;
// Items whose mode lies in this range skip the chip and bonding match in CheckAgainstDevice; the
// header check still applies.
constexpr int kFirstSlaveHubMode = 6;
constexpr int kLastSlaveHubMode = 7;

// The image's bonding as a board reports it in dynamic character 9.
Result ImageBonding(const HubImageView& view, int32_t family, const HubImageLayout& layout, uint8_t& bonding) {
    // Starts at 0 so that a family without a bonding byte reports 0 rather than a leftover value.
    bonding = 0;
    if (!layout.bondingByte) return kOk;
    uint8_t value = 0;
    Result r = view.ReadByte(*layout.bondingByte, value);
    // For every family but 2, or when the read fails, the raw byte is the bonding and the read's
    // result is returned.
    if (Failed(r) || family != 2) {
        bonding = value;
        return r;
    }
    // Family 2 builds the bonding from two bits, giving 0, 2, 8 or 10; these are the bits
    // CheckSeries2Bonding tests. If the type read fails, `type` stays 0, so 8 is added and the
    // failure is returned.
    uint8_t type = 0;
    r = view.ReadByte(HubImageFormat::kTypeOffset, type);
    if ((value & kFamily2PackageBit) == 0) bonding += 2;
    if ((type & HubImageFormat::kTypeCBit) == 0) bonding += 8;
    return r;
}

// A device without a dynamic string reports bonding 0.
uint8_t BondingOf(const KvDevice& device) {
    const char* dynamic = device.DynamicString();
    return dynamic != nullptr ? static_cast<uint8_t>(dynamic[kDynamicBondingPosition]) : 0;
}

uint8_t StaticVersionOf(const KvDevice& device) {
    const char* text = device.StaticString();
    return text != nullptr ? static_cast<uint8_t>(text[0]) : 0;
}

// Characters of the static string, up to the first zero.
std::string StaticText(const KvDevice& device, size_t from, size_t count) {
    const char* text = device.StaticString();
    if (text == nullptr) return {};
    // Exactly `count` characters are copied from `from`, so the static string must reach at least
    // from + count characters; the copy is then cut at the first zero.
    std::string out(text + from, count);
    return out.substr(0, out.find('\0'));
}

}  // namespace

std::unique_ptr<KvDevice> HubFwParser::HubInfoFromImage(const IspItem* item) {
    // Null without an item or a loaded image. A failing layout, string-block check or bonding read
    // also gives null, but an invalid string block only leaves `valid` false.
    if (item == nullptr || !item->HasImage()) return nullptr;
    HubImageView view(item->FileBytes());
    const int32_t family = view.Family();
    HubImageLayout layout;
    bool valid = false;
    uint8_t bonding = 0;
    if (Failed(view.Layout(family, layout)) || Failed(view.StringBlockValid(layout, valid)) ||
        Failed(ImageBonding(view, family, layout, bonding)))
        return nullptr;
    KvHubInfo hub;
    // The descriptor's first byte is its own size and the second is 1; every other byte is zero
    // apart from the class at byte 4.
    uint8_t descriptor[kDeviceDescriptorSize] = {kDeviceDescriptorSize, 1};
    descriptor[4] = kHubDeviceClass;
    hub.SetDeviceDescriptor(descriptor);
    hub.AccessKind = kAccessHub;
    if (valid) {
        // The string block's first byte is skipped, so StaticString[i] holds block byte i + 1.
        // StampSerialAndTime relies on the same offset.
        std::span<const uint8_t> text =
            view.Bytes().subspan(layout.stringBlock + 1, HubImageFormat::kStringBlockLength - 1);
        std::memcpy(hub.StaticString, text.data(), text.size());
    } else {
        hub.StaticString[0] = kNoStaticString;
    }
    hub.DynamicString[kDynamicBondingPosition] = static_cast<char>(bonding);
    // With nothrow, a failed allocation gives null, which CheckAgainstDevice reports as
    // kImageInvalid.
    return std::unique_ptr<KvDevice>(new (std::nothrow) KvDevice(hub));
}

Result HubFwParser::CheckAgainstDevice(const KvDevice* device, const IspItem* item) {
    Result r = CheckHeader(device, item);
    if (Failed(r)) return r;
    // Without a board, or for a non-hub item, the header check is the whole result.
    if (device == nullptr || item->Type != ComponentType::Hub) return kOk;
    if (item->Mode >= kFirstSlaveHubMode && item->Mode <= kLastSlaveHubMode) return kOk;
    std::unique_ptr<KvDevice> image = HubInfoFromImage(item);
    if (!image) return kImageInvalid;
    const int32_t series = device->Profile().Series;
    // A series mismatch is refused before any bonding rule is tried.
    if (series != image->Profile().Series) return kBondingIncompatible;
    return CheckBonding(*device, *image, series);
}

Result HubFwParser::CheckBonding(const KvDevice& board, const KvDevice& image, int32_t series) {
    // Series 2 uses the matrix, series 3 compares revision and bonding byte, and series 5 needs
    // identical bonding bytes. Every other series accepts.
    switch (series) {
        case 2:
            return CheckSeries2Bonding(board, image);
        case 3:
            return CheckSeries3Bonding(board, image);
        case 5:
            return CompareBonding(board, image);
        default:
            return kOk;
    }
}

Result HubFwParser::CheckSeries2Bonding(const KvDevice& board, const KvDevice& image) {
    const int boardClass = BondingClassOfRevision(board.Profile().Revision);
    const int imageClass = BondingClassOfRevision(image.Profile().Revision);
    uint32_t boardBonding = BondingOf(board);
    // A board whose static string version is below 2 reports its bonding one bit lower, so it is
    // shifted to the image's encoding. For example, board byte 1 becomes 2 and matches image
    // bonding 2.
    if (StaticVersionOf(board) < 2) boardBonding <<= 1;
    const uint32_t differs = boardBonding ^ BondingOf(image);
    // Differences in bit 8 or bit 2 are refused outright, without asking the user.
    if (differs & 8) return kBondingIncompatible;
    if (differs & 2) return kPackageMismatch;
    Result result = LookupBonding(board.Profile().MaskRom, boardClass, imageClass);
    // Only a refusal from the matrix, with BondingOptionAllPackages set, leads to asking the user.
    // If the user declines, the matrix result is returned.
    if (result == kOk || !HubIniSetting::GetInstance()->BondingOptionAllPackages) return result;
    const std::string boardText = StaticText(board, kModelTextPosition, kModelTextLength);
    const std::string imageText = StaticText(image, kModelTextPosition, kModelTextLength);
    return ConfirmIcBonding(boardText, imageText) ? kOk : result;
}

Result HubFwParser::CheckSeries3Bonding(const KvDevice& board, const KvDevice& image) {
    const bool allPackages = HubIniSetting::GetInstance()->BondingOptionAllPackages;
    // Flashing an older image revision onto a newer board is refused unless
    // BondingOptionAllPackages is set.
    if (board.Profile().Revision > image.Profile().Revision && !allPackages) return kBondingRefused;
    // The board's top bonding bit is ignored in the comparison.
    if ((BondingOf(board) & 0x7F) == BondingOf(image)) return kOk;
    if (!allPackages) return kPackageMismatch;
    return ConfirmIcBonding(board.GetSeriesName(), image.GetSeriesName()) ? kOk : kPackageMismatch;
}

// ---- the bonding matrix ----

Result HubFwParser::SetBondingEntry(bool maskRom, int boardClass, int imageClass, uint8_t value) {
    return m_bondingMatrix.Set(maskRom, boardClass, imageClass, value);
}

Result HubFwParser::LookupBonding(bool maskRom, int boardClass, int imageClass) const {
    return m_bondingMatrix.Get(maskRom, boardClass, imageClass);
}

int HubFwParser::BondingClassOfRevision(int32_t revision) {
    // Revisions 0 to 10 share class 0, and 20, 30 and 50 map to classes 1 to 3. Any other
    // revision, such as 15, gets kBondingClassNone, which lies outside the matrix.
    if (revision >= 0 && revision <= 10) return 0;
    switch (revision) {
        case 20:
            return 1;
        case 30:
            return 2;
        case 50:
            return 3;
        default:
            return kBondingClassNone;
    }
}

Result HubFwParser::CompareBonding(const KvDevice& a, const KvDevice& b) {
    return BondingOf(a) == BondingOf(b) ? kOk : kPackageMismatch;
}

}  // namespace kvi

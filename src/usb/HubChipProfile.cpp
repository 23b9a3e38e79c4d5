/*
 * Derives a HubChipProfile from a device record or a bare series number. FromRecord picks the
 * series from the device class and, for hubs, from codes at fixed positions in the static string,
 * also reading a two-digit revision and the mask-ROM flag. ApplySeries then copies the series' row
 * of kSeriesLayouts and overlays any kRevisionVariants entry for that series and revision. MaskRom
 * and Revision must be set before ApplySeries runs, since a variant depends on both. The accessors
 * check their indices and return 0 for a bad bank or a component that is not real.
 */
#include "usb/HubChipProfile.h"

#include <algorithm>
#include <string_view>

#include "usb/HubStrings.h"

namespace kvi {

namespace {

using CT = ComponentType;

constexpr CT kListHub[] = {CT::Hub};
constexpr CT kListHubPdDev[] = {CT::Hub, CT::PD, CT::Dev};
constexpr CT kListHubDev[] = {CT::Hub, CT::Dev};
constexpr CT kListPd[] = {CT::PD};
constexpr CT kListHubPdSdSim[] = {CT::Hub, CT::PD, CT::SD, CT::SIM};

// One series' layout. Address and size columns: Hub, PD, Dev, SD, SIM, Scaler, Mcu.
struct SeriesLayout {
    // A span over one of the static kList arrays, so the profile's Components stays valid after
    // the profile is copied.
    std::span<const CT> components;
    bool dualBank;
    bool thirdLayout;
    bool sizeInHeader;
    uint32_t readChunkLimit;
    uint32_t writeChunkLimit;
    // Rows are zero-filled where a brace list stops; bank B of series 0 and 2 starts at 0x8000
    // after a 0x6000-byte hub image in bank A, and single-bank series 1 has both rows zero.
    uint32_t bankAddress[kBankCount][kComponentTypeCount];
    uint32_t imageSize[kComponentTypeCount];
};

// clang-format off
constexpr SeriesLayout kSeriesLayouts[kSeriesCount] = {
    // 0
    {kListHub, true, false, false, 0x100, 0x100,
     {{0}, {0x8000}},
     {0x6000}},
    // 1
    {kListHub, false, false, false, 0x80, 0x80,
     {{0}, {0}},
     {0x5000}},
    // 2
    {kListHub, true, false, false, 0x100, 0x100,
     {{0}, {0x8000}},
     {0x6000}},
    // 3
    {kListHubDev, true, false, true, 0x100, 0x100,
     {{0, 0, 0x20000}, {0x10000, 0, 0x30000}},
     {0x10000, 0, 0x8000}},
    // 4
    {kListHubPdSdSim, true, true, true, 0x100, 0x100,
     {{0, 0x10000, 0, 0x24000, 0x30000}, {0x8000, 0x1A000, 0, 0x2A000, 0x36000}},
     {0x8000, 0xA000, 0, 0x6000, 0x6000}},
    // 5
    {kListHubPdDev, true, true, true, 0x100, 0x100,
     {{0, 0x16000, 0x30000}, {0xB000, 0x23000, 0x38000}},
     {0xB000, 0xD000, 0x8000}},
    // 6: the Billboard/Power Delivery function
    {kListPd, false, false, false, 0x100, 0x100, {}, {}},
    // 7: unknown
    {kListHub, false, false, false, 0x100, 0x100, {}, {}},
};
// clang-format on

// A revision whose layout differs from its series.
struct RevisionVariant {
    int32_t series;
    int32_t revision;
    bool sizeInHeader;
    bool thirdLayoutUnlessMaskRom;
    CT resizedComponent;
    uint32_t imageSize;
};

// Series 2 at revision 50 takes image sizes from headers, uses the third layout unless in mask
// ROM, and has a 0x8000-byte hub image instead of the series' 0x6000.
constexpr RevisionVariant kRevisionVariants[] = {
    {2, 50, true, true, CT::Hub, 0x8000},
};

// The series named by a code in the static string.
struct SeriesCode {
    std::string_view code;
    int32_t series;
};

constexpr size_t kChipCodeOffset = 1;
// Chip codes at offset 1 are tried first; only when none matches are the model codes at offset 8
// tried, and an unmatched model leaves the series unknown.
constexpr SeriesCode kChipCodes[] = {{"5801", 1}, {"5813", 1}};
constexpr size_t kModelOffset = 8;
constexpr SeriesCode kModels[] = {
    {"6443", 2}, {"6431", 0}, {"6469", 3}, {"6807", 4}, {"6445", 5},
};
constexpr size_t kRevisionOffset = 12;

constexpr uint8_t kClassHub = 0x09;
constexpr uint8_t kClassBillboard = 0x11;
constexpr uint16_t kMaskRomBcdDevices[] = {0x0400, 0x0401, 0x0402};
constexpr char kMaskRomMark = 'M';

int32_t SeriesByCode(std::string_view text, std::span<const SeriesCode> codes) {
    for (const SeriesCode& entry : codes) {
        if (text == entry.code) return entry.series;
    }
    return kSeriesUnknown;
}

void DetectHub(HubChipProfile& profile, const UsbDevInfo& record, const KvHubInfo& hub) {
    // A hub marked kNoStaticString is series 1 with Revision left unknown; its mask-ROM state
    // comes from its bcdDevice being one of the three listed values.
    if (hub.StaticString[0] == kNoStaticString) {
        profile.Series = 1;
        profile.MaskRom = std::ranges::find(kMaskRomBcdDevices, record.BcdDevice()) !=
                          std::end(kMaskRomBcdDevices);
        return;
    }
    std::string_view text(hub.StaticString, kHubStringSize);
    profile.Series = SeriesByCode(text.substr(kChipCodeOffset, 4), kChipCodes);
    if (profile.Series == kSeriesUnknown)
        profile.Series = SeriesByCode(text.substr(kModelOffset, 4), kModels);
    auto digit = [&](size_t offset) { return static_cast<uint8_t>(text[offset]) - int32_t{'0'}; };
    // Two characters from offset 12 form the revision, e.g. '5' then '0' gives 10*5+0 = 50, the
    // revision kRevisionVariants lists for series 2.
    profile.Revision = 10 * digit(kRevisionOffset) + digit(kRevisionOffset + 1);
    profile.MaskRom = hub.DynamicString[0] == kMaskRomMark;
}

bool ValidBank(FlashBank bank) { return bank == kBankA || bank == kBankB; }

}  // namespace

HubChipProfile HubChipProfile::FromRecord(const UsbDevInfo& record) {
    HubChipProfile profile;
    // The Billboard class takes precedence; a hub-class record without hub strings, or any other
    // class, keeps kSeriesUnknown and kRevisionUnknown.
    if (record.DeviceClass() == kClassBillboard) {
        profile.Series = kSeriesBillboard;
    } else if (record.DeviceClass() == kClassHub && record.AsHub() != nullptr) {
        DetectHub(profile, record, *record.AsHub());
    }
    profile.ApplySeries();
    return profile;
}

HubChipProfile HubChipProfile::FromSeries(int32_t series) {
    HubChipProfile profile;
    // Input outside 0-7 becomes the unknown series; revision 0 matches no variant entry, so the
    // plain series layout is used.
    profile.Series = series >= 0 && series < kSeriesCount ? series : kSeriesUnknown;
    profile.Revision = 0;
    profile.ApplySeries();
    return profile;
}

void HubChipProfile::ApplySeries() {
    // Clamped again so that a profile whose Series was set directly still indexes kSeriesLayouts
    // within its bounds.
    if (Series < 0 || Series >= kSeriesCount) Series = kSeriesUnknown;
    const SeriesLayout& layout = kSeriesLayouts[Series];
    Components = layout.components;
    DualBank = layout.dualBank;
    ThirdLayout = layout.thirdLayout;
    SizeInHeader = layout.sizeInHeader;
    ReadChunkLimit = layout.readChunkLimit;
    WriteChunkLimit = layout.writeChunkLimit;
    std::ranges::copy(layout.imageSize, ImageSize);
    // Variant flags are ORed in, so a variant can turn a series flag on but never off; its size
    // overrides one ImageSize slot after the series sizes were copied.
    for (const RevisionVariant& variant : kRevisionVariants) {
        if (variant.series != Series || variant.revision != Revision) continue;
        SizeInHeader = SizeInHeader || variant.sizeInHeader;
        ThirdLayout = ThirdLayout || (variant.thirdLayoutUnlessMaskRom && !MaskRom);
        ImageSize[static_cast<int32_t>(variant.resizedComponent)] = variant.imageSize;
    }
    for (int bank = 0; bank < kBankCount; ++bank) {
        for (int type = 0; type < kComponentTypeCount; ++type) {
            BankAddress[bank][type] = layout.bankAddress[bank][type];
            // Pages are 4 KB, e.g. the series 4 PD address 0x1A000 in bank B gives page 0x1A.
            BankPage[bank][type] = static_cast<uint16_t>(BankAddress[bank][type] >> 12);
        }
    }
}

uint32_t HubChipProfile::ComponentMask() const {
    uint32_t mask = 0;
    for (ComponentType type : Components) mask |= ComponentMaskBit(type);
    return mask;
}

bool HubChipProfile::ListsComponent(ComponentType type) const {
    // A component missing from Components gives false even when the layout has an address for it.
    return IsRealComponent(type) && std::ranges::find(Components, type) != Components.end();
}

uint32_t HubChipProfile::BankAddressOf(FlashBank bank, ComponentType type) const {
    // Checked before indexing, so a FlashBank cast from another integer gives 0 instead of reading
    // outside the array.
    if (!ValidBank(bank) || !IsRealComponent(type)) return 0;
    return BankAddress[bank][static_cast<int32_t>(type)];
}

uint32_t HubChipProfile::ImageSizeOf(ComponentType type) const {
    return IsRealComponent(type) ? ImageSize[static_cast<int32_t>(type)] : 0;
}

}  // namespace kvi

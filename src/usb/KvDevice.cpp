/*
 * Wraps either a hub record or a device record and derives a profile, a component mask and
 * per-component versions from it. For a hub record, the constructor decodes the hex characters of
 * the static, dynamic and vendor strings in place in its own copy. It then reads component
 * versions from the dynamic string and extra components from the vendor string; these steps must
 * run in that order, because the later ones read the decoded bytes. A device record gets only the
 * profile's mask and no versions. The comparisons match devices by series, location codes,
 * companion keys and equal strings.
 */
#include "usb/KvDevice.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/TextUtil.h"
#include "usb/CompanionLocation.h"
#include "usb/FixedText.h"
#include "usb/HubChipNames.h"
#include "usb/HubStrings.h"

namespace kvi {

namespace {

using CT = ComponentType;

// Builds a bit mask from character positions; for example, {1, 3} gives 0b1010 = 0x0A. Positions
// must stay below 32.
constexpr uint32_t Positions(std::initializer_list<int> positions) {
    uint32_t mask = 0;
    for (int position : positions) mask |= 1u << position;
    return mask;
}

constexpr int kStringPositions = 17;  // positions 0-16 carry meaning

// Which dynamic-string characters each series decodes: the `keep` ones stay as they are when they
// are no hex digit, the `zero` ones become 0.
struct DynamicDecoding {
    int32_t series;
    uint32_t keep;
    uint32_t zero;
    bool clearVendor;
};

// Series 2 keeps a non-hex bonding byte at 9. Series 4 zeroes non-hex characters at 1-6 and 8-11
// and wipes the vendor bytes. Series 5 decodes up to 14 and leaves the version bytes 12-13 and
// 15-16 raw.
constexpr DynamicDecoding kDynamicDecodings[] = {
    {2, Positions({9}), Positions({1, 2, 3, 4, 5, 6, 7, 8}), false},
    {4, 0, Positions({1, 2, 3, 4, 5, 6, 8, 9, 10, 11}), true},
    {5, 0, Positions({1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14}), false},
};
// Any other series decodes only the eight hex digits at positions 1-8.
constexpr DynamicDecoding kDefaultDynamicDecoding = {-1, 0, Positions({1, 2, 3, 4, 5, 6, 7, 8}),
                                                     false};

constexpr uint32_t kVendorDecoded = Positions({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
constexpr size_t kVendorClearedBytes = 15;
constexpr uint8_t kVendorStringVersion = 3;

// A component version carried in the dynamic string: taken when the `present` byte is not 0,
// from the `low` byte plus 256 times the `high` byte (a `high` of -1: a one-byte version).
struct VersionField {
    int32_t series;
    int present;
    int low;
    int high;
    CT component;
};

// clang-format off
constexpr VersionField kVersionFields[] = {
    {4, 9, 9, -1, CT::PD},    {4, 10, 10, -1, CT::SD},  {4, 11, 11, -1, CT::SIM},
    {5, 11, 12, 13, CT::PD},  {5, 14, 15, 16, CT::Dev},
};
// clang-format on

// Vendor-string bytes that announce a further component.
struct VendorComponent {
    uint32_t positions;
    CT component;
};

constexpr VendorComponent kVendorComponents[] = {
    {Positions({2, 5, 6, 7, 8, 9, 12}), CT::PD},
    {Positions({3, 4}), CT::Scaler},
    {Positions({14}), CT::Mcu},
};

void DecodePositions(char* text, uint32_t positions, bool keepNonHex) {
    for (int i = 0; i < kStringPositions; ++i) {
        // The second argument is what a non-hex character becomes: itself for kept positions, 0
        // for zeroed ones.
        if (positions & (1u << i)) HexDigitToValue(text[i], keepNonHex ? text[i] : '\0');
    }
}

const DynamicDecoding& DynamicDecodingOf(int32_t series) {
    for (const DynamicDecoding& decoding : kDynamicDecodings) {
        if (decoding.series == series) return decoding;
    }
    return kDefaultDynamicDecoding;
}

uint8_t Byte(const char* text, int position) { return static_cast<uint8_t>(text[position]); }

bool AnyNonZero(const char* text, uint32_t positions) {
    for (int i = 0; i < kStringPositions; ++i) {
        if ((positions & (1u << i)) && text[i] != 0) return true;
    }
    return false;
}

bool BothAbsentOrEqual(const char* a, const char* b, size_t count, char absent) {
    if (a[0] == absent && b[0] == absent) return true;
    return std::memcmp(a, b, count) == 0;
}

}  // namespace

// m_profile is built from Info(), which reads m_info, so this relies on m_info being initialised
// first.
KvDevice::KvDevice(const KvHubInfo& source) : m_info(source), m_profile(Info()) {
    // Every version starts at -1 (unknown) until a string or SetVersion supplies one.
    m_versions.fill(-1);
    m_componentMask = Profile().ComponentMask();
    // Decoding must come first, because TakeStringVersions and TakeVendorComponents read the
    // decoded bytes.
    DecodeHexFields();
    TakeStringVersions();
    TakeVendorComponents();
}

KvDevice::KvDevice(const KvDevInfo& source)
    : m_info(std::in_place_type<KvDevInfo>, source), m_profile(Info()) {
    m_versions.fill(-1);
    // A device record has no strings, so it keeps the profile's mask and every version stays -1.
    m_componentMask = Profile().ComponentMask();
}

const UsbDevInfo& KvDevice::Info() const {
    return std::visit([](const auto& info) -> const UsbDevInfo& { return info; }, m_info);
}

const UsbDevInfo* KvDevice::Companion() const {
    const KvHubInfo* hub = HubInfo();
    // Null for a device record or for a hub without a companion.
    return hub && hub->Companion ? &*hub->Companion : nullptr;
}

const char* KvDevice::StaticString() const { return HubInfo() ? HubInfo()->StaticString : nullptr; }
const char* KvDevice::DynamicString() const {
    return HubInfo() ? HubInfo()->DynamicString : nullptr;
}
const char* KvDevice::FirmwareString() const {
    return HubInfo() ? HubInfo()->FirmwareString : nullptr;
}
const char* KvDevice::VendorString() const { return HubInfo() ? HubInfo()->VendorString : nullptr; }

bool KvDevice::VendorStringApplies(const KvHubInfo& hub) const {
    // Compares against the number 3, not the character '3', so the version byte must already be
    // decoded; a mask-ROM hub never uses its vendor string.
    return !Profile().MaskRom && Byte(hub.StaticString, 0) >= kVendorStringVersion;
}

void KvDevice::DecodeHexFields() {
    auto* hub = std::get_if<KvHubInfo>(&m_info);
    if (!hub) return;
    // Runs before VendorStringApplies below, which reads this decoded version byte.
    DecodePositions(hub->StaticString, Positions({0}), true);
    const DynamicDecoding& dynamic = DynamicDecodingOf(Profile().Series);
    DecodePositions(hub->DynamicString, dynamic.keep, true);
    DecodePositions(hub->DynamicString, dynamic.zero, false);
    // After this wipe the vendor string starts with 0, so the else branch clears it again and a
    // series 4 hub never gains vendor components.
    if (dynamic.clearVendor) std::memset(hub->VendorString, 0, kVendorClearedBytes);
    // A vendor string that does not apply or is empty has its first 15 bytes zeroed, so
    // TakeVendorComponents finds nothing there.
    if (VendorStringApplies(*hub) && hub->VendorString[0] != 0)
        DecodePositions(hub->VendorString, kVendorDecoded, false);
    else
        std::memset(hub->VendorString, 0, kVendorClearedBytes);
}

void KvDevice::TakeStringVersions() {
    const char* dynamic = DynamicString();
    for (const VersionField& field : kVersionFields) {
        // Skips fields of other series and absent components. For series 5 PD with byte 11 set,
        // byte 12 = 0x34 and byte 13 = 0x12, the version is 0x34 + 256 * 0x12 = 0x1234.
        if (field.series != Profile().Series || Byte(dynamic, field.present) == 0) continue;
        int32_t version = Byte(dynamic, field.low);
        if (field.high >= 0) version += 256 * Byte(dynamic, field.high);
        // SetVersion also adds the component to the mask, so a version read here makes
        // HasComponent true.
        SetVersion(field.component, version);
    }
}

void KvDevice::TakeVendorComponents() {
    // HubInfo is dereferenced without a check; the hub-record constructor that calls this always
    // holds a hub record.
    const KvHubInfo& hub = *HubInfo();
    if (!VendorStringApplies(hub)) return;
    for (const VendorComponent& entry : kVendorComponents) {
        if (AnyNonZero(hub.VendorString, entry.positions))
            m_componentMask |= ComponentMaskBit(entry.component);
    }
}

bool KvDevice::HasComponent(ComponentType type) const {
    return IsRealComponent(type) && (m_componentMask & ComponentMaskBit(type)) != 0;
}

bool KvDevice::PdMayShareHubFlash() const {
    constexpr size_t kOtherPdFirst = 5;
    constexpr size_t kOtherPdEnd = 10;
    if (!HasComponent(ComponentType::PD) || Profile().NewerSeries()) return false;
    const char* vendor = VendorString();
    // With no vendor string (a device record) the answer is true; otherwise it is true only when
    // vendor bytes 5-9 are all 0.
    return vendor == nullptr || std::all_of(vendor + kOtherPdFirst, vendor + kOtherPdEnd, [](char c) { return c == 0; });
}

int32_t KvDevice::GetVersion(ComponentType type) const {
    // Reads the slot at the enum's value, but only when the component is in the mask; otherwise
    // -1, whatever was stored.
    return HasComponent(type) ? m_versions[static_cast<size_t>(type)] : -1;
}

void KvDevice::SetVersion(ComponentType type, int32_t version) {
    if (!IsRealComponent(type)) return;
    m_componentMask |= ComponentMaskBit(type);
    m_versions[static_cast<size_t>(type)] = version;
}

std::string KvDevice::GetSeriesName() const {
    return SeriesDisplayName(Profile().Series, HubInfo());
}

bool KvDevice::IsSameDevice(const KvDevice& other) const {
    // Requires the same series. Then either both sit at the same location with matching companions
    // (or this side has none), or this device sits at the other's companion location.
    if (Profile().Series != other.Profile().Series) return false;
    const UsbDevInfo* otherCompanion = other.Companion();
    if (Info().LocationCode == other.Info().LocationCode) {
        if (!Companion()) return true;
        return otherCompanion && otherCompanion->LocationCode == Companion()->LocationCode;
    }
    return otherCompanion && otherCompanion->LocationCode == Info().LocationCode;
}

bool KvDevice::IsLocationGreater(const KvDevice& other) const {
    return Info().LocationCode > other.Info().LocationCode;
}

bool KvDevice::IsLocationLess(const KvDevice& other) const {
    return Info().LocationCode < other.Info().LocationCode;
}

bool KvDevice::IsCompanionPair(const KvDevice& a, const KvDevice& b) {
    const KvHubInfo* hubA = a.HubInfo();
    const KvHubInfo* hubB = b.HubInfo();
    if (!hubA || !hubB) return false;
    std::string_view keyA = FixedText(hubA->CompanionKey);
    std::string_view keyB = FixedText(hubB->CompanionKey);
    // Each hub's companion key must name the other's interface path, and an empty key never pairs.
    return !keyA.empty() && !keyB.empty() && FixedText(hubA->InterfacePath) == keyB &&
           FixedText(hubB->InterfacePath) == keyA;
}

bool KvDevice::IsTwinDevice(const KvDevice& other) const {
    const KvHubInfo* a = HubInfo();
    const KvHubInfo* b = other.HubInfo();
    if (!a || !b) return false;
    // Static strings match on 31 bytes, or when both start with 0xFF (no static string). Firmware
    // strings match on 31 bytes or when both are empty, vendor strings on 15 bytes, and the two
    // locations must then be companions.
    return BothAbsentOrEqual(a->StaticString, b->StaticString, 31, kNoStaticString) &&
           BothAbsentOrEqual(a->FirmwareString, b->FirmwareString, 31, '\0') &&
           BothAbsentOrEqual(a->VendorString, b->VendorString, 15, '\0') &&
           IsCompanionLocation(*a, *b, true);
}

}  // namespace kvi

// The hub image parser: the alterations patched into an image before it is written.
#include <algorithm>
#include <array>
#include <cstdio>

#include "core/TextUtil.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubImageView.h"
#include "programmers/ProgrammerLog.h"
#include "usb/HubStrings.h"

namespace kvi {

namespace {

// Passed to LogStepFailure, together with the failing step's line, when an alteration fails.
constexpr const char* kAlterFwContentName = "kvi::HubFwParser::AlterFwContent";

// The tool identification the parser stamps: "12", four zero bytes, "0".
constexpr std::array<uint8_t, HubImageFormat::kToolIdLength> kToolId = {'1', '2', 0, 0, 0, 0, '0'};
// Static-string characters 1 to 13 (mask ID, model and revision) go to S + 2 to S + 14.
constexpr size_t kStampedFirst = 1;
constexpr size_t kStampedCount = 13;
// Serial numbers are cut to this length, so the descriptor's length byte 2 * n + 2 is at most 32.
constexpr uint32_t kMaxSerialLength = 15;

// Option-byte bits set from the bank mode the image is written for.
constexpr uint8_t kOptionBankA = 0x01;
// OptionFromMode adds at most one of these bits to the bits it keeps from the image.
constexpr uint8_t kOptionBankB = 0x02;
constexpr uint8_t kOptionRecovery = 0x80;

// "%04d%02d%02d%02d%02d": year, month, day, hour, minute; twelve digits.
std::array<uint8_t, HubImageFormat::kToolDateLength> DateDigits(const platform::LocalTime& t) {
    // Clamping keeps each field within its width, so the text is always exactly twelve digits; a
    // negative field prints as zeros.
    auto clamp = [](int value, int high) { return std::clamp(value, 0, high); };
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", clamp(t.year, 9999), clamp(t.month, 99), clamp(t.day, 99),
                  clamp(t.hour, 99), clamp(t.minute, 99));
    std::array<uint8_t, HubImageFormat::kToolDateLength> digits{};
    // Only the digits are copied; the terminating zero stays out of the image.
    std::copy_n(text, digits.size(), digits.begin());
    return digits;
}

bool StaticStringPresent(const KvDevice* device) {
    // A device whose static string starts with kNoStaticString counts as having none, like an
    // absent string.
    return device != nullptr && device->StaticString() != nullptr && device->StaticString()[0] != kNoStaticString;
}

uint8_t OptionFromMode(int32_t mode, uint8_t kept) {
    // Mode 1 adds the bank A bit, mode 2 the bank B bit, and modes 0 and 3 the recovery bit. For
    // example, mode 2 with kept 0 gives 0x02, and any other mode returns `kept` unchanged.
    switch (mode) {
        case 1:
            return kept | kOptionBankA;
        case 2:
            return kept | kOptionBankB;
        case 0:
        case 3:
            return kept | kOptionRecovery;
        default:
            return kept;
    }
}

}  // namespace

Result HubFwParser::AlterFwContent(const KvDevice* device, IspItem* item) {
    if (item == nullptr || !item->HasImage()) return kNoImage;
    const uint32_t flags = item->EffectiveAlterFlags();
    Result r = kOk;
    // The steps run in a fixed order, and the checksum comes last so it covers the bytes the
    // earlier steps changed. The first failure is logged with its line and returned, and no later
    // step runs.
    if ((flags & kAlterContainerId) && Failed(r = NewContainerGuid(device, item)))
        return LogStepFailure(kAlterFwContentName, __LINE__, r);
    if ((flags & kAlterSerialAndTime) && Failed(r = StampSerialAndTime(device, item)))
        return LogStepFailure(kAlterFwContentName, __LINE__, r);
    if ((flags & (kAlterOptionByMode | kAlterOptionRecovery)) && Failed(r = SetOptionByte(device, item, flags)))
        return LogStepFailure(kAlterFwContentName, __LINE__, r);
    if ((flags & kAlterChecksum) && Failed(r = WriteChecksum(device, item)))
        return LogStepFailure(kAlterFwContentName, __LINE__, r);
    // This runs after the checksum, so the second bank receives the finished first bank.
    if (device != nullptr) CopyFirstBankOverSecond(*device, *item);
    return kOk;
}

void HubFwParser::CopyFirstBankOverSecond(const KvDevice& device, IspItem& item) {
    const HubChipProfile& profile = device.Profile();
    const uint64_t h = profile.ImageSizeOf(ComponentType::Hub);
    // The copy happens only for a mode 5 hub item on a dual-bank board with a nonzero hub size.
    if (item.Mode != 5 || item.Type != ComponentType::Hub || !profile.DualBank || h == 0) return;
    std::span<uint8_t> bytes = item.FileBytes();
    // The file must hold both banks.
    if (bytes.size() < 2 * h) return;
    std::span<uint8_t> second = bytes.subspan(h, h);
    // The second bank is overwritten only if it carries a valid hub header of its own for this
    // series; otherwise it is left as it is.
    if (Failed(HubImageView(second).CheckHeader(static_cast<int32_t>(ComponentType::Hub), profile.Series))) return;
    std::copy_n(bytes.begin(), h, second.begin());
}

Result HubFwParser::HubPatchLayout(const KvDevice* device, IspItem* item, HubImageLayout& layout, bool& patch) {
    patch = false;
    if (item == nullptr || !item->HasImage()) return kFail;
    // With `patch` false, callers return this kOk and leave the image unchanged.
    if (item->Type != ComponentType::Hub) return kOk;  // only hub images carry these fields
    // An image whose chip tag names its family is patched at that family's places: a board of
    // another series (a kind-12 chip reports model 6443) must not have its layout stamped over the
    // image's own fields.
    MutableHubImageView view(item->FileBytes());
    int32_t family = HubImageView(item->FileBytes()).Family();
    if (family == kHubFamilyUnknown) family = GetChipType(device, item);
    const Result r = view.Layout(family, layout);
    patch = Succeeded(r);
    return r;
}

Result HubFwParser::NewContainerGuid(const KvDevice* device, IspItem* item) {
    HubImageLayout layout;
    bool patch = false;
    Result r = HubPatchLayout(device, item, layout, patch);
    // Without a patch, `r` is either kOk (non-hub item) or the failure from HubPatchLayout.
    if (!patch) return r;
    MutableHubImageView view(item->FileBytes());
    if (!view.Holds(layout.containerId, HubImageFormat::kContainerIdLength)) return kImageTooShort;
    std::array<uint8_t, HubImageFormat::kContainerIdLength> id{};
    // A fresh container ID is generated on each call; if generation fails, the result is kFail.
    if (!CreateGuidMemoryBytes(id.data())) return kFail;
    return view.WriteBytes(layout.containerId, id);
}

Result HubFwParser::StampSerialAndTime(const KvDevice* device, IspItem* item) {
    HubImageLayout layout;
    bool patch = false;
    Result r = HubPatchLayout(device, item, layout, patch);
    if (!patch) return r;
    MutableHubImageView view(item->FileBytes());
    // The whole tool block must lie inside the image before anything is written.
    if (!view.Holds(layout.toolBlock, HubImageFormat::kToolBlockLength)) return kImageTooShort;
    bool valid = false;
    r = view.StringBlockValid(layout, valid);
    // An image with an invalid string block is left unstamped and reported as kOk.
    if (Failed(r) || !valid) return r;
    if (StaticStringPresent(device)) {
        const auto* chip = reinterpret_cast<const uint8_t*>(device->StaticString()) + kStampedFirst;
        // Because StaticString[i] maps to block byte i + 1, characters 1 to 13 of the board's
        // string land on the same characters of the image's string.
        r = view.WriteBytes(layout.stringBlock + 1 + kStampedFirst, std::span<const uint8_t>(chip, kStampedCount));
        if (Failed(r)) return r;
    }
    r = view.WriteBytes(layout.toolBlock + HubImageFormat::kToolIdOffset, kToolId);
    if (Failed(r)) return r;
    return view.WriteBytes(layout.toolBlock + HubImageFormat::kToolDateOffset, DateDigits(platform::Clock().Now()));
}

Result HubFwParser::SetOptionByte(const KvDevice* device, IspItem* item, uint32_t flags) {
    if (item == nullptr || !item->HasImage()) return kFail;
    // Without a board, dual-bank support is taken from the series of the image's chip family.
    const bool dualBank = device != nullptr ? device->Profile().DualBank
                                            : HubChipProfile::FromSeries(GetChipType(nullptr, item)).DualBank;
    if (!dualBank) return kOk;
    uint32_t size = 0;
    Result r = BankImageSize(device, *item, size);
    if (Failed(r)) return r;
    MutableHubImageView view(item->Image.Bytes());
    uint8_t option = 0;
    r = view.OptionByte(size, option);
    if (Failed(r)) return r;
    // A file shorter than the bank image keeps no image bits. Otherwise only the kOptionImageBits
    // part of the existing byte survives.
    uint8_t kept = item->Length < size ? 0 : option & HubImageFormat::kOptionImageBits;
    // MakeRom's preparation passes only kAlterOptionRecovery. In that case the recovery bit is
    // added only when IsSupportRecovery is set.
    if (flags & kAlterOptionByMode) {
        option = OptionFromMode(item->Mode, kept);
    } else {
        option = HubIniSetting::GetInstance()->IsSupportRecovery != 0 ? kept | kOptionRecovery : kept;
    }
    return view.WriteOptionByte(size, option);
}

Result HubFwParser::WriteChecksum(const KvDevice* device, IspItem* item) {
    if (item == nullptr || !item->HasImage()) return kFail;
    uint32_t size = 0;
    Result r = BankImageSize(device, *item, size);
    if (Failed(r)) return r;
    // The checksum covers the bank image's size, not the file's length.
    return MutableHubImageView(item->Image.Bytes()).StoreChecksum(size);
}

// ---- not invoked by the update flows ----

Result HubFwParser::WriteSerialNumber(IspItem* item, std::string_view text) {
    // A non-hub item is accepted without being written. A null item, or one without an image,
    // reaches WriteSerialDescriptor and gets kFail.
    if (item != nullptr && item->HasImage() && item->Type != ComponentType::Hub) return kOk;
    return WriteSerialDescriptor(item, text);
}

Result HubFwParser::WriteSerialDescriptor(IspItem* item, std::string_view text) {
    if (item == nullptr || !item->HasImage()) return kFail;
    return WriteDescriptor(*item, text);
}

Result HubFwParser::WriteDescriptor(IspItem& item, std::string_view text) {
    MutableHubImageView view(item.FileBytes());
    const int32_t family = view.Family();
    HubImageLayout layout;
    Result r = view.Layout(family, layout);
    if (Failed(r)) return r;
    if (!view.Holds(layout.serialDescriptor, HubImageFormat::kSerialDescriptorLength)) return kImageTooShort;
    // Longer text is cut to 15 characters.
    const std::string_view chars = text.substr(0, kMaxSerialLength);
    // The length byte counts two bytes per character plus two; for example, 15 characters give 32.
    view.WriteByte(layout.serialDescriptor, static_cast<uint8_t>(2 * chars.size() + 2));
    view.WriteBytes(layout.serialDescriptor + 1,
                    std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(chars.data()), chars.size()));
    uint8_t marker = 0;
    view.SerialMarker(marker);
    // A family 5 image with the alternative marker records the serial by setting a bit in its
    // flags byte, keeping the other bits. Every other image gets kSerialPresent at the marker
    // offset.
    if (family == 5 && marker == HubImageFormat::kSerialAlternative) {
        uint8_t flags = 0;
        view.ReadByte(HubImageFormat::kAltSerialFlagsOffset, flags);
        return view.WriteByte(HubImageFormat::kAltSerialFlagsOffset, flags | HubImageFormat::kAltSerialPresentBit);
    }
    return view.WriteByte(HubImageFormat::kSerialMarkerOffset, HubImageFormat::kSerialPresent);
}

Result HubFwParser::WriteContainerId(IspItem* item, std::span<const uint8_t, HubImageFormat::kContainerIdLength> id) {
    if (item == nullptr || !item->HasImage()) return kFail;
    if (item->Type != ComponentType::Hub) return kOk;
    MutableHubImageView view(item->FileBytes());
    HubImageLayout layout;
    // The layout comes only from the image's own chip tag, with no fallback to a board as in
    // HubPatchLayout.
    Result r = view.Layout(view.Family(), layout);
    return Failed(r) ? r : view.WriteBytes(layout.containerId, id);
}

}  // namespace kvi

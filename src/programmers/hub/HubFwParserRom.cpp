// The hub image parser: a flash image of several components in one ROM file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/FlashFill.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "programmers/hub/HubFwParser.h"
#include "usb/HubChipNames.h"

namespace kvi {

namespace {

// One copy of an image at its flash address.
struct RomPlacement {
    uint32_t address;
    std::span<const uint8_t> bytes;
};

Result PrepareRomItem(HubFwParser& parser, const KvDevice* device, IspItem& item) {
    Result r = parser.Load(device, &item);
    if (Failed(r)) return r;
    if (!item.HasImage()) return kFail;
    if (item.Type == ComponentType::Hub && Failed(r = parser.NewContainerGuid(device, &item))) return r;
    if (Failed(r = parser.StampSerialAndTime(device, &item))) return r;
    if (Failed(r = parser.SetOptionByte(device, &item, kAlterOptionRecovery))) return r;
    return parser.WriteChecksum(device, &item);
}

// Each item with a region on the board at its bank A address and, on a dual-bank board, at its
// bank B address. kImageTooLarge when a copy would start before the previous one ends;
// kRegionMissing when no item has a region (the file would hold nothing).
Result PlanRom(const HubChipProfile& profile, std::span<IspItem> items, std::vector<RomPlacement>& plan) {
    for (IspItem& item : items) {
        if (profile.ImageSizeOf(item.Type) == 0) continue;
        plan.push_back({profile.BankAddressOf(kBankA, item.Type), item.Image.Bytes()});
        if (profile.DualBank) plan.push_back({profile.BankAddressOf(kBankB, item.Type), item.Image.Bytes()});
    }
    if (plan.empty()) return kRegionMissing;
    uint64_t end = 0;
    for (const RomPlacement& placement : plan) {
        if (placement.address < end) return kImageTooLarge;
        end = uint64_t{placement.address} + placement.bytes.size();
    }
    return kOk;
}

bool WriteAll(platform::IFile& file, std::span<const uint8_t> bytes) {
    size_t done = 0;
    return file.Write(bytes.data(), bytes.size(), done) && done == bytes.size();
}

bool WriteFiller(platform::IFile& file, uint64_t count) {
    if (count > SIZE_MAX) return false;
    return AppendFF([&](const uint8_t* piece, size_t n) { return WriteAll(file, std::span<const uint8_t>(piece, n)); },
                    static_cast<size_t>(count));
}

}  // namespace

Result HubFwParser::MakeRom(const KvDevice* device, std::span<IspItem> items, std::string& fileName) {
    if (device == nullptr || items.empty()) return kFail;
    for (IspItem& item : items) {
        Result r = PrepareRomItem(*this, device, item);
        if (Failed(r)) return r;
    }
    const Result version = GetFwVersion(device, &items[0]);
    if (Failed(version)) return version;
    return WriteRomFile(*device, items, static_cast<uint16_t>(version), fileName);
}

Result HubFwParser::WriteRomFile(const KvDevice& device, std::span<IspItem> items, uint16_t version,
                                 std::string& fileName) {
    std::vector<RomPlacement> plan;
    Result r = PlanRom(device.Profile(), items, plan);
    if (Failed(r)) return r;
    char name[64] = {};
    std::snprintf(name, sizeof name, "KV%s_%s_%04X.rom", std::string(SeriesModelText(device.Profile().Series)).c_str(),
                  std::string(DeviceKindText(device.Info().AccessKind)).c_str(), static_cast<unsigned>(version));
    std::unique_ptr<platform::IFile> file = platform::Files().Open(name, platform::OpenMode::CreateAlways);
    if (!file) return kFileOpenFailed;
    uint64_t written = 0;
    for (const RomPlacement& placement : plan) {
        if (!WriteFiller(*file, placement.address - written) || !WriteAll(*file, placement.bytes)) return kFail;
        written = uint64_t{placement.address} + placement.bytes.size();
    }
    fileName = name;
    return kOk;
}

}  // namespace kvi

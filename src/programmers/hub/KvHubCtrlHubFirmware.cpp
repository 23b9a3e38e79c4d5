// The hub's own firmware kept from another chip's write into the hub's flash. A Power Delivery
// controller that shares the flash keeps its image at 64 KB, where a series 3 hub's bank B lies:
// the place is the controller's, and a copy of the hub's image there may go; but where that copy
// is the only valid image of the hub's firmware, the hub would boot nothing after the write. The
// hub's banks are read as the guard reads a place it would write over: no misread, nor a pair of
// them, makes a bank look empty or another look valid.
#include <string>
#include <utility>

#include "core/Log.h"
#include "programmers/FrontEnd.h"
#include "programmers/hub/KvHubCtrl.h"

namespace kvi {
namespace {

constexpr const char* kGuardName = "kvi::KvHubCtrl::GuardHubFirmware";

}  // namespace

Result KvHubCtrl::GuardHubFirmware(const KvDevice& device, const HubFlashReach& writes) {
    for (const HubFlashWrite& write : writes.writes) {
        if (write.component == ComponentType::Hub) continue;
        const HubBanks banks = HubBanksAround(device.Profile(), write.region);
        if (banks.met.empty()) continue;
        Result r = EnterIspModeForReads(device, {write.region, write.component, ""});
        if (Failed(r)) return r;
        r = JudgeHubBanks(device, write.region, banks);
        // Nothing was erased: the hub goes back to its firmware either way.
        const Result left = LeaveIspMode(kGuardName);
        if (Failed(r) || Failed(left)) return Failed(r) ? r : left;
    }
    return kOk;
}

KvHubCtrl::HubBanks KvHubCtrl::HubBanksAround(const HubChipProfile& profile, const FlashRegion& write) {
    HubBanks banks;
    const uint32_t size = profile.ImageSizeOf(ComponentType::Hub);
    for (const FlashBank bank : {kBankA, kBankB}) {
        if (size == 0 || (bank == kBankB && !profile.DualBank)) continue;
        const uint32_t base = profile.BankAddressOf(bank, ComponentType::Hub);
        (FlashRegion{base, size}.Meets(write) ? banks.met : banks.others).push_back(base);
    }
    return banks;
}

Result KvHubCtrl::JudgeHubBanks(const KvDevice& device, const FlashRegion& write, const HubBanks& banks) {
    std::optional<std::pair<uint32_t, uint16_t>> replaced;
    Result r = FirstValidHubImage(device, write, banks.met, replaced);
    if (Failed(r) || !replaced) return r;
    std::optional<std::pair<uint32_t, uint16_t>> kept;
    r = FirstValidHubImage(device, write, banks.others, kept);
    if (Failed(r)) return r;
    if (kept) {
        DebugPrint(kInfoText,
                   "The write replaces the hub's image of version 0x%04X at 0x%X of the hub's flash; the hub keeps its "
                   "image of version 0x%04X at 0x%X and boots that one.",
                   replaced->second, replaced->first, kept->second, kept->first);
        return kOk;
    }
    DebugPrint(kErrorText,
               "Image refused: it would write %s of the hub's flash, over the hub's image of version 0x%04X that lies "
               "there (from 0x%X), the only valid image of the hub's firmware: no other bank of the hub holds one, "
               "and the hub would boot no firmware.",
               RegionText(write).c_str(), replaced->second, replaced->first);
    DebugPrint(kErrorText, "Nothing was written; %s.",
               CurrentFrontEnd() == FrontEnd::Dialog ? kDialogHubImageIntoBankAFirst : kHubImageIntoBankAFirst);
    return kOtherImageInPlace;
}

Result KvHubCtrl::FirstValidHubImage(const KvDevice& device, const FlashRegion& write,
                                     const std::vector<uint32_t>& bases,
                                     std::optional<std::pair<uint32_t, uint16_t>>& found) {
    found.reset();
    const uint32_t size = device.Profile().ImageSizeOf(ComponentType::Hub);
    for (const uint32_t base : bases) {
        std::optional<uint16_t> version;
        int32_t family = kHubFamilyUnknown;
        const Result r = ReadImageVersionAt(device, ComponentType::Hub, base, version, kOtherImageReads, &family);
        if (Failed(r)) return SayPlaceNotTold(write, {base, size}, KeptImageName(ComponentType::Hub), r);
        // An image for another chip's hub is no firmware this hub boots.
        if (version && (family == kHubFamilyUnknown || family == device.Profile().Series)) {
            found = {base, *version};
            return kOk;
        }
    }
    return kOk;
}

}  // namespace kvi

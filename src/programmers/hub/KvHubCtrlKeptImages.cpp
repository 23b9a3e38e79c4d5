// The hub programmer's look at what lies where a write will land, before anything is erased: a
// place of the flash that another component may keep is read, and a write that would cover that
// component's image is refused.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/Log.h"
#include "engine/IspEx.h"
#include "engine/PdBridge.h"
#include "programmers/hub/KvHubCtrl.h"

namespace kvi {
namespace {

constexpr const char* kGuardName = "kvi::KvHubCtrl::GuardOtherImages";
constexpr int32_t kSeriesHostBridgeBehindHub = 3;

// "0x10000 to 0x1FFFF".
std::string RangeText(const FlashRegion& region) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%X to 0x%X", region.address, region.address + region.length - 1);
    return text;
}

}  // namespace

Result KvHubCtrl::GuardOtherImages(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return kOk;  // the slave hub's own flash
    // Most writes reach no place that another component may keep: nothing to load or ask.
    if (PlacesMet(*device, MayReach(*device, *item)).empty()) return kOk;
    std::vector<WriteReach> reach;
    Result r = ReachOf(*device, *item, reach);
    if (Failed(r)) return r;
    const std::vector<std::pair<WriteReach, KeptPlace>> met = PlacesMet(*device, reach);
    std::vector<std::pair<WriteReach, KeptPlace>> images;
    for (const auto& [write, place] : met) {
        if (!place.controller) {
            images.push_back({write, place});
            continue;
        }
        r = GuardControllerPlace(write);
        if (Failed(r)) return r;
    }
    return images.empty() ? kOk : GuardKeptImages(*device, images);
}

bool KvHubCtrl::MayWriteWhereOthersKeep(const KvDevice& device, const IspItem& item) {
    if (item.Mode == kModeSlave || item.Mode == kModeSlaveHub) return false;  // the slave hub's own flash
    if (PlacesMet(device, MayReach(device, item)).empty()) return false;
    // Where the file and the mode take the write, judged without a request; a file that cannot
    // be judged is for GuardOtherImages to refuse.
    std::vector<WriteReach> reach;
    return Failed(ReachOf(device, item, reach)) || !PlacesMet(device, reach).empty();
}

std::vector<KvHubCtrl::WriteReach> KvHubCtrl::MayReach(const KvDevice& device, const IspItem& item) {
    const HubChipProfile& profile = device.Profile();
    const uint32_t size = profile.ImageSizeOf(item.Type);
    std::vector<WriteReach> reach;
    if (size == 0) return reach;
    reach.push_back({{profile.BankAddressOf(kBankA, item.Type), size}, item.Type});
    if (item.Mode == kModeNewerBankA) return reach;
    if (profile.DualBank) reach.push_back({{profile.BankAddressOf(kBankB, item.Type), size}, item.Type});
    const bool behindHub = item.Type == ComponentType::Hub || item.Type == ComponentType::Dev;
    if (profile.Series == kSeriesHostBridgeBehindHub && behindHub) {
        reach.push_back({{profile.BankAddressOf(kBankB, ComponentType::Hub), profile.ImageSizeOf(ComponentType::Dev)},
                         item.Type});
    }
    return reach;
}

Result KvHubCtrl::ReachOf(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach) {
    reach.clear();
    return TakesNewerPath(device, item) ? NewerReach(device, item, reach) : OlderReach(device, item, reach);
}

Result KvHubCtrl::NewerReach(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach) {
    IspItem local;
    Result r = LoadNewerImage(device, item, local);
    if (Failed(r)) return r;
    std::vector<FlashRegion> slices;
    r = WriteSlices(device, local, slices);
    if (Failed(r)) return r;
    UpdatePlan plan;
    r = PlanUpdateTargets(&device, &local, plan, false);
    if (Failed(r)) return r;
    const HubChipProfile& profile = device.Profile();
    const char* elsewhere = local.Type == ComponentType::Hub ? kHubBankAAlone : kHostBanksOfItsOwn;
    for (const UpdateStep& step : StepsOf(profile, local.Type, slices, plan)) {
        const bool copy = step.target.kind == UpdateTargetKind::CopyBankAToB;
        const uint32_t length = copy ? profile.ImageSizeOf(local.Type) : step.length;
        reach.push_back({{step.target.address, length}, local.Type, elsewhere});
    }
    return kOk;
}

std::vector<std::pair<KvHubCtrl::WriteReach, KeptPlace>> KvHubCtrl::PlacesMet(const KvDevice& device,
                                                                             const std::vector<WriteReach>& reach) {
    const auto writes = [&](ComponentType type) {
        return std::ranges::any_of(reach, [type](const WriteReach& w) { return w.component == type; });
    };
    std::vector<std::pair<WriteReach, KeptPlace>> met;
    for (const KeptPlace& place : KeptPlaces(device.Profile(), device.PdMayShareHubFlash())) {
        // A component the item writes is its own, wherever it lies.
        if (writes(place.owner)) continue;
        const auto write = std::ranges::find_if(reach, [&](const WriteReach& w) { return w.region.Meets(place.region); });
        if (write != reach.end()) met.push_back({*write, place});
    }
    return met;
}

Result KvHubCtrl::GuardControllerPlace(const WriteReach& write) {
    int count = 0;
    int method = 0;
    const Result r = CIspEx::GetInstance()->GetPdIspType(count, method);
    if (Failed(r)) {
        DebugPrint(kErrorText,
                   "Image refused: it would write %s of the hub's flash, where a Power Delivery controller that "
                   "shares the flash keeps its image, and the hub's bridge did not say how its controller is updated; "
                   "nothing was written.",
                   RangeText(write.region).c_str());
        return r;
    }
    if (method != pd_bridge::kMethodShareMemory) return kOk;
    DebugPrint(kErrorText,
               "Image refused: it would write %s of the hub's flash, where the Power Delivery controller that shares "
               "this hub's flash keeps its image (from 0x%X).",
               RangeText(write.region).c_str(), kSharedControllerPlace.address);
    DebugPrint(kErrorText, "Nothing was written; %s.", write.elsewhere);
    return kOtherImageInPlace;
}

Result KvHubCtrl::GuardKeptImages(const KvDevice& device, const std::vector<std::pair<WriteReach, KeptPlace>>& met) {
    Result r = CreateProgramer(device);
    if (Failed(r)) return r;
    for (const auto& [write, place] : met) {
        std::optional<uint16_t> version;
        r = ReadImageVersionAt(device, place.owner, place.region.address, version);
        if (Failed(r)) break;
        if (!version) continue;
        DebugPrint(kErrorText,
                   "Image refused: it would write %s of the hub's flash, over %s of version 0x%04X that lies there "
                   "(from 0x%X) and that its file does not carry.",
                   RangeText(write.region).c_str(), KeptImageName(place.owner), *version, place.region.address);
        DebugPrint(kErrorText, "Nothing was written; %s.", write.elsewhere);
        r = kOtherImageInPlace;
        break;
    }
    // Nothing was erased: the hub goes back to its firmware either way.
    const Result left = LeaveIspMode(kGuardName);
    return Failed(r) ? r : left;
}

}  // namespace kvi

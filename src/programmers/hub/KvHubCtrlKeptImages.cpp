// The hub programmer's look at what lies where a write will land, before anything is erased: a
// place of the flash that another component may keep is read, and a write that would cover that
// component's image is refused. Where the write lands comes from ReachOf, the plan the write
// itself follows; a place is taken as free only on reads that no misread can fake.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "engine/IspEx.h"
#include "engine/PdBridge.h"
#include "programmers/FrontEnd.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/pd/KvPdCtrl.h"

namespace kvi {
namespace {

constexpr const char* kGuardName = "kvi::KvHubCtrl::GuardOtherImages";
// Entries into ISP mode for the guard's reads: a stalled, failed or swallowed request of one entry
// (its status, the flash ID, the second entry) is followed by another, as the road's own entry
// polls on.
constexpr int kGuardEntryTries = 3;

}  // namespace

Result KvHubCtrl::GuardOtherImages(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return kOk;  // the slave hub's own flash
    std::vector<WriteReach> reach;
    Result r = ReachOf(*device, *item, reach);
    if (Failed(r)) return r;
    const std::vector<std::pair<WriteReach, KeptPlace>> met = PlacesMet(*device, reach);
    // Most writes reach no place that another component may keep: nothing to ask.
    if (met.empty()) return kOk;
    for (const auto& [write, place] : met) {
        if (!place.controller) continue;
        r = GuardControllerPlace(write);
        if (Failed(r)) return r;
    }
    return GuardKeptImages(*device, met);
}

bool KvHubCtrl::MayWriteWhereOthersKeep(const KvDevice& device, const IspItem& item) {
    if (item.Mode == kModeSlave || item.Mode == kModeSlaveHub) return false;  // the slave hub's own flash
    // A file that cannot be judged is for GuardOtherImages to refuse.
    std::vector<WriteReach> reach;
    return Failed(ReachOf(device, item, reach)) || !PlacesMet(device, reach).empty();
}

Result KvHubCtrl::ReachOf(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach) {
    reach.clear();
    return TakesNewerPath(device, item) ? NewerReach(device, item, reach) : OlderReach(device, item, reach);
}

Result KvHubCtrl::NewerReach(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach) {
    IspItem local;
    Result r = LoadNewerImage(device, item, local);
    if (Failed(r)) return r;
    std::vector<UpdateStep> steps;
    r = PlanSteps(device, local, false, steps);
    if (Failed(r)) return r;
    const HubChipProfile& profile = device.Profile();
    for (const UpdateStep& step : steps) {
        const bool copy = step.target.kind == UpdateTargetKind::CopyBankAToB;
        const uint32_t length = copy ? profile.ImageSizeOf(local.Type) : step.length;
        reach.push_back({{step.target.address, length}, local.Type, ElsewhereFor(local.Type)});
    }
    return kOk;
}

const char* KvHubCtrl::ElsewhereFor(ComponentType type) {
    switch (type) {
        case ComponentType::Hub: return kHubBankAAlone;
        case ComponentType::Dev: return kHostBanksOfItsOwn;
        default: return kNoOtherPlace;
    }
}

void KvHubCtrl::SayNothingWritten(const char* advice) {
    if (CurrentFrontEnd() == FrontEnd::Dialog) {
        const std::string_view said = advice;
        if (said == kHubBankAAlone) advice = kDialogHubBankAAlone;
        if (said == kHubImageAlone) advice = kDialogHubImageAlone;
    }
    DebugPrint(kErrorText, "Nothing was written; %s.", advice);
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
                   RegionText(write.region).c_str());
        return r;
    }
    // Another method named is not taken on its word: the place is read all the same
    // (GuardKeptImages), and an image of the controller there refuses the write.
    if (method != pd_bridge::kMethodShareMemory) return kOk;
    SayControllerPlaceRefused(write);
    return kOtherImageInPlace;
}

void KvHubCtrl::SayControllerPlaceRefused(const WriteReach& write) {
    DebugPrint(kErrorText,
               "Image refused: it would write %s of the hub's flash, where the Power Delivery controller that shares "
               "this hub's flash keeps its image (from 0x%X).",
               RegionText(write.region).c_str(), kSharedControllerPlace.address);
    SayNothingWritten(write.elsewhere);
}

Result KvHubCtrl::GuardKeptImages(const KvDevice& device, const std::vector<std::pair<WriteReach, KeptPlace>>& met) {
    Result r = EnterIspModeForReads(device, met.front().first);
    if (Failed(r)) return r;
    for (const auto& [write, place] : met) {
        r = GuardPlace(device, write, place);
        if (Failed(r)) break;
    }
    // Nothing was erased: the hub goes back to its firmware either way.
    const Result left = LeaveIspMode(kGuardName);
    return Failed(r) ? r : left;
}

Result KvHubCtrl::EnterIspModeForReads(const KvDevice& device, const WriteReach& write) {
    Result r = kProgrammerCreateFailed;
    m_partUnknown = false;
    for (int attempt = 0; attempt < kGuardEntryTries && !m_partUnknown; ++attempt) {
        r = CreateProgramer(device);
        if (Succeeded(r)) return r;
    }
    // CreateProgramer has sent the hub back to its firmware; a part the table does not know is
    // said there, the one cause of the refusal.
    if (m_partUnknown) return r;
    DebugPrint(kErrorText,
               "Image refused: the hub's flash could not be read where the update would write (%s), so what lies "
               "there cannot be told; nothing was written.",
               RegionText(write.region).c_str());
    return r;
}

Result KvHubCtrl::SayPlaceNotTold(const FlashRegion& write, const FlashRegion& place, const char* image, Result r) {
    // A read that failed, or reads that never agreed (kFlashReadFailed).
    const bool disagreed = r == kFlashReadFailed;
    DebugPrint(kErrorText,
               "Image refused: it would write %s of the hub's flash, and %s%s, where %s may lie, %s, so what lies "
               "there cannot be told; nothing was written.",
               RegionText(write).c_str(), disagreed ? "reads of " : "", RegionText(place).c_str(), image,
               disagreed ? "never agreed" : "could not be read");
    return r;
}

Result KvHubCtrl::GuardPlace(const KvDevice& device, const WriteReach& write, const KeptPlace& place) {
    std::optional<uint16_t> version;
    int32_t family = kHubFamilyUnknown;
    const Result r = place.controller ? ReadControllerVersionAt(place.region.address, version)
                                      : ReadImageVersionAt(device, place.owner, place.region.address, version,
                                                           kOtherImageReads, &family);
    if (Failed(r)) return SayPlaceNotTold(write.region, place.region, KeptImageName(place.owner), r);
    if (!version) return kOk;
    // A controller's place is read only where the hub's bridge said that its controller does not
    // share the flash (GuardControllerPlace): an image found there is told as any other.
    const std::string image = KeptImageName(place.owner, family, device.Profile().Series);
    // A controller's version in its decimal digits, as the device lines give it.
    char versionText[8];
    std::snprintf(versionText, sizeof versionText, place.controller ? "%u" : "0x%04X", unsigned{*version});
    DebugPrint(kErrorText,
               "Image refused: it would write %s of the hub's flash, over %s of version %s that lies there (from 0x%X) "
               "and that its file does not carry.",
               RegionText(write.region).c_str(), image.c_str(), versionText, place.region.address);
    SayNothingWritten(write.elsewhere);
    return kOtherImageInPlace;
}

Result KvHubCtrl::ReadControllerVersionAt(uint32_t base, std::optional<uint16_t>& version) {
    const auto read = [&](ControllerContents& contents) {
        contents.assign(KvPdCtrl::kSignatureEnd, 0);
        Result r = ReadFlash(base, contents.data(), KvPdCtrl::kSignatureEnd);
        if (Failed(r) || !KvPdCtrl::CheckImageSignature(contents)) return r;
        // A signed image: the whole of what its size digits give, for its checksum.
        const uint32_t length = KvPdCtrl::SignedImageLength(contents);
        if (length <= KvPdCtrl::kSignatureEnd) return kOk;
        contents.resize(length);
        return ReadFlash(base + KvPdCtrl::kSignatureEnd, contents.data() + KvPdCtrl::kSignatureEnd,
                         length - KvPdCtrl::kSignatureEnd);
    };
    const auto valid = [](const ControllerContents& contents) -> std::optional<uint16_t> {
        if (!KvPdCtrl::CheckImageSignature(contents) || !KvPdCtrl::ChecksumHolds(contents)) return std::nullopt;
        if (contents.size() < KvPdCtrl::kVersionOffset + 2) return uint16_t{0};
        return static_cast<uint16_t>(contents[KvPdCtrl::kVersionOffset] << 8 | contents[KvPdCtrl::kVersionOffset + 1]);
    };
    return ReadUntilSure<ControllerContents>(kOtherImageReads, read, valid, version);
}

}  // namespace kvi

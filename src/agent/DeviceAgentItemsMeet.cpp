// The items of a run judged together before the first is written: each item's write in the hub's
// flash taken as lying where it lands, a later item that would write over it for another
// component is refused.
#include <algorithm>
#include <string>

#include "agent/DeviceAgent.h"
#include "agent/IspCtrlManager.h"
#include "agent/KvDeviceManager.h"
#include "core/Log.h"
#include "core/TextUtil.h"

namespace kvi {

// An item of the run with a file, its programmer and what it writes in the hub's flash.
struct DeviceAgent::PlannedItem {
    int index = 0;
    IspCtrl* programmer = nullptr;
    HubFlashReach reach;
};

// Where a later item's write meets an earlier one's: the same image written twice (the same
// component's place in the hub's flash, or the same chip outside it), or another component's
// image written over.
struct DeviceAgent::ItemsMeeting {
    enum class Kind { SameImage, SameChip, OverOther } kind = Kind::OverOther;
    HubFlashWrite later;
    HubFlashWrite earlier;
};

namespace {

// What the line calls the image a write of `type` puts in the hub's flash.
const char* ImageName(ComponentType type) {
    switch (type) {
        case ComponentType::Hub: return "hub image";
        case ComponentType::PD: return "Power Delivery image";
        case ComponentType::Dev: return "host-bridge image";
        case ComponentType::SD: return "SD card-reader image";
        case ComponentType::SIM: return "SIM card-reader image";
        default: return "image";
    }
}

// "item 2 (hb from host_0102.bin)": the item's place in the run, its component token and its
// file's name.
std::string ItemText(const IspItem& item, int index) {
    std::string path;
    WideToNarrow(item.FwPath, path);
    return "item " + std::to_string(index + 1) + " (" + std::string(ComponentSettingsToken(item.Type)) + " from " +
           FileNameOfPath(path) + ")";
}

bool Writes(const HubFlashReach& reach, ComponentType type) {
    return std::ranges::any_of(reach.writes, [type](const HubFlashWrite& w) { return w.component == type; });
}

constexpr const char* kOnce = "a run writes each image once; nothing was written.";

}  // namespace

std::optional<DeviceAgent::ItemsMeeting> DeviceAgent::MeetingOf(const PlannedItem& earlier, const IspItem& earlierItem,
                                                                const PlannedItem& later, const IspItem& laterItem) {
    using Kind = ItemsMeeting::Kind;
    // Outside the hub's flash an image is a chip's: two items for one chip write one image.
    if (earlier.reach.writes.empty() && later.reach.writes.empty()) {
        if (earlierItem.Type != laterItem.Type ||
            earlier.programmer->ChipIndexOf(earlierItem) != later.programmer->ChipIndexOf(laterItem))
            return std::nullopt;
        return ItemsMeeting{Kind::SameChip, {}, {}};
    }
    for (const HubFlashWrite& over : later.reach.writes) {
        for (const HubFlashWrite& under : earlier.reach.writes) {
            if (!over.region.Meets(under.region)) continue;
            if (over.component == under.component) return ItemsMeeting{Kind::SameImage, over, under};
            // A component the later item writes is its own, wherever it lies.
            if (!Writes(later.reach, under.component)) return ItemsMeeting{Kind::OverOther, over, under};
        }
    }
    return std::nullopt;
}

Result DeviceAgent::JudgeItemsTogether(const KvDevice* device, const std::vector<const IspItem*>& items, int& refused,
                                       const std::vector<std::string>& names) {
    refused = -1;
    if (device == nullptr) return kFail;
    std::vector<PlannedItem> planned;
    Result r = PlanItems(*device, items, planned, refused);
    for (size_t later = 1; r == kOk && later < planned.size(); ++later)
        r = MeetEarlierItems(*device, {items, names}, planned, later, refused);
    return r;
}

Result DeviceAgent::PlanItems(const KvDevice& device, const std::vector<const IspItem*>& items,
                              std::vector<PlannedItem>& planned, int& refused) {
    for (size_t i = 0; i < items.size(); ++i) {
        const IspItem& run = *items[i];
        if (run.FwPath.empty()) continue;
        PlannedItem item{static_cast<int>(i), m_programmers->GetIspCtrl(&device, run.Type), {}};
        const Result r = item.programmer ? item.programmer->ReachInHubFlash(device, run, false, item.reach) : kNoController;
        if (Failed(r)) {
            refused = item.index;
            return ItemRefused(run, r);
        }
        planned.push_back(std::move(item));
    }
    return kOk;
}

Result DeviceAgent::MeetEarlierItems(const KvDevice& device, const RunItems& run, std::vector<PlannedItem>& planned,
                                     size_t later, int& refused) {
    const auto itemOf = [&](const PlannedItem& p) -> const IspItem& { return *run.items[static_cast<size_t>(p.index)]; };
    for (size_t earlier = later; earlier-- > 0;) {
        if (!MeetingOf(planned[earlier], itemOf(planned[earlier]), planned[later], itemOf(planned[later]))) continue;
        // A place that hangs on an answer of the dock is asked for where it would meet.
        for (PlannedItem* item : {&planned[earlier], &planned[later]}) {
            const Result r = SettleReach(device, itemOf(*item), *item);
            if (!Failed(r)) continue;
            refused = item->index;
            return ItemRefused(itemOf(*item), r);
        }
        const std::optional<ItemsMeeting> meeting =
            MeetingOf(planned[earlier], itemOf(planned[earlier]), planned[later], itemOf(planned[later]));
        if (!meeting) continue;
        refused = SayItemsMeet(run, planned[earlier], planned[later], *meeting);
        return meeting->kind == ItemsMeeting::Kind::OverOther ? kOtherImageInPlace : kSameImageTwice;
    }
    return kOk;
}

Result DeviceAgent::SettleReach(const KvDevice& device, const IspItem& item, PlannedItem& planned) {
    if (!planned.reach.unsettled) return kOk;
    Result r = m_devices->PreProcessIsp(&device, false);
    if (r == kOk) r = planned.programmer->ReachInHubFlash(device, item, true, planned.reach);
    m_devices->PostProcessIsp(&device);
    return r;
}

Result DeviceAgent::ItemRefused(const IspItem& item, Result refusal) {
    m_debug.DebugPrint(kErrorText, "Check %s firmware failed.\n", ComponentDisplayName(item.Type).data());
    return refusal;
}

std::string DeviceAgent::RunItems::NameOf(int index) const {
    const auto at = static_cast<size_t>(index);
    return at < names.size() ? names[at] : ItemText(*items[at], index);
}

int DeviceAgent::SayItemsMeet(const RunItems& run, const PlannedItem& earlier, const PlannedItem& later,
                              const ItemsMeeting& meeting) {
    const std::string first = run.NameOf(earlier.index);
    const std::string second = run.NameOf(later.index);
    switch (meeting.kind) {
        case ItemsMeeting::Kind::SameChip:
            m_debug.DebugPrint(kErrorText, "Items refused: %s would write the same chip as %s: %s", second.c_str(),
                               first.c_str(), kOnce);
            return later.index;
        case ItemsMeeting::Kind::SameImage:
            m_debug.DebugPrint(kErrorText, "Items refused: %s would write the %s that %s writes, at %s of the hub's flash: %s",
                               second.c_str(), ImageName(meeting.later.component), first.c_str(),
                               RegionText(meeting.later.region).c_str(), kOnce);
            return later.index;
        case ItemsMeeting::Kind::OverOther:
            break;
    }
    // The place the dock keeps for the later item's image alone: the earlier item writes where it
    // has no business, whatever the later one does.
    if (meeting.later.componentsOwnPlace && !meeting.earlier.componentsOwnPlace) {
        m_debug.DebugPrint(kErrorText,
                           "Items refused: %s would write %s of the hub's flash, the place the dock keeps for the %s, "
                           "which %s writes; nothing was written.",
                           first.c_str(), RegionText(meeting.earlier.region).c_str(),
                           ImageName(meeting.later.component), second.c_str());
        return earlier.index;
    }
    m_debug.DebugPrint(kErrorText,
                       "Items refused: %s would write %s of the hub's flash, over the %s that %s writes there; nothing "
                       "was written.",
                       second.c_str(), RegionText(meeting.later.region).c_str(), ImageName(meeting.earlier.component),
                       first.c_str());
    return later.index;
}

}  // namespace kvi

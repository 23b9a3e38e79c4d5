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

// A write of a later item over a write of an earlier one.
struct DeviceAgent::ItemsMeeting {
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

// "hb from host_0102.bin": the item's component token and its file's name.
std::string ItemText(const IspItem& item) {
    std::string path;
    WideToNarrow(item.FwPath, path);
    const size_t slash = path.find_last_of("\\/");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::string(ComponentSettingsToken(item.Type)) + " from " + file;
}

bool Writes(const HubFlashReach& reach, ComponentType type) {
    return std::ranges::any_of(reach.writes, [type](const HubFlashWrite& w) { return w.component == type; });
}

}  // namespace

std::optional<DeviceAgent::ItemsMeeting> DeviceAgent::MeetingOf(const HubFlashReach& earlier,
                                                                const HubFlashReach& later) {
    for (const HubFlashWrite& over : later.writes) {
        for (const HubFlashWrite& under : earlier.writes) {
            // A component the later item writes is its own, wherever it lies.
            if (over.region.Meets(under.region) && !Writes(later, under.component)) return ItemsMeeting{over, under};
        }
    }
    return std::nullopt;
}

Result DeviceAgent::JudgeItemsTogether(const KvDevice* device, const std::vector<const IspItem*>& items,
                                       int& refused) {
    refused = -1;
    if (device == nullptr) return kFail;
    std::vector<PlannedItem> planned;
    Result r = PlanItems(*device, items, planned, refused);
    for (size_t later = 1; r == kOk && later < planned.size(); ++later)
        r = MeetEarlierItems(*device, items, planned, later, refused);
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

Result DeviceAgent::MeetEarlierItems(const KvDevice& device, const std::vector<const IspItem*>& items,
                                     std::vector<PlannedItem>& planned, size_t later, int& refused) {
    for (size_t earlier = later; earlier-- > 0;) {
        if (!MeetingOf(planned[earlier].reach, planned[later].reach)) continue;
        // A place that hangs on an answer of the dock is asked for where it would meet.
        for (PlannedItem* item : {&planned[earlier], &planned[later]}) {
            const Result r = SettleReach(device, *items[item->index], *item);
            if (!Failed(r)) continue;
            refused = item->index;
            return ItemRefused(*items[item->index], r);
        }
        const std::optional<ItemsMeeting> meeting = MeetingOf(planned[earlier].reach, planned[later].reach);
        if (!meeting) continue;
        SayItemsMeet(items, planned[earlier], planned[later], *meeting);
        refused = planned[later].index;
        return kOtherImageInPlace;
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

void DeviceAgent::SayItemsMeet(const std::vector<const IspItem*>& items, const PlannedItem& earlier,
                               const PlannedItem& later, const ItemsMeeting& meeting) {
    m_debug.DebugPrint(kErrorText,
                       "Items refused: item %d (%s) would write %s of the hub's flash, over the %s that item %d (%s) "
                       "writes there; nothing was written.",
                       later.index + 1, ItemText(*items[later.index]).c_str(), RegionText(meeting.later.region).c_str(),
                       ImageName(meeting.earlier.component), earlier.index + 1,
                       ItemText(*items[earlier.index]).c_str());
}

}  // namespace kvi

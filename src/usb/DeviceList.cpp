/*
 * Builds the scan's device list from two sources: the dock hubs that QueryKvHubDevice finds and
 * the Billboard functions that QueryKvBillboardDevice finds. For each source, selective suspend is
 * switched off for the found devices before ReadDeviceFromParentHub reads them, and records that
 * fail that read are dropped. Hub records then have strings containing USB blanked, are matched
 * and paired with their companions, and become KvDevice objects whose component versions come from
 * the hub and, for series 4, from the card-reader functions on its ports. The list owns its
 * devices through unique_ptr, is sorted by location code and is emptied before the WinUSB devices
 * are closed.
 */
#include "usb/DeviceList.h"

#include <string>
#include <utility>

#include "usb/CompanionPairing.h"
#include "usb/FixedText.h"
#include "usb/HubPortFunctions.h"
#include "usb/HubStrings.h"
#include "usb/KvDeviceQuery.h"
#include "usb/ParentHubRead.h"
#include "usb/PowerManagerUsbHub.h"
#include "usb/WinUsbDevices.h"

namespace kvi {
namespace {

// Series 4 is the layout in HubChipProfile that lists SD and SIM components, the kinds a
// port-function scan reports.
constexpr int32_t kSeriesWithCardReaders = 4;
constexpr uint8_t kSelectiveSuspendOff = 0;

// True when `part` occurs anywhere in the field's text, which is read only up to its first zero or
// the array's end.
bool Contains(const char (&field)[kHubStringSize], std::string_view part) {
    return FixedText(field).find(part) != std::string_view::npos;
}

// A static string of the 5869 family's first code ("5869", "60", '7' at 1-7) reads as its
// successor's.
void PatchStaticString(KvHubInfo& hub) {
    char* s = hub.StaticString;
    // A static string mentioning USB is wiped and marked with kNoStaticString, which DetectHub
    // treats as a series 1 hub.
    if (Contains(hub.StaticString, "USB")) {
        std::fill(std::begin(hub.StaticString), std::end(hub.StaticString), '\0');
        s[0] = kNoStaticString;
        return;
    }
    if (std::string_view(s + 1, 4) == "5869" && std::string_view(s + 5, 2) == "60" && s[7] == '7') {
        s[5] = '9';
        s[12] = '2';
    }
}

void PatchStrings(KvHubInfo& hub) {
    PatchStaticString(hub);
    // The other three strings are only cut to empty by zeroing their first character when they
    // contain USB; the rest of each array is left as it was.
    for (char(*field)[kHubStringSize] : {&hub.DynamicString, &hub.FirmwareString, &hub.VendorString}) {
        if (Contains(*field, "USB")) (*field)[0] = 0;
    }
}

// Does nothing for an empty list or when no power manager is available, so a scan goes on to read
// the devices either way.
void SwitchSelectiveSuspendOff(const std::vector<std::string>& instanceIds) {
    if (instanceIds.empty()) return;
    if (IPowerManager* manager = GetPowerManager(kPowerManagerUsbHub))
        manager->SetSelectiveSuspend(instanceIds, kSelectiveSuspendOff);
}

template <typename Record>
std::vector<std::string> InstanceIds(const std::vector<Record>& records) {
    std::vector<std::string> ids;
    for (const Record& record : records) ids.emplace_back(FixedText(record.InstanceId));
    return ids;
}

// The hubs whose selective suspend a scan switches off before it reads them. The power plan covers
// every hub, and a hub that it lets sleep may not answer even its identity: every hub found. The
// hubs' device keys are switched hub by hub, each disabled meanwhile: only the hubs that name a
// dock identity, so that no foreign hub is ever disabled.
std::vector<std::string> HubsToSwitch(const std::vector<KvHubInfo>& hubs) {
    // Without a manager, or with one that does not switch each hub, every found hub's instance id
    // is returned.
    const IPowerManager* manager = GetPowerManager(kPowerManagerUsbHub);
    if (manager == nullptr || !manager->SwitchesEachHub()) return InstanceIds(hubs);
    std::vector<std::string> dockHubs;
    for (const KvHubInfo& hub : hubs) {
        if (ReadsKvHubIdentity(hub)) dockHubs.emplace_back(FixedText(hub.InstanceId));
    }
    return dockHubs;
}

std::unique_ptr<KvDevice> HubDevice(const KvHubInfo& hub) {
    auto device = std::make_unique<KvDevice>(hub);
    if (device->Profile().ListsComponent(ComponentType::Hub))
        device->SetVersion(ComponentType::Hub, hub.DynamicString[0] == 'M' ? 0 : hub.BcdDevice());
    if (device->Profile().Series == kSeriesWithCardReaders) {
        std::vector<KvDevInfo> functions;
        // The hub is reopened by its interface path; each function found carries its component
        // kind as a number, turned back into a ComponentType for SetVersion.
        ScanHubPortFunctions(std::string(FixedText(hub.InterfacePath)), kPortFunctionPrefix, functions);
        for (const KvDevInfo& function : functions)
            device->SetVersion(ComponentFromNumber(static_cast<int32_t>(function.ComponentKind)),
                               function.BcdDevice());
    }
    return device;
}

}  // namespace

int CollectKvHubs(std::vector<KvHubInfo>& hubs) {
    // When nothing is found, 0 is returned before any power setting is touched.
    if (QueryKvHubDevice(hubs) == 0) return 0;
    SwitchSelectiveSuspendOff(HubsToSwitch(hubs));
    std::vector<KvHubInfo> kept;
    // Records are moved into `kept` in scan order, so `hubs` holds moved-from entries until it is
    // replaced after the loop.
    for (KvHubInfo& hub : hubs) {
        // Hubs whose parent-hub read fails or whose static string is empty are dropped; the USB
        // check in PatchStrings runs only afterwards, so a hub it marks with kNoStaticString is
        // kept.
        if (!ReadDeviceFromParentHub(hub) || hub.StaticString[0] == 0) continue;
        PatchStrings(hub);
        kept.push_back(std::move(hub));
    }
    hubs = std::move(kept);
    return static_cast<int>(hubs.size());
}

void BuildHubDeviceList(int32_t pairingMode, DeviceList& list) {
    std::vector<KvHubInfo> hubs;
    if (CollectKvHubs(hubs) == 0) return;
    // Matching runs before pairing, and both get the collected hubs before any device is built
    // from them.
    MatchCompanionHubs(hubs);
    PairCompanionHubs(hubs, pairingMode);
    for (const KvHubInfo& hub : hubs) list.push_back(HubDevice(hub));
}

void BuildBillboardDeviceList(DeviceList& list) {
    std::vector<KvDevInfo> devices;
    if (QueryKvBillboardDevice(devices) == 0) return;
    // Every found function has suspend switched off, with no per-device choice as for hubs.
    SwitchSelectiveSuspendOff(InstanceIds(devices));
    for (KvDevInfo& record : devices) {
        if (!ReadDeviceFromParentHub(record)) continue;
        auto device = std::make_unique<KvDevice>(record);
        // The PD version is the function's own bcdDevice, set only when its profile lists a PD
        // component.
        if (device->Profile().ListsComponent(ComponentType::PD)) device->SetVersion(ComponentType::PD, record.BcdDevice());
        list.push_back(std::move(device));
    }
}

// Quicksort with a Lomuto partition: the last code is the pivot, smaller codes are swapped to the
// front, and the pivot lands at `front`. The left part recurses while the right part loops.
// Example codes 5,2,8,3: pivot 3, only 2 is smaller, giving 2,3,8,5 with front 1; the left range
// 0..0 is done and the loop goes on with 2..3, giving 2,3,5,8.
void SortDevicesByLocation(DeviceList& list, std::ptrdiff_t first, std::ptrdiff_t last) {
    auto code = [&list](std::ptrdiff_t i) { return list[static_cast<std::size_t>(i)]->Info().LocationCode; };
    auto swap = [&list](std::ptrdiff_t a, std::ptrdiff_t b) {
        std::swap(list[static_cast<std::size_t>(a)], list[static_cast<std::size_t>(b)]);
    };
    // Bounds outside the list return without sorting; an empty range such as first 0, last -1 from
    // front - 1 ends at the loop test.
    if (first < 0 || last >= static_cast<std::ptrdiff_t>(list.size())) return;
    while (first < last) {
        const uint64_t pivot = code(last);
        std::ptrdiff_t front = first;
        for (std::ptrdiff_t i = first; i < last; ++i) {
            if (code(i) < pivot) swap(i, front++);
        }
        swap(front, last);
        SortDevicesByLocation(list, first, front - 1);
        first = front + 1;
    }
}

void ClearDeviceList(DeviceList& list) {
    // Clearing destroys each KvDevice through its unique_ptr before the WinUSB devices are closed.
    list.clear();
    CloseWinUsbDevices();
}

}  // namespace kvi

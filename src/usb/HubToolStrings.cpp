/*
 * Finds hubs in two passes that share one span of records. CollectHubs takes the present hub
 * interfaces from the device tree, filters them, and stores each hub's driver key, instance ID and
 * path. MeetHubs then walks every port of every hub that opens and matches the driver key of each
 * connected child hub against those records. A matched record is read from its parent's port by a
 * HubReader, which fills the device descriptor and strings. Pass 2 reads only into the first
 * `found` records, so pass 1 must run first.
 */
#include "usb/HubToolStrings.h"

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "usb/FixedText.h"
#include "usb/HubPortQueries.h"
#include "usb/HubSkipRules.h"

namespace kvi {
namespace {

// The interface detail: a 4-byte size field, the path and its terminating zero.
constexpr std::size_t kDetailHeader = 4;
// Hubs whose detail (size field, path and terminating zero) would need more than this are dropped
// in pass 1.
constexpr std::size_t kLargestDetail = 1024;

using HubFilter = std::function<bool(const std::string& instanceId)>;
// Reads a met hub from its parent's port; true when it counts as a candidate.
using HubReader = std::function<bool(platform::HubHandle hub, uint32_t port, HubToolStringRecord& record)>;

bool HasReadableDetail(const platform::DeviceInterface& hub) {
    // A path of 1019 characters needs 4 + 1019 + 1 = 1024 bytes and still passes; one of 1020
    // characters does not.
    return !hub.path.empty() && hub.path.size() + kDetailHeader + 1 <= kLargestDetail && !hub.instanceId.empty();
}

bool FillRecord(HubToolStringRecord& record, const platform::DeviceInterface& hub, const std::string& driverKey) {
    // All three texts must fit, or the record is reset again and not counted, so no partial record
    // is left behind.
    record = HubToolStringRecord{};
    if (SetFixedText(record.DriverKey, driverKey) && SetFixedText(record.InstanceId, hub.instanceId) &&
        SetFixedText(record.InterfacePath, hub.path))
        return true;
    record = HubToolStringRecord{};
    return false;
}

// Pass 1: the present hubs that `keep` accepts and whose texts fit a record.
int CollectHubs(const HubFilter& keep, ToolStringRecords records) {
    // All 32 records are reset, even when fewer hubs are found, so entries past the returned count
    // stay empty.
    for (HubToolStringRecord& record : records) record = HubToolStringRecord{};
    std::vector<platform::DeviceInterface> hubs;
    if (!platform::DeviceTree().PresentInterfaces(platform::kUsbHubInterface, hubs)) return 0;
    int count = 0;
    for (const platform::DeviceInterface& hub : hubs) {
        // Stops at 32 records; any further hubs are ignored.
        if (count == kToolStringRecordCount) break;
        if (!HasReadableDetail(hub) || !keep(hub.instanceId)) continue;
        std::string driverKey;
        if (!platform::DeviceTree().Property(hub.instanceId, platform::DeviceProperty::DriverKey, driverKey))
            continue;
        // The index is the number of records kept so far, so the kept records are packed without
        // gaps.
        if (FillRecord(records[static_cast<std::size_t>(count)], hub, driverKey)) ++count;
    }
    return count;
}

// Calls `visit` for each port of every present hub that can be opened, until it returns false.
void ForEachHubPort(const std::function<bool(platform::HubHandle, uint32_t)>& visit) {
    std::vector<platform::DeviceInterface> hubs;
    if (!platform::DeviceTree().PresentInterfaces(platform::kUsbHubInterface, hubs)) return;
    for (const platform::DeviceInterface& candidate : hubs) {
        // The hub stays open for its port loop and is closed when `hub` leaves scope, which also
        // happens on the early return.
        ScopedHub hub(candidate.path);
        uint8_t ports = 0;
        if (!hub.IsOpen() || !platform::HubPorts().PortCount(hub.Handle(), ports)) continue;
        // Ports are numbered from 1 to the reported count; a hub that reports 0 ports is passed
        // over.
        for (uint32_t port = 1; port <= ports; ++port) {
            if (!visit(hub.Handle(), port)) return;
        }
    }
}

// Pass 2: finds the first `found` records on their parents' ports and reads them; returns the
// number of candidates.
int MeetHubs(ToolStringRecords records, int found, const HubReader& read) {
    int met = 0;
    int candidates = 0;
    ForEachHubPort([&](platform::HubHandle hub, uint32_t port) {
        platform::PortConnection connection;
        // Only ports with a connected child hub matter; every other port continues the walk.
        if (!platform::HubPorts().Connection(hub, port, connection) ||
            connection.status != platform::kDeviceConnected || !connection.deviceIsHub)
            return true;
        const std::optional<std::string> key = GetPortDriverKeyName(hub, port);
        if (!key) return true;
        // The first record whose driver key matches is read, and the search ends there, so a
        // duplicated key only ever fills the earlier record.
        for (int i = 0; i < found; ++i) {
            HubToolStringRecord& record = records[static_cast<std::size_t>(i)];
            if (FixedText(record.DriverKey) != *key) continue;
            ++met;
            if (read(hub, port, record)) ++candidates;
            break;
        }
        // The walk stops once as many hubs were met as were collected; a met hub counts even when
        // its read fails.
        return met < found;
    });
    return candidates;
}

bool ReadDeviceDescriptor(platform::HubHandle hub, uint32_t port, HubToolStringRecord& record) {
    std::array<uint8_t, kDeviceDescriptorSize> descriptor;
    if (!ReadPortDeviceDescriptor(hub, port, descriptor)) return false;
    std::copy(descriptor.begin(), descriptor.end(), record.DeviceDescriptor);
    return true;
}

bool ReadToolStrings(platform::HubHandle hub, uint32_t port, HubToolStringRecord& record) {
    // The descriptor is read first because BcdUsb, which picks the static and dynamic string
    // indexes, comes from bytes 2 and 3 of the copied descriptor.
    return ReadDeviceDescriptor(hub, port, record) &&
           ReadHubStrings(record.Strings(), record.BcdUsb(), KvStringFetch(hub, port)) == HubStringsResult::Ok;
}

bool IsKnownFullSpeedDevice(const platform::PortConnection& connection) {
    const uint8_t* d = connection.deviceDescriptor;
    // VID and PID are little-endian at bytes 8-9 and 10-11 of the descriptor reported with the
    // connection.
    const uint16_t vid = static_cast<uint16_t>(d[8] | d[9] << 8);
    const uint16_t pid = static_cast<uint16_t>(d[10] | d[11] << 8);
    return connection.status == platform::kDeviceConnected && connection.speed == platform::kSpeedFull &&
           ((vid == 0x057E && pid == 0x200C) || (vid == 0xF1A8 && pid == 0x0610));
}

bool IsPossibleDockHub(const std::string& instanceId) { return !IsSkippedHubInstance(instanceId); }

}  // namespace

int GetHubInfobyToolString(ToolStringRecords records) {
    const int found = CollectHubs(IsPossibleDockHub, records);
    Log(kLogInfo, "GetHubInfobyToolString:: found %d possible hub(s)\n", found);
    if (found == 0) return 0;
    const int candidates = MeetHubs(records, found, ReadToolStrings);
    Log(kLogInfo, "GetHubInfobyToolString:: found %d canndidate KVHub(s)\n", candidates);
    // Returns the count of all collected records, not just the candidates, but only when at least
    // one hub read as a dock hub.
    return candidates > 0 ? found : 0;
}

int GetHubInfobyVID(uint16_t vendorId, uint8_t stringIndex, ToolStringRecords records) {
    char vid[16];
    // For 0x1A2B this gives "VID_1A2B", which must then appear, case-sensitively, somewhere in the
    // instance ID.
    std::snprintf(vid, sizeof vid, "VID_%04X", static_cast<unsigned>(vendorId));
    const std::string wanted = vid;
    const int found = CollectHubs(
        [&wanted](const std::string& instanceId) { return instanceId.find(wanted) != std::string::npos; }, records);
    Log(kLogInfo, "GetHubInfobyVID:: found %d hub(s), VID_%04X\n", found, static_cast<unsigned>(vendorId));
    if (found == 0) return 0;
    // The number of successful reads is dropped, so the result counts the collected hubs whether
    // or not their read succeeded.
    MeetHubs(records, found, [stringIndex](platform::HubHandle hub, uint32_t port, HubToolStringRecord& record) {
        return ReadDeviceDescriptor(hub, port, record) &&
               GetKVStringDescriptor(hub, port, stringIndex, record.StaticString);
    });
    return found;
}

bool GetHubInfoforUsbSpeed() {
    // The records live on the heap and are discarded after use; here the count from pass 1 only
    // feeds the log line.
    auto scratch = std::make_unique<std::array<HubToolStringRecord, kToolStringRecordCount>>();
    const int found = CollectHubs(IsPossibleDockHub, *scratch);
    Log(kLogInfo, "GetHubInfoforUsbSpeed::found %d possible hub(s)\n", found);
    bool seen = false;
    ForEachHubPort([&seen](platform::HubHandle hub, uint32_t port) {
        platform::PortConnection connection;
        // `seen` is overwritten at each port, so it ends true only when the walk stopped at a
        // matching port.
        seen = platform::HubPorts().Connection(hub, port, connection) && IsKnownFullSpeedDevice(connection);
        return !seen;
    });
    if (!seen) Log(kLogInfo, "GetHubInfoforUsbSpeed:: found %d canndidate KVHub(s)\n", 0);
    return seen;
}

}  // namespace kvi

#pragma once
// Discovery of the dock's hubs for the hub ISP engine: every present hub that may be the dock's
// (pass 1, from the device tree), then each one found again on its parent hub's port (pass 2) to
// read its device descriptor and its vendor strings from there.
#include <cstdint>
#include <span>

#include "usb/HubStrings.h"
#include "usb/UsbDevInfo.h"

namespace kvi {

constexpr int kToolStringRecordCount = 32;

// One hub found by the discovery.
struct HubToolStringRecord {
    char DriverKey[kDevicePathSize] = {};      // the key by which pass 2 finds the hub on its parent's port
    char InstanceId[kDevicePathSize] = {};
    char InterfacePath[kDevicePathSize] = {};
    char StaticString[kHubStringSize] = {};    // 0x81 (below USB 3) or 0x84
    char DynamicString[kHubStringSize] = {};   // 0x82 or 0x85
    char FirmwareString[kHubStringSize] = {};  // 0x83
    char VendorString[kHubStringSize] = {};    // 0x86, when the static version is above '2'
    uint8_t DeviceDescriptor[kDeviceDescriptorSize] = {};  // as the parent hub reports it

    HubStringFields Strings() { return {StaticString, DynamicString, FirmwareString, VendorString}; }
    uint16_t BcdUsb() const { return static_cast<uint16_t>(DeviceDescriptor[2] | DeviceDescriptor[3] << 8); }
};

using ToolStringRecords = std::span<HubToolStringRecord, kToolStringRecordCount>;

// Fills one record per possible dock hub (at most 32; every record is reset first) and reads the
// strings of those that name themselves the dock's. Returns the number of records filled when
// at least one hub is the dock's, else 0.
int GetHubInfobyToolString(ToolStringRecords records);

// The same for the hubs whose instance ID holds "VID_" and `vendorId` ("%04X"), without the skip
// rules, reading only string `stringIndex` into the static string. Returns the number of records
// filled.
int GetHubInfobyVID(uint16_t vendorId, uint8_t stringIndex, ToolStringRecords records);

// True when some hub port has one of the dock maker's known devices (vendor 0x057E product 0x200C,
// or vendor 0xF1A8 product 0x0610) running at full speed.
bool GetHubInfoforUsbSpeed();

}  // namespace kvi

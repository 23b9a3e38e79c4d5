#pragma once
// The device list of a scan: the dock's hubs (paired by a pairing mode, with the card-reader
// functions on their ports) or its Billboard/Power Delivery functions, each a KvDevice, sorted by
// physical location and released as a whole. Before reading the devices it found, a scan switches
// USB selective suspend off for them.
#include <cstddef>
#include <memory>
#include <vector>

#include "usb/KvDevice.h"
#include "usb/UsbDevInfo.h"

namespace kvi {

using DeviceList = std::vector<std::unique_ptr<KvDevice>>;

// The dock's hubs with their strings, in scan order, with the strings patched as the device
// records expect. Selective suspend is switched off before the hubs are read: the power plan
// whenever any hub was found; the hubs' device keys only for the hubs whose string 0x80 names an
// identity. Returns how many were kept.
int CollectKvHubs(std::vector<KvHubInfo>& hubs);

// Appends a device per kept hub: paired by `pairingMode` (see PairCompanionHubs), the hub version
// (0 in mask-ROM code) and, on a series 4 hub, the card readers on its ports.
void BuildHubDeviceList(int32_t pairingMode, DeviceList& list);
// Appends a device per Billboard/Power Delivery function that its parent hub reports.
void BuildBillboardDeviceList(DeviceList& list);

// Sorts list[first..last] ascending by location code.
void SortDevicesByLocation(DeviceList& list, std::ptrdiff_t first, std::ptrdiff_t last);
// Deletes every device, closes the WinUSB devices and empties the list.
void ClearDeviceList(DeviceList& list);

}  // namespace kvi

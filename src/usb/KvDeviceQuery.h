#pragma once
// The present devices that may be the dock's, from the device tree: the USB hubs (without root
// hubs and the known foreign hubs), or the hub maker's Billboard/Power Delivery functions. Each
// record gets its instance ID, interface path, location code and access kind; nothing is read
// from the devices themselves.
#include <vector>

#include "usb/UsbDevInfo.h"

namespace kvi {

constexpr int kDeviceScanSize = 32;

// At most 32 hubs, in the device tree's order; returns how many.
int QueryKvHubDevice(std::vector<KvHubInfo>& records);
// At most 32 Billboard/Power Delivery functions (instance IDs holding "F1A8" and "0F01"), found by
// the maker's WinUSB interface class up to Windows 8 (and when the version is unknown), by the
// USB device interface class later; returns how many.
int QueryKvBillboardDevice(std::vector<KvDevInfo>& records);

}  // namespace kvi

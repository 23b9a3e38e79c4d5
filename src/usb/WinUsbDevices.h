#pragma once
// The process-wide table of the hub maker's Power Delivery/Billboard functions opened through
// WinUSB: up to 16 slots, each with the device's interface path, its file and its WinUSB handle,
// opened together by vendor and product ID and closed together.
#include <cstdint>
#include <string>

#include "platform/WinUsb.h"

namespace kvi {

constexpr int kWinUsbSlots = 16;
constexpr uint32_t kErrorNoMoreItems = 259;

// Fills the slots' paths with the present devices of the vendor and product ID (at most 16).
// Returns 0, or the platform's error (259 when no device was found).
uint32_t FindWinUsbDevices(uint16_t vendorId, int& count, uint16_t productId);
// Opens the table: while it is open, true at once with `count` untouched; otherwise the devices
// are found and opened, and `count` receives how many answered every query. False, with the
// table closed, when none was found or none could be opened.
bool OpenWinUsbDevices(int& count, uint16_t vendorId, uint16_t productId);
// Closes every file and frees every WinUSB handle; the paths stay.
void CloseWinUsbDevices();
// The slot whose path holds the instance ID in its path form ('\' as '#', followed by '#'),
// letters without regard to case; -1 when none.
int FindWinUsbDeviceIndex(const std::string& instanceId);
// The WinUSB handle of a slot; kNoWinUsbHandle for a slot without one or outside 0-15.
platform::WinUsbHandle WinUsbDeviceHandle(int slot);
// Keeps WinUSB from suspending the idle device (its AUTO_SUSPEND power policy set to 0). False
// for a missing handle or a refused policy.
bool SetAutoSuspendOff(platform::WinUsbHandle handle);

}  // namespace kvi

#pragma once
// The twin-location rule: whether two hub records can be the USB 2 and USB 3 halves of one
// physical hub.
#include "usb/UsbDevInfo.h"

namespace kvi {

// False when the two bcdUSB are equal, when asked and the container IDs differ, or when the root
// bytes (bits 56-63) of the location codes differ. Below the root, level by level, the two port
// bytes may differ at one level where both are non-zero; a second such level, or a level with a
// port on one side only, gives false.
bool IsCompanionLocation(const UsbDevInfo& a, const UsbDevInfo& b, bool compareContainerIds);

}  // namespace kvi

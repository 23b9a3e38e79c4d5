#pragma once
// The hub flash programmer's view of the device it serves, taken from the device record and its
// chip profile.
#include "programmers/hub/HubFlashOwner.h"
#include "usb/KvDevice.h"

namespace kvi {

// bcdUSB of the device's own record (the side the engine talks to), the profile's series,
// revision, mask-ROM flag and chunk limits, and the static string's decoded version (0 when the
// hub has no static string).
HubFlashOwner HubFlashOwnerOf(const KvDevice& device);

}  // namespace kvi

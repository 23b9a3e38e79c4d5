#pragma once
// Reads a device through the hub it hangs on: its connection on the parent hub's port, for a hub
// its vendor strings and companion key, its container ID and its device descriptor with the texts
// it names.
#include <vector>

#include "usb/UsbDevInfo.h"

namespace kvi {

// A dock hub: true when its port reports a hub that names one of the three identities and whose
// strings arrived well formed. Strings that could not be read stay empty.
bool ReadDeviceFromParentHub(KvHubInfo& hub);
// Any other device (the Billboard/Power Delivery function): true when its port reports it.
bool ReadDeviceFromParentHub(KvDevInfo& device);

// True when the hub's port reports a hub whose string 0x80 names one of the three identities.
bool ReadsKvHubIdentity(const UsbDevInfo& hub);

}  // namespace kvi

#pragma once
// The card-reader functions (SD, SIM) on the ports of a hub, named by their string 0x88.
#include <string_view>
#include <vector>

#include "usb/UsbDevInfo.h"

namespace kvi {

constexpr int kPortFunctionScanSize = 8;

// For each port of the hub at `hubPath` whose device's string 0x88 begins with `prefix`, then one
// character, then "SD" or "SC": a record with that device's descriptor and component kind (at
// most 8). Returns how many; 0 when the hub cannot be opened.
int ScanHubPortFunctions(const std::string& hubPath, std::string_view prefix, std::vector<KvDevInfo>& functions);

}  // namespace kvi

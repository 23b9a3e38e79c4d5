#pragma once
// One device of a scan as the update program lists it: its series, its place and, component by
// component, what the tool read of the firmware it runs, each in the form that reading has, so that
// it reads the same as the chip's running version that a look at the dock tells, or says why not:
// "KV6469-PNRA0 hub at 0x010A000000000000: Hub 0x0101, PD 1201, Dev not read, Scaler not read,
// Mcu loader 0x30".
#include <string>

#include "usb/ComponentType.h"
#include "usb/KvDevice.h"

namespace dockupdate {

// What the tool read of component `type` of `device` (which carries it):
// - the hub maker's Power Delivery controller, read through the hub: its version's decimal digits
//   ("1201"), as its firmware keeps it;
// - a scaler: "not read", as neither scaler's programmer reads what the scaler runs (the MStar
//   one reports success and leaves the version it was given, 0);
// - the microcontroller: "loader" and the one byte its ISP loader answers to the version query,
//   which tells the loader's version, not the application's ("loader 0x30");
// - any other version the scan knows, in hexadecimal ("0x0101"); "not read" where it knows none.
std::string ComponentVersionText(const kvi::KvDevice& device, kvi::ComponentType type);

// The whole line, every component the device carries in the order of their types.
std::string DeviceLine(const kvi::KvDevice& device);

}  // namespace dockupdate

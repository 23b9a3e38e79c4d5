#pragma once
// What a test says about the dock it wants: its hubs, each with a USB 2 and/or USB 3 side (one
// record each in the filter driver's device list), and each hub's SPI flash part.
//
//   sim::DockDescription dock;
//   dock.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, part));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SpiFlashPart.h"

namespace sim {

enum class UsbSide { Usb2, Usb3 };

// One side of a hub as the driver lists it.
struct HubSide {
    uint32_t handle = 0;
    uint16_t kvDevType = 1;
    uint16_t vid = 0xF1A8;
    uint16_t pid = 0;
    uint16_t bcdDevice = 0x0620;
    uint16_t bcdUsb = 0;
    uint8_t reserved = 0;
    // Empty texts are filled by DockDescription::Resolved (see there).
    std::string containerId;
    std::string instanceId;
    std::string completeInstanceId;

    static HubSide Usb3(uint32_t handle);  // PID 0x0625, bcdUSB 0x0310
    static HubSide Usb2(uint32_t handle);  // PID 0x0610, bcdUSB 0x0210
};

struct HubDescription {
    std::optional<HubSide> usb2;
    std::optional<HubSide> usb3;
    // No part: the hub knows no vendor request (a hub without ISP firmware).
    std::optional<SpiFlashPart> flash;
    // The flash's non-volatile status bits at power-on (block protection).
    uint8_t flashStatus = 0;

    // A hub with both sides (sharing one container ID) and the given flash part.
    static HubDescription Twin(uint32_t usb3Handle, uint32_t usb2Handle, SpiFlashPart part);
    static HubDescription Usb3Only(uint32_t handle, SpiFlashPart part);
    static HubDescription Usb2Only(uint32_t handle, SpiFlashPart part);
};

struct ListEntry {
    size_t hub = 0;
    UsbSide side = UsbSide::Usb3;
    bool operator==(const ListEntry&) const = default;
};

struct DockDescription {
    uint32_t listSerial = 1;
    std::vector<HubDescription> hubs;
    // The order of the driver's records. Empty: hub by hub, the USB 3 side before the USB 2 side.
    std::vector<ListEntry> listOrder;

    // A copy with every empty ID text filled: the container ID "{7D0C4A52-3E19-4B8F-9A61-0000000000hh}"
    // (hh the hub number, shared by both sides), the instance ID "6&2F1D05hh&0&s" (s 3 or 2 for
    // the side) and the complete instance ID "USB\VID_vvvv&PID_pppp\" + instance ID.
    DockDescription Resolved() const;
    // The record order in force: listOrder, or the default order, without entries for absent sides.
    std::vector<ListEntry> RecordOrder() const;
    const HubSide* Side(const ListEntry& entry) const;
};

}  // namespace sim

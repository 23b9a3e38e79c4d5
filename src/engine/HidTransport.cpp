/*
 * Finds and opens the hub's HID interfaces and sends vendor requests to the first of them through
 * HidFeatureFraming. The framing's channel looks up slot 0's handle at each report, so reopening
 * the devices changes where later requests go without rebuilding the framing. Slots fill in the
 * order the platform lists the paths. An interface that will not open is skipped, and one that is
 * not accepted is closed.
 */
#include "engine/HidTransport.h"

#include <vector>

#include "platform/Host.h"

namespace kvi {

HidTransport::HidTransport() { OpenHidDevices(); }

HidTransport::~HidTransport() { CloseAll(); }

void HidTransport::CloseAll() {
    for (Slot& slot : m_slots) {
        if (slot.handle != platform::kInvalidHid) platform::Hid().Close(slot.handle);
        // Resetting the slot marks it empty, so a later CloseAll, such as the destructor's, never
        // closes a handle twice.
        slot = Slot{};
    }
}

int HidTransport::InterfaceNumber(const std::string& path) {
    // The match is case-sensitive: a path holding "MI_00" gives -1.
    if (path.find("mi_00") != std::string::npos) return 0;
    if (path.find("mi_01") != std::string::npos) return 1;
    return -1;
}

bool HidTransport::Accepted(platform::HidHandle handle, uint16_t& length) {
    platform::HidAttributes attributes;
    platform::HidCapabilities caps;
    if (!platform::Hid().Attributes(handle, attributes) || !platform::Hid().Capabilities(handle, caps)) return false;
    length = caps.featureReportLength;
    // The framing carries 64 bytes a report behind the report ID: any other length is not the
    // hub's interface.
    return attributes.vendorId == kVendorId && attributes.productId == kProductId &&
           attributes.versionNumber == kVersionNumber && caps.usagePage == kUsagePage && caps.usage == kUsage &&
           caps.featureReportLength == HidFeatureFraming::kReportSize;
}

void HidTransport::OpenHidDevices() {
    CloseAll();
    std::vector<std::string> paths;
    // If listing fails, every slot stays empty, and requests then go to kInvalidHid through slot
    // 0.
    if (!platform::Hid().PresentInterfaces(paths)) return;
    size_t filled = 0;
    for (const std::string& path : paths) {
        const platform::HidHandle handle = platform::Hid().Open(path);
        if (handle == platform::kInvalidHid) continue;
        uint16_t length = 0;
        if (!Accepted(handle, length)) {
            platform::Hid().Close(handle);
            continue;
        }
        m_slots[filled++] = Slot{handle, InterfaceNumber(path), length};
        // Stops at two accepted interfaces; any further paths are not opened.
        if (filled == m_slots.size()) break;
    }
}

bool HidTransport::SendHidCommand(uint8_t* request, int direction) {
    if (direction == kWrite) return m_framing.Write(request);
    if (direction == kRead) return m_framing.Read(request);
    return false;
}

bool HidTransport::Slot0Channel::SetFeature(std::span<const uint8_t> report) {
    return platform::Hid().SetFeature(m_owner.m_slots[0].handle, report);
}

bool HidTransport::Slot0Channel::GetFeature(std::span<uint8_t> report) {
    return platform::Hid().GetFeature(m_owner.m_slots[0].handle, report);
}

uint32_t HidTransport::Slot0Channel::LastError() { return platform::Hid().LastError(); }

}  // namespace kvi

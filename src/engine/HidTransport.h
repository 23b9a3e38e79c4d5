#pragma once
// The HID path to the dock's hub: the first HID interfaces that the hub offers for its vendor
// requests (at most two; the first carries the traffic) and the requests sent to it as feature
// reports. The engine creates the transport on the first request that goes this way and frees it
// with the driver handle; freeing it closes its interfaces, so the next one looks for them anew.
#include <array>
#include <cstdint>
#include <string>

#include "engine/HidFeatureFraming.h"
#include "platform/Hid.h"

namespace kvi {

class HidTransport {
public:
    // The interface the hub offers for its vendor requests.
    static constexpr uint16_t kVendorId = 0xF1A8;
    static constexpr uint16_t kProductId = 0x0102;
    static constexpr uint16_t kVersionNumber = 0x0100;
    static constexpr uint16_t kUsagePage = 0x14;
    static constexpr uint16_t kUsage = 0x01;
    static constexpr int kSlots = 2;
    // Directions of SendHidCommand.
    static constexpr int kRead = 0;
    static constexpr int kWrite = 1;

    struct Slot {
        platform::HidHandle handle = platform::kInvalidHid;
        int interfaceNumber = -1;  // 0 for an "mi_00" path, 1 for "mi_01", else -1
        uint16_t featureReportLength = 0;
    };

    // Fills the device table (OpenHidDevices).
    HidTransport();
    ~HidTransport();
    HidTransport(const HidTransport&) = delete;
    HidTransport& operator=(const HidTransport&) = delete;

    // Looks for the hub's interfaces among the present HID devices and keeps the first two open.
    void OpenHidDevices();
    // Sends `request` (a whole KV_USB_REQUEST) to slot 0's interface: direction kWrite as a write,
    // kRead as a read whose reply lands in the request's data; any other direction fails.
    bool SendHidCommand(uint8_t* request, int direction);

    const Slot& SlotAt(int index) const { return m_slots[static_cast<size_t>(index)]; }
    // The interface number a path names.
    static int InterfaceNumber(const std::string& path);

private:
    // Slot 0's interface as a report channel.
    class Slot0Channel : public HidReportChannel {
    public:
        explicit Slot0Channel(const HidTransport& owner) : m_owner(owner) {}
        bool SetFeature(std::span<const uint8_t> report) override;
        bool GetFeature(std::span<uint8_t> report) override;
        uint32_t LastError() override;

    private:
        const HidTransport& m_owner;
    };

    // True when the opened interface is the hub's; its feature-report length to `length`.
    static bool Accepted(platform::HidHandle handle, uint16_t& length);
    void CloseAll();

    std::array<Slot, kSlots> m_slots{};
    Slot0Channel m_channel{*this};
    HidFeatureFraming m_framing{m_channel};
};

}  // namespace kvi

#pragma once
// One hub of the dock as its vendor requests see it: the ISP-mode switch and the SPI-flash
// bridge that, in ISP mode, passes opcodes, status reads, erases and data transfers to the flash.
// Both USB sides of a hub reach this one model.
#include <cstdint>
#include <memory>

#include "sim/DockDescription.h"
#include "sim/DockModelSettings.h"
#include "sim/SpiFlash.h"
#include "sim/ViolationLog.h"

namespace sim {

struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

enum class HubAnswer {
    Done,      // the transfer completed
    Stalled,   // the hub refused it
    Reattach,  // completed; the hub now drops off the bus and attaches again
};

class VirtualHub {
public:
    // `settings` and `violations` must outlive the hub.
    VirtualHub(const HubDescription& description, const DockModelSettings& settings, ViolationLog& violations);

    // One control transfer. `data` holds setup.length bytes: what an OUT request sends, where an
    // IN request's reply goes.
    HubAnswer Control(const UsbSetup& setup, uint8_t* data);

    bool InIspMode() const { return m_isp; }
    // Null when the hub has no flash part.
    SpiFlash* Flash() { return m_flash.get(); }
    // The hub's firmware restarts: ISP mode ends.
    void Reboot() { m_isp = false; }
    // Power lost and back: the hub reboots and the flash loses its volatile state.
    void PowerCycle();

private:
    enum class Code { Other, Mode, Read, Write };
    Code Classify(uint8_t request) const;
    HubAnswer Refuse(ViolationKind kind, const UsbSetup& setup, const char* why);
    HubAnswer ModeRequest(const UsbSetup& setup);
    HubAnswer ReadRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer WriteRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer EraseRequest(const UsbSetup& setup);
    HubAnswer IoRequest(const UsbSetup& setup, uint8_t* data);
    void HubWriteEnable();

    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    std::unique_ptr<SpiFlash> m_flash;
    bool m_isp = false;
};

}  // namespace sim

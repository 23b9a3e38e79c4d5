#pragma once
// One hub of the dock as its vendor requests see it: the ISP-mode switch and the SPI-flash
// bridge that, in ISP mode, passes opcodes, status reads, erases and data transfers to the flash;
// the slave-hub bridge check, the hub's registers, its I/O control, status requests and I2C
// master, and the bridge to the hub maker's Power Delivery controllers. Both USB sides of a hub
// reach this one model.
// A hub locks nothing itself: its dock's lock guards it, with its flash, controllers and chips (see
// VirtualDock::WithHub).
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/dock/BridgedChip.h"
#include "sim/dock/DockDescription.h"
#include "sim/dock/HubStatusRequests.h"
#include "sim/dock/SpiFlash.h"
#include "sim/dock/UsbSetup.h"
#include "sim/dock/ViolationLog.h"
#include "sim/DockModelSettings.h"

namespace sim {

class KvPdController;
class HubAuthResponder;

enum class HubAnswer {
    Done,      // the transfer completed
    Stalled,   // the hub refused it
    Reattach,  // completed; the hub now drops off the bus and attaches again
};

class VirtualHub {
public:
    // `settings` and `violations` must outlive the hub.
    VirtualHub(const HubDescription& description, const DockModelSettings& settings, ViolationLog& violations);
    ~VirtualHub();

    // One control transfer. `data` holds setup.length bytes: what an OUT request sends, where an
    // IN request's reply goes.
    HubAnswer Control(const UsbSetup& setup, uint8_t* data);

    using I2cRegisters = std::array<uint8_t, 256>;

    bool InIspMode() const { return m_isp; }
    // True after a switch to the mask-ROM code, until the next reboot.
    bool RunsMaskRom() const { return m_maskRom; }
    // Null when the hub has no flash part.
    SpiFlash* Flash() { return m_flash.get(); }
    // The slave hub's flash behind the bridge; null when none.
    SpiFlash* SlaveFlash() { return m_slaveFlash.get(); }
    // The Power Delivery controllers behind the bridge request; null when none.
    KvPdController* Pd() { return m_pd.get(); }
    HubStatusRequests& Status() { return m_status; }
    // The wValue of the last I/O-control request (0x40 0x90); nothing before the first.
    std::optional<uint16_t> IoControl() const { return m_ioControl; }
    // The bcdDevice that `side` of this hub enumerates with now.
    uint16_t BcdDevice(const HubSide& side) const { return m_maskRom ? m_maskRomBcdDevice : side.bcdDevice; }
    // Whether the host's power plan lets the hub suspend now (pushed by the dock); with
    // `hubsSilentWhileSuspendAllowed` the hub then answers no vendor and no string request.
    void SetSuspendAllowed(bool allowed) { m_suspendAllowed = allowed; }
    bool Silent() const { return m_settings.hubsSilentWhileSuspendAllowed && m_suspendAllowed; }
    // The hub's firmware restarts: ISP mode ends; it runs the mask-ROM code only when a switch to
    // it asked for this reboot.
    void Reboot();
    // The boot code found no valid firmware in the flash: the mask-ROM code runs until the next
    // reboot (sim::BootFromFlash).
    void RunMaskRomCode() { m_maskRom = true; }
    // Power lost and back: the hub reboots and the flash loses its volatile state.
    void PowerCycle();

    // What answers the bridge check: by default, with a slave hub, 55 AA five times; a test may
    // put another device behind the bridge (ten bytes; a slave hub counts as present then).
    void SetBridgeReply(const std::array<uint8_t, 10>& reply);

    // The hub's register store.
    uint8_t Register(uint16_t reg) const;
    void SetRegister(uint16_t reg, uint8_t value) { m_registers[reg] = value; }
    // A device on the hub's I2C master at `slave` (as wValue's high byte names it), its registers
    // zeroed; attaching again keeps the registers.
    I2cRegisters& AttachI2cDevice(uint8_t slave) { return m_i2cDevices[slave]; }
    // A chip behind the hub's I2C bridge (see sim/dock/BridgedChip.h); the hub owns it.
    BridgedChip& AttachChip(std::unique_ptr<BridgedChip> chip);
    size_t ChipCount() const { return m_chips.size(); }
    BridgedChip& Chip(size_t index) { return *m_chips.at(index); }
    // Null when nothing is attached at `slave`.
    I2cRegisters* I2cDevice(uint8_t slave);
    // The hub's authentication engines (sim::HubAuthResponder), made on first use; a hub without
    // them stalls their requests as unknown.
    HubAuthResponder& AuthResponder();
    bool HasAuthResponder() const { return m_auth != nullptr; }

private:
    enum class Code { Other, Mode, Read, Write };
    Code Classify(uint8_t request) const;
    HubAnswer Refuse(ViolationKind kind, const UsbSetup& setup, const char* why);
    HubAnswer ModeRequest(const UsbSetup& setup);
    HubAnswer ReadRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer WriteRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer EraseRequest(const UsbSetup& setup);
    HubAnswer ProgramFunctionRequest(const UsbSetup& setup, const uint8_t* data);
    // A data write of `length` bytes from `address` (see hubSplitsDataWritesByPage).
    HubAnswer DataWrite(uint32_t address, const uint8_t* data, size_t length);
    HubAnswer OpcodeRequest(const UsbSetup& setup);
    HubAnswer BridgeCheck(const UsbSetup& setup, uint8_t* data);
    HubAnswer IoRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer RegisterRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer I2cRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer PdBridgeRequest(const UsbSetup& setup, uint8_t* data);
    // A request some bridged chip claims; none when no chip does.
    std::optional<HubAnswer> BridgedChipRequest(const UsbSetup& setup, uint8_t* data);
    HubAnswer EepromQuery(const UsbSetup& setup, uint8_t* data);
    // A flash request that the Power Delivery controller's hold on the shared flash refuses.
    bool SharedFlashRefuses(bool read) const;
    void HubWriteEnable();
    // The flash the hub's flash requests reach now: the slave hub's after an answered bridge check
    // (until ISP mode ends), else its own.
    SpiFlash& Target() { return m_toSlave ? *m_slaveFlash : *m_flash; }

    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    std::unique_ptr<SpiFlash> m_flash;
    std::unique_ptr<SpiFlash> m_slaveFlash;
    bool m_toSlave = false;
    bool m_slaveHub = false;
    std::array<uint8_t, 10> m_bridgeReply{};
    bool m_isp = false;
    bool m_suspendAllowed = false;
    bool m_maskRom = false;
    bool m_maskRomAtReboot = false;
    std::map<uint16_t, uint8_t> m_registers;
    std::map<uint8_t, I2cRegisters> m_i2cDevices;
    std::unique_ptr<KvPdController> m_pd;
    std::vector<std::unique_ptr<BridgedChip>> m_chips;
    std::unique_ptr<HubAuthResponder> m_auth;
    HubStatusRequests m_status;
    std::optional<uint16_t> m_ioControl;
    bool m_eepromImage = false;
    bool m_bootsMaskRom = false;
    uint16_t m_maskRomBcdDevice = 0;
};

}  // namespace sim

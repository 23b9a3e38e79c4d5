#pragma once
// An MStar display scaler behind the hub's scaler requests: serial-debug writes and register
// accesses (0x7E/0x7D, wValue 1 and 3) once "SERDB" has opened its serial-debug mode, the ISP
// interface (wValue 0) once "MSTAR" has opened ISP mode, whose flash commands are framed by 0x10
// (start), 0x11 (turn to reading) and 0x12 (end), the flash status (wValue 0x0504), page programs
// in five packets (wValue 0x10, 0x20, 0x30, 0x40, 0xD0) and DDC/CI messages (0x7C write, 0x7F
// read). A GPIO holds the flash's write-protect pin; a TSUM chip keeps ISP mode shut while its two
// watchdog bits are set, an R2 CPU until it is paused. The model's picks are listed in
// DockModelSettings.h.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/dock/BridgedChip.h"
#include "sim/dock/DockDescription.h"
#include "sim/dock/SpiFlash.h"

namespace sim {

struct MStarScalerDescription {
    SpiFlashPart flash = SpiFlashPart::Typical("scaler part", 0xC8, 0x40, 0x16, 0x400000);
    uint8_t flashStatus = 0;
    std::vector<FlashImage> flashImages;
    // The write-protect GPIO: released while the output register has every `outputBits` bit set
    // and the output-enable register every `enableBits` bit clear (a TSUM_G chip's by default).
    uint16_t wpOutputRegister = 0x0434;
    uint16_t wpEnableRegister = 0x0436;
    uint8_t wpOutputBits = 0x10;
    uint8_t wpEnableBits = 0x10;
    // Register values at power-on (16-bit and 32-bit debug addresses); the others read 0.
    std::map<uint32_t, uint8_t> registers = {{0x0436, 0xFF}, {0x06A8, 0x02}, {0x07A8, 0x02}};
    // A TSUM chip: ISP mode opens only with bit 1 of registers 0x06A8 and 0x07A8 clear.
    bool tsum = true;
    // An R2 CPU: ISP mode opens only with bit 7 of register 0x100FD7 set (the CPU paused).
    bool r2Cpu = false;
    // The reply to a DDC/CI query (zero-filled to the read's length).
    std::vector<uint8_t> ddcciReply;
    // Where its firmware keeps its version: `versionLength` bytes at `versionAddress` of the flash
    // (0 bytes: it keeps none).
    uint32_t versionAddress = 0;
    uint8_t versionLength = 0;
};

class MStarScaler : public BridgedChip {
public:
    MStarScaler(const MStarScalerDescription& description, const DockModelSettings& settings,
                ViolationLog& violations);
    static BridgedChipMaker Maker(const MStarScalerDescription& description);

    ChipAnswer Request(const UsbSetup& setup, uint8_t* data) override;
    void PowerCycle() override;
    // The version its flash holds; an image is the flash's contents from address 0 on.
    ChipFirmware Firmware() const override;
    std::optional<uint32_t> ImageVersion(std::span<const uint8_t> image) const override;

    // ---- inspection ----
    SpiFlash& Flash() { return m_flash; }
    bool InSerialDebugMode() const { return m_serialDebug; }
    bool InIspMode() const { return m_isp; }
    bool PinAsserted() const;
    uint8_t Register(uint32_t address) const;
    // The last valid DDC/CI message received.
    const std::vector<uint8_t>& LastDdcciMessage() const { return m_ddcci; }

private:
    ChipAnswer Refuse(ViolationKind kind, const UsbSetup& setup, const char* why);
    ChipAnswer SerialDebugWrite(const UsbSetup& setup, const uint8_t* data);
    ChipAnswer RegisterRequest(const UsbSetup& setup, uint8_t* data);
    ChipAnswer IspWrite(const UsbSetup& setup, const uint8_t* data);
    ChipAnswer IspRead(const UsbSetup& setup, uint8_t* data);
    ChipAnswer PagePacket(const UsbSetup& setup, const uint8_t* data);
    ChipAnswer Ddcci(const UsbSetup& setup, uint8_t* data);
    bool IspMayOpen() const;
    SpiFrame Frame() const;
    void EndCommand();

    MStarScalerDescription m_description;
    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    SpiFlash m_flash;
    std::map<uint32_t, uint8_t> m_registers;
    std::optional<uint32_t> m_registerAddress;
    bool m_serialDebug = false;
    bool m_isp = false;
    // The open flash command: its bytes, whether it reads, and how many bytes it has clocked back.
    std::optional<std::vector<uint8_t>> m_command;
    bool m_reading = false;
    size_t m_readSoFar = 0;
    // The page program being received: the next packet's number and the bytes so far.
    size_t m_nextPacket = 0;
    std::vector<uint8_t> m_page;
    uint32_t m_pageAddress = 0;
    std::vector<uint8_t> m_ddcci;
    bool m_ddcciAnswered = false;
};

}  // namespace sim

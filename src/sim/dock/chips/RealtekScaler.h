#pragma once
// A Realtek display scaler behind the hub's register transfers (0xAA read, 0xAB write; wValue the
// register << 8 | the I2C device): its ISP interface at 0x94, an engine that runs flash
// instructions, erases, programs 1 to 256 bytes from a FIFO and computes a CRC-8 over a flash
// range, with indirect GPIO registers of which some hold the flash's write-protect pin; and its
// microcontroller, which answers at 0x6E while it runs its firmware and opens a mailbox at 0x6A
// that names the bank of a dual-bank update and confirms the bank it restarted into. The model's
// picks are listed in DockModelSettings.h.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/dock/BridgedChip.h"
#include "sim/dock/DockDescription.h"
#include "sim/dock/SpiFlash.h"

namespace sim {

struct RealtekScalerDescription {
    SpiFlashPart flash = SpiFlashPart::Typical("scaler part", 0xC2, 0x20, 0x15, 0x200000);
    // The flash's non-volatile status bits at power-on (block protection).
    uint8_t flashStatus = 0;
    // What the flash holds at power-on (the rest erased).
    std::vector<FlashImage> flashImages;

    // One condition of the write-protect pin's release: the register (0xFF00 and up: register
    // reg & 0xFF of the ISP interface itself; else an indirect register) ANDed with `mask` reads
    // `released`. The pin is asserted until every condition holds; none: never asserted.
    struct PinCondition {
        uint16_t reg = 0;
        uint8_t mask = 0;
        uint8_t released = 0;
    };
    std::vector<PinCondition> writeProtectPin;
    // Power-on values of registers (the same numbering); the others read 0.
    std::map<uint16_t, uint8_t> registers;

    // The microcontroller's firmware banks: the first 64 KB block of each and the address of its
    // user flag (0: none). One bank: a single-bank scaler.
    struct Bank {
        uint8_t startBlock = 0;
        uint32_t userFlag = 0;
    };
    std::vector<Bank> banks = {Bank{}};
    // The bank the microcontroller boots at power-on.
    size_t committedBank = 0;
    // Where the firmware keeps its version, from its bank's start.
    uint32_t versionOffset = 0xFF000;
    uint8_t versionLength = 5;
    // The microcontroller answers (0x6E, and the mailbox once opened); off: nobody does.
    bool mcuAnswers = true;
    // Fault: the ISP engine never finishes an instruction (0x60 bit 0 stays set).
    bool instructionHangs = false;
};

class RealtekScaler : public BridgedChip {
public:
    static constexpr uint8_t kIspDevice = 0x94;
    static constexpr uint8_t kMcuDevice = 0x6E;
    static constexpr uint8_t kMailboxDevice = 0x6A;

    // `settings` and `violations` must outlive the model.
    RealtekScaler(const RealtekScalerDescription& description, const DockModelSettings& settings,
                  ViolationLog& violations);
    // A maker for DockDescription's bridged chips.
    static BridgedChipMaker Maker(const RealtekScalerDescription& description);

    ChipAnswer Request(const UsbSetup& setup, uint8_t* data) override;
    void PowerCycle() override;
    // The version of the bank it runs; an image is a bank's contents from its start.
    ChipFirmware Firmware() const override;
    std::optional<uint32_t> ImageVersion(std::span<const uint8_t> image) const override;

    // ---- inspection ----
    SpiFlash& Flash() { return m_flash; }
    bool InIspMode() const { return m_isp; }
    bool PinAsserted() const;
    bool MailboxOpen() const { return m_mailboxOpen; }
    // The bank whose firmware runs, and the version bytes it carries.
    size_t RunningBank() const { return m_running; }
    size_t CommittedBank() const { return m_committed; }
    std::vector<uint8_t> RunningVersion() const;
    // Restarts of the microcontroller (0xEE bit 1) since power-on.
    uint32_t McuRestarts() const { return m_restarts; }
    uint8_t IndirectRegister(uint16_t reg) const;

private:
    enum class Busy { None, Instruction, Crc, Program };

    ChipAnswer Refuse(ViolationKind kind, const UsbSetup& setup, const char* why);
    ChipAnswer IspRequest(bool in, uint8_t reg, uint16_t length, uint8_t* data);
    ChipAnswer McuRequest(bool in, uint8_t reg, uint16_t length, uint8_t* data);
    ChipAnswer MailboxRequest(bool in, uint8_t reg, uint16_t length, uint8_t* data);
    void WriteRegister(uint8_t reg, uint8_t value);
    uint8_t ReadRegister(uint8_t reg);
    void WriteIndirect(bool address, uint8_t value);
    uint32_t Address(uint8_t first) const;
    bool BusyNow(Busy kind);
    void StartInstruction(uint8_t control);
    void StartCrc();
    void StartProgram();
    void StartBusy(Busy kind);
    void MailboxCommand(uint8_t command);
    bool Flagged(size_t bank) const;
    size_t OtherBank() const;
    void ResetRegisters();
    void RestartMcu();

    RealtekScalerDescription m_description;
    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    SpiFlash m_flash;
    std::array<uint8_t, 256> m_registers{};
    std::map<uint16_t, uint8_t> m_indirect;
    bool m_indirectHigh = false;      // the next write of 0xF5 is the indirect address's high byte
    std::optional<uint16_t> m_indirectAddress;
    uint8_t m_indirectHighByte = 0;
    bool m_isp = false;
    Busy m_busy = Busy::None;
    uint32_t m_busyPolls = 0;
    std::vector<uint8_t> m_fifo;
    std::optional<uint32_t> m_readPointer;
    // The microcontroller.
    size_t m_committed = 0;
    size_t m_running = 0;
    std::optional<size_t> m_offered;  // the bank the mailbox named for an update
    bool m_trial = false;             // it runs the offered bank, not yet confirmed
    bool m_mailboxOpen = false;
    std::vector<uint8_t> m_reply;
    uint64_t m_replyAtMs = 0;
    uint32_t m_restarts = 0;
};

}  // namespace sim

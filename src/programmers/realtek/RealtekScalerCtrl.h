#pragma once
// The programmer of a Realtek display scaler on the hub's I2C bus. Every access is a register
// transfer the hub carries to an I2C device (0xAA reads, 0xAB writes, the device address in
// wValue's low byte and the register in its high byte): the scaler's ISP interface at 0x94, whose
// own engine erases, programs and CRC-checks the SPI flash, and its microcontroller's mailbox at
// 0x6E and 0x6A.
//
// With "NewDifferBank" the firmware goes to the bank the microcontroller names, a user flag marks
// it, and the update ends with kDoneWaitScalerMcu: after the microcontroller has restarted, a
// second call with alteration flags 0 only confirms the new bank through the mailbox. A scaler
// whose mailbox never answers has no second bank: its update, and every later one of the
// programmer, is single-bank. Never answering is nobody answering the presence reads, or a
// microcontroller that took every request to open its mailbox while the mailbox stayed silent.
// A request to open it that does not go through, or any fault once the mailbox has answered,
// ends the update before anything is erased, and the programmer stays dual-bank: a scaler that
// has a second bank is never written in the bank it runs.
//
// Settings come from section "Scaler" of the settings file; without a settings file every one
// keeps its documented default. Unset write-protect settings skip their step.
//
// Files: RealtekScalerCtrl.cpp (settings, image version, the update), RealtekScalerSteps.cpp
// (register transfers and ISP steps), RealtekScalerMailbox.cpp (the microcontroller's mailbox),
// RealtekScalerConsole.cpp (the I2C command console).
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/ResultCodes.h"
#include "programmers/i2c/I2cCtrl.h"
#include "programmers/IspCtrl.h"

class CIspEx;

namespace kvi {

// Hardware write-protect control: a GPIO and a pin register, each changed as
// (value & Reserved) | Value. 0xFFFF for an address (0xFF for a byte) is unset.
struct RealtekWriteProtect {
    uint16_t HwWpGpio = 0xFFFF;
    uint8_t HwWpGpioReserved = 0xFF;
    uint8_t HwWpGpioValue = 0xFF;
    uint16_t HwWpPin = 0xFFFF;
    uint8_t HwWpPinReserved = 0xFF;
    uint8_t HwWpPinValue = 0xFF;
};

// Where the image and its markers go.
struct RealtekFwLayout {
    uint32_t FwUserCodeAddress = 0;     // start of the image in the scaler's flash
    uint32_t FwVersionAddress = 0xFF000;  // version bytes: offset in the image file and in flash
    uint8_t FwVersionLength = 5;        // at most 8 are used
    uint32_t FwIndicatorAddress = 0;    // flash address of the user flag; 0 none
    uint16_t FwIndicatorValue = 0;      // 0 none
};

// How a flash part's own status protection is switched: read with one opcode, written with
// another, keeping `keepMask` when switched off and setting `setMask` when switched on.
struct RealtekStatusProtection {
    std::array<uint8_t, 3> jedecId{};
    uint8_t readOpcode = 0;
    uint8_t writeOpcode = 0;
    uint8_t keepMask = 0;
    uint8_t setMask = 0;
};

class RealtekScalerCtrl : public IspCtrl, public I2cCtrl {
public:
    // I2C devices behind the hub.
    static constexpr uint8_t kIspDevice = 0x94;
    static constexpr uint8_t kMcuDevice = 0x6E;
    static constexpr uint8_t kMailboxDevice = 0x6A;
    static constexpr uint32_t kBlockSize = 0x10000;
    static constexpr uint32_t kSectorSize = 0x1000;
    static constexpr uint16_t kDualBankIndicator = 0xAAFF;
    static constexpr uint32_t kAddressSpace = 0x1000000;  // the 24-bit addresses of the ISP interface

    using FlashId = std::array<uint8_t, 3>;

    // Reads the settings.
    RealtekScalerCtrl();
    ~RealtekScalerCtrl() override;

    // The version bytes of the item's file as a big-endian u32 into the item.
    Result GetBinFwVersion(const KvDevice* device, IspItem* item) override;
    // First pass: writes the item's image (kDoneChipRestarted, or kDoneWaitScalerMcu in
    // dual-bank mode). Alteration flags 0: the second pass, the mailbox's confirmation only.
    Result Isp(const KvDevice* device, IspItem* item) override;

    // ---- the I2C command console ----
    Result GetI2cConfig(const KvDevice* device, I2cConfig& out) override;
    Result ListCommands(const KvDevice* device, std::vector<I2cCommand>& list) override;
    Result SendCmd(const KvDevice* device, I2cTransfer& transfer) override;

    // ---- register transfers ----
    Result WriteRegister(uint8_t device, uint8_t reg, const uint8_t* data, uint16_t length);
    Result WriteRegister(uint8_t device, uint8_t reg, uint8_t value) { return WriteRegister(device, reg, &value, 1); }
    Result ReadRegister(uint8_t device, uint8_t reg, uint8_t* out, uint16_t length);

    // ---- ISP steps (device 0x94) ----
    // Polls `reg` up to 50 times, 300 ms apart, until ((value & mask) != 0) == set.
    Result WaitStatus(uint8_t reg, uint8_t mask, bool set);
    Result EnterIspMode();
    Result SetDefaultValue();
    Result ReadFlashInstruction(uint8_t opcode, uint8_t* out, uint8_t count);
    Result WriteFlashInstruction(uint8_t opcode, uint8_t value);
    Result AcquireFlashId(FlashId& id);
    // Erases 64 KB block `bank` and checks its CRC reads as erased.
    Result EraseFlashBlock(uint8_t bank);
    // Erases 4 KB sector `sector` (0 to 15) of block `bank` and checks its CRC reads as erased;
    // `beforeCheck`, when given, runs between the erase and its check and ends the step when it
    // fails.
    Result EraseFlashSector(uint8_t bank, uint8_t sector, const std::function<Result()>& beforeCheck = {});
    Result ReadHwCrc(uint32_t start, uint32_t end, uint8_t& crc);
    // Programs 1 to I2cWriteLength bytes; bytes that are all 0xFF are not sent.
    Result WriteFlashData(uint32_t address, const uint8_t* data, uint32_t length);
    Result ReadFlashData(uint32_t address, uint8_t* out, uint32_t length);
    Result ResetMcu();
    Result DisableFlashHardwareWriteProtection();
    Result SwitchFlashSoftwareWriteProtection(const FlashId& id, bool on);
    // Erases the user flag's (FW indicator's) sector and writes its value; `beforeCheck` as for
    // EraseFlashSector.
    Result WriteFwIndicator(const std::function<Result()>& beforeCheck = {});

    // ---- the microcontroller's mailbox ----
    // The start bank and the user flag's address; `mailboxSilent` tells that the mailbox never
    // answered (as on a single-bank scaler).
    Result NewDifferBankBeforeIsp(bool& mailboxSilent);
    Result NewDifferBankAfterIsp();

    // The settings in force.
    const RealtekWriteProtect& WriteProtect() const { return m_writeProtect; }
    const RealtekFwLayout& Layout() const { return m_layout; }
    const std::vector<RealtekStatusProtection>& StatusProtections() const { return m_statusProtections; }
    bool NewDifferBank() const { return m_newDifferBank; }
    uint16_t I2cWriteLength() const { return m_i2cWriteLength; }
    uint32_t UserFlagAddress() const { return m_userFlagAddress; }
    uint8_t StartBank() const { return m_startBank; }

private:
    // The first four bytes at `p` as a big-endian number.
    static uint32_t BigEndian32(const uint8_t* p);
    void ReadSettings();
    Result FirstPass(IspItem& item);
    // Asks the microcontroller for the bank to write and its flag; `dualBank` false: its mailbox
    // never answers.
    Result PrepareDualBank(uint32_t size, bool& dualBank);
    Result ReportFlashVersion();
    Result UnprotectFlash(FlashId& id);
    Result EraseImageBlocks(uint32_t size);
    Result WriteImage(const uint8_t* image, uint32_t size);
    // Reads the image back and marks it with the user flag, when there is one. The read-back
    // comes between the flag sector's erase and that erase's check: the check cannot tell an
    // erase that the scaler ran at another address (an address byte that never reached it), since
    // the sector is erased already in dual-bank mode, and such an erase that hit the image shows
    // in the read-back before the flag marks the image. The check's own address bytes then come
    // right before the flag's, as they would without the read-back, so that an address byte of
    // the flag that never arrives leaves the flag inside its sector.
    Result MarkImage(const uint8_t* image, uint32_t size);
    Result CheckCrc(uint32_t start, uint32_t length, const uint8_t* data, uint8_t& hardware, uint8_t& software);
    // Reads back, for each piece of the image, its first byte that is not 0xFF: a piece whose data
    // never reached the scaler's buffer is not programmed, and the CRC-8 of the image misses that
    // one time in 256.
    Result CheckPiecesArrived(const uint8_t* image, uint32_t size);
    Result CheckErased(const char* step, uint32_t start, uint32_t length, uint8_t expected);
    Result EraseAt(uint32_t address, uint8_t opcode);
    Result SetAddress(uint8_t first, uint32_t address);
    Result ModifyIndirect(uint16_t address, uint8_t reserved, uint8_t value);
    Result ModifyDirect(uint8_t reg, uint8_t reserved, uint8_t value);
    Result MailboxCommand(uint8_t command, uint32_t sleepMs, uint8_t replyRegister, uint8_t* reply, uint16_t length,
                          const char* name);
    Result FindMcu(bool& onMcuAddress);
    Result OpenMailbox();
    Result AskStartBank();
    Result AskUserFlagAddress();
    Result ReadVersionBytes(uint8_t* out, uint16_t capacity);
    Result SendStep(I2cTransfer& transfer);

    CIspEx* m_engine;
    RealtekWriteProtect m_writeProtect;
    RealtekFwLayout m_layout;
    std::vector<RealtekStatusProtection> m_statusProtections;
    uint32_t m_userFlagAddress = 0;
    uint8_t m_startBank = 0;
    bool m_newDifferBank = false;
    uint16_t m_i2cWriteLength = 256;
};

}  // namespace kvi

#pragma once
// The programmer of TI's Power Delivery controller on the hub's I2C bus. Every access is the hub's
// TI bridge request 0xAD on the engine's current hub: a register of the controller at its slave
// address read or written, or a 4CC task run with its input and output in the DATA register.
//
// An update writes either a full image (the controller's whole flash from address 0, one erase)
// or a region image into both regions, in the order the controller's boot flags call for, then
// restarts the controller. The image is checked whole before anything is erased, a region image
// also against the two regions' addresses (past the flash header, apart) and the space between.
//
// It is also the TI console of kvi::I2cCtrl (its registers and 4CC tasks).
//
// Files: TiPdCtrl.cpp (settings, registers, tasks, versions, console), TiPdCtrlUpdate.cpp (the
// update and the restart).
#include <cstdint>
#include <span>
#include <vector>

#include "core/ResultCodes.h"
#include "programmers/i2c/I2cCtrl.h"
#include "programmers/IspCtrl.h"
#include "programmers/ti/TiPdImage.h"

namespace kvi {

class TiPdCtrl : public IspCtrl, public I2cCtrl {
public:
    // Settings, section "PD" of the settings file: "CmdPort" 1 (the default) uses CMD register
    // 0x08 and DATA register 0x09, any other value 0x10 and 0x11; "SlaveAddr" (default 0x23).
    static constexpr uint8_t kDefaultSlaveAddress = 0x23;
    // 4CC tasks by the index the hub knows them by.
    enum Task : uint8_t {
        kFLrr = 1, kFLer = 2, kFLrd = 3, kFLem = 4, kFLad = 5, kFLwd = 6, kFLvy = 7, kGAID = 8, kGPsh = 9, kGPsl = 10,
    };
    static constexpr uint8_t kModeRegister = 0x03;
    static constexpr uint8_t kCustomerVersionRegister = 0x06;
    static constexpr uint8_t kVersionRegister = 0x0F;
    static constexpr uint8_t kPortConfigRegister = 0x28;
    static constexpr uint8_t kBootFlagsRegister = 0x2D;
    static constexpr uint32_t kChunkSize = 64;
    static constexpr uint8_t kBusyStatus = 0xFF;
    // A chunk answered busy is sent again after 1 ms, this many times at most.
    static constexpr uint32_t kMaxBusyRetries = 1000;
    static constexpr uint32_t kModePolls = 50;
    static constexpr uint32_t kModePollMs = 100;
    static constexpr uint32_t kEraseSettleMs = 1000;

    // Reads the settings; without a settings file the documented defaults stay.
    TiPdCtrl();
    ~TiPdCtrl() override = default;

    // Rereads the settings: kFileOpenFailed without a settings file (the values stay).
    Result LoadSettings();
    uint8_t SlaveAddress() const { return m_slaveAddress; }
    uint8_t CmdRegister() const { return m_cmdRegister; }
    uint8_t DataRegister() const { return m_dataRegister; }

    // The image file's version into the item (the image is not kept).
    Result GetBinFwVersion(const KvDevice* device, IspItem* item) override;
    // The running firmware's customer version into the item, once the controller runs it.
    Result ReadVersion(const KvDevice* device, IspItem* item) override;
    // Writes the item's image and restarts the controller: kDoneChipRestarted.
    Result Isp(const KvDevice* device, IspItem* item) override;
    // The file's version, then its regions as Isp reads them before its first request.
    Result JudgeImageFile(const KvDevice* device, IspItem* item) override;
    // Restarts the controller.
    Result Reset(const KvDevice* device, IspItem* item) override;

    // ---- The I2C console ----
    Result GetI2cConfig(const KvDevice* device, I2cConfig& out) override;
    Result ListCommands(const KvDevice* device, std::vector<I2cCommand>& list) override;
    // A register read (0x03, 0x06, 0x0F, 0x28, 0x2D; an OUT 0x28 disables the Type-C state
    // machine) or a 4CC task (wValue low byte 0xFF, the task in the high byte) with the transfer's
    // buffer as input and output; kFail for anything else or a buffer too small.
    Result SendCmd(const KvDevice* device, I2cTransfer& transfer) override;

    // ---- Steps ----
    Result ParseRegionHeader(TiRegionRecord& record, std::span<const uint8_t> image);
    // The item's file loaded and its regions read (ParseRegionHeader).
    Result LoadRegionImage(const IspItem& item, TiRegionRecord& record);
    // Waits (50 reads, 100 ms apart) for the controller to run its application ("APP"):
    // kNotApplicationMode when it never does.
    Result VerifyMode();
    Result ReadBootFlags(uint32_t& flags);
    Result IspFull(const TiRegionRecord& record, std::span<const uint8_t> image);
    // Erases and writes `data` into region `region` at `address` (what FLrr gave for it).
    Result IspRegion(uint8_t region, uint32_t address, std::span<const uint8_t> data);
    // Sets bits 0 and 1 of the port configuration's first byte.
    Result DisablePort();

    Result ReadRegister(uint8_t reg, uint8_t* out, uint16_t n);
    Result WriteRegister(uint8_t reg, const uint8_t* data, uint16_t n);
    // Runs task `task` with `input`; then, when `output` is not empty, reads it from the DATA
    // register.
    Result Send4ccTask(uint8_t task, std::span<const uint8_t> input, std::span<uint8_t> output);
    Result Send4cc_FLrr(uint8_t region, uint32_t& pointer);
    Result Send4cc_FLrd(uint32_t address, std::span<uint8_t> out);
    Result Send4cc_FLem(uint32_t address, uint8_t blocks, uint8_t& status);
    Result Send4cc_FLad(uint32_t address, uint8_t& status);
    Result Send4cc_FLwd(std::span<const uint8_t, kChunkSize> chunk, uint8_t& status);
    Result Send4cc_FLvy(uint32_t address, uint8_t& status);
    Result Send4cc_GAID();
    Result Send4cc_GPsh(uint8_t value, uint8_t& status);
    Result Send4cc_GPsl(uint8_t value, uint8_t& status);

private:
    // A task with a one-byte status answer; its failure is logged under `function`.
    Result StatusTask(uint8_t task, std::span<const uint8_t> input, uint8_t& status, const char* function);
    Result AddressStatusTask(uint8_t task, uint32_t address, uint8_t& status, const char* function);
    // The messages of one erase-and-write.
    struct WriteTexts {
        const char* erasing;
        const char* erased;
        const char* writing;
    };
    // Erases and writes `data` from `address` on: the erase of the blocks it covers, the settle
    // time, the write address, then every 64-byte chunk (the last one zero-padded).
    Result EraseAndWrite(uint32_t address, std::span<const uint8_t> data, const WriteTexts& texts);
    // A region image into region `first`, then into region `second`. Before anything is erased:
    // kRegionMissing when the two addresses the controller gives are not two regions past its
    // flash header, kImageInvalid when the image does not fit between them.
    Result IspRegions(uint8_t first, uint8_t second, std::span<const uint8_t> data);
    Result WriteChunks(uint32_t address, std::span<const uint8_t> data);
    Result Verify(uint32_t address);
    Result Restart();
    Result SendTaskCmd(I2cTransfer& transfer);

    uint8_t m_slaveAddress = kDefaultSlaveAddress;
    uint8_t m_cmdRegister = 0x08;
    uint8_t m_dataRegister = 0x09;
};

}  // namespace kvi

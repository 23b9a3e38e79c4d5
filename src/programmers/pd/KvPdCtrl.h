#pragma once
// The programmer of the hub maker's own Power Delivery controller. Every operation first looks at
// how the device is reached: a Billboard/Power Delivery function opened through WinUSB takes the
// function's own requests (KvPdCtrlBillboard.cpp); a hub takes the hub's Power Delivery bridge
// request, addressed to the engine's current hub (KvPdCtrlBridge.cpp). A dock whose hub shares its
// flash with the controller is updated by kvi::KvPdIspShareFlash.
//
// Image: 32, 48 or 64 KB; signature at 249-255 ('D' or 'S', "SPI", two size digits "32", "48" or
// "64", 'K'), the firmware version big-endian at 32720, the slave-address byte at 32722 (0x21 port
// 0, 0x61 port 1), and a 16-bit sum of all other bytes, big-endian, in the last two. Every road
// stamps that sum anew before it writes, and refuses first a file whose own sum fails: a file
// damaged on its way would otherwise become a bank the controller boots.
//
// Versions are reported in the firmware's decimal-digit form: the value written as decimal text
// with at least four digits, those digits taken as hexadecimal nibbles (1234 gives 0x1234).
#include <cstdint>
#include <span>

#include "core/UCriticalSection.h"
#include "core/ResultCodes.h"
#include "programmers/IspCtrl.h"
#include "platform/WinUsb.h"

class CIspEx;

namespace kvi {

// Where the percent stands before a bank is written through the bridge, where its write ends,
// before its read-back and where the read-back ends.
struct PdBankProgress {
    uint8_t before;
    uint8_t writeEnd;
    uint8_t readBefore;
    uint8_t readEnd;
};

class KvPdCtrl : public IspCtrl {
public:
    static constexpr uint32_t kSignatureOffset = 249;
    static constexpr uint32_t kSignatureEnd = 256;
    static constexpr uint32_t kVersionOffset = 32720;
    static constexpr uint32_t kSlaveAddressOffset = 32722;
    static constexpr uint32_t kMaxImageSize = 0x10000;
    static constexpr uint8_t kSlaveAddressPort0 = 0x21;
    static constexpr uint8_t kSlaveAddressPort1 = 0x61;
    static constexpr uint32_t kBillboardVendor = 0xF1A8;
    static constexpr uint32_t kBillboardProduct = 0x0F01;

    KvPdCtrl();
    ~KvPdCtrl() override;

    Result GetBinFwVersion(const KvDevice* device, IspItem* item) override;
    // GetBinFwVersion's judgement, then the controller the file names: a file for controller 1 is
    // refused where the scan found a firmware version for controller 0 alone (the device record's
    // PdPortsReported), which nothing behind the hub would answer for.
    Result JudgeImageFile(const KvDevice* device, IspItem* item) override;
    Result ReadVersion(const KvDevice* device, IspItem* item) override;
    Result DumpFlash(const KvDevice* device, IspItem* item) override;
    Result EraseFlash(const KvDevice* device, IspItem* item) override;
    Result Isp(const KvDevice* device, IspItem* item) override;
    // Through the hub's bridge, where the bridge names the flash the controller shares with the
    // hub as its update method, Isp writes the image there (KvPdIspShareFlash::ImageRegion);
    // without `ask` that range is given unsettled, the bridge not asked. Over WinUSB, or by another
    // method, nothing is written there.
    Result ReachInHubFlash(const KvDevice& device, const IspItem& item, bool ask, HubFlashReach& reach) override;
    // The controller the file names (its slave-address byte, IspItem::PdIndex).
    int ChipIndexOf(const IspItem& item) const override { return item.PdIndex; }
    Result Reset(const KvDevice* device, IspItem* item) override;

    // True when the first 256 bytes carry a valid image signature.
    static bool CheckImageSignature(std::span<const uint8_t> bytes);
    // The length the size digits of a signed image give, capped at 64 KB.
    static uint32_t SignedImageLength(std::span<const uint8_t> bytes);
    // The decimal-digit form of a version: four nibbles, a fifth from 10000 on when allowed.
    static uint32_t EncodeVersion(uint16_t value, bool fiveDigits);
    // Writes the 16-bit sum of all bytes but the last two into those two, high byte first.
    static void StampChecksum(std::span<uint8_t> image);
    // True when the last two bytes hold the 16-bit sum of all bytes before them, high byte first:
    // a bank read back whole, not one with a chunk lost on the way.
    static bool ChecksumHolds(std::span<const uint8_t> image);

    // The settings as read at construction (and cleared by later calls).
    bool ReadAdcSetting() const { return m_readAdc; }
    bool BlockOldSetPdToSinkFail() const { return m_blockOldSinkFail; }
    uint32_t DelayTimeAfterEraseBlock() const { return m_delayAfterEraseMs; }
    int32_t RunStatus() const { return m_runStatus; }

private:
    // The loaded file is the whole image: its last two bytes must already hold its checksum before
    // the checksum is stamped anew (kImageInvalid, said why, for a damaged file).
    Result RefuseDamagedFile() { return RefuseDamagedImage(FileData(), FileSize()); }

    // ---- hub bridge (KvPdCtrlBridge.cpp) ----
    Result ReadVersion_I2c(IspItem& item);
    Result EraseFlash_I2c(const IspItem& item);
    Result Isp_I2c(IspItem& item);
    Result Reset_I2c(const IspItem& item);
    bool SetPdToSinkProcess_I2C(int hub);
    bool EraseBank_I2c(int hub, int bank);
    // The sink-status byte judged; false stops.
    bool MayGoOnAfterSink(uint8_t status);
    // Into the ISP code from whatever runs: the sink switch when firmware runs (reading the
    // running block first when `block` is given, with `confirmBlock` until two reads agree), else
    // the ISP mode request.
    Result PrepareIsp_I2c(int hub, uint8_t* block, Result blockFailure, Result sinkFailure, Result ispFailure,
                          bool confirmBlock = false);
    bool ReadConfirmedRunningBlock(int hub, uint8_t& block);
    // Write, status, read back and compare of one bank.
    Result WriteBank_I2c(int hub, int bank, std::span<const uint8_t> image, const PdBankProgress& steps);
    Result UpdateByRunningBlock(int hub, uint8_t block, std::span<const uint8_t> image);
    // A signed image in a bank (256 bytes read after a status request); the failure code of the
    // status request otherwise.
    Result BankSigned_I2c(int hub, int bank, bool& signedImage);

    // ---- WinUSB (KvPdCtrlBillboard.cpp) ----
    Result ReadVersion_Billboard(const KvDevice& device, IspItem& item);
    Result Erase_Billboard(const KvDevice& device);
    Result Isp_Billboard(const KvDevice& device, IspItem& item);
    Result Reset_Billboard(const KvDevice& device, const IspItem& item);
    void IsSameDevice(const KvDevice& device);
    // Opens the table and takes the device's slot; kNoWinUsbHandle when either fails.
    platform::WinUsbHandle OpenHandle(const KvDevice& device, uint16_t vendor, uint16_t product);
    bool CheckD1D2Model(platform::WinUsbHandle handle);
    Result CheckAdc(platform::WinUsbHandle handle);
    Result SetPdToSinkProcess_Billboard(platform::WinUsbHandle handle, const KvDevice& device);
    // The ADC check, the reset into the ISP code (when the settings skip the sink switch and
    // `mayReset`) or the sink switch of a controller that runs firmware.
    Result LeaveFirmware(platform::WinUsbHandle handle, const KvDevice& device, bool mayReset);
    // Closes the table and waits for the function to come back in its ISP code; the new handle
    // goes to `handle`. `failure` when it does not.
    Result WaitForIspCode(const KvDevice& device, platform::WinUsbHandle& handle, Result failure);
    // The run status read; a controller running firmware is sent into its ISP code and waited for
    // (`failure` when it does not come back there).
    Result IntoIspCode(const KvDevice& device, platform::WinUsbHandle& handle, bool mayReset, Result failure);
    // The model check, progress 20, then IntoIspCode.
    Result ModelIntoIspCode(const KvDevice& device, platform::WinUsbHandle& handle, bool mayReset);
    bool UpdateBanks_Billboard(platform::WinUsbHandle handle, std::span<const uint8_t> image);
    bool UpdateSingleBlock_Billboard(platform::WinUsbHandle handle, int bank, std::span<const uint8_t> data);
    bool ReadData_Billboard(platform::WinUsbHandle handle, int bank, std::span<uint8_t> out);
    bool WriteData_Billboard(platform::WinUsbHandle handle, int bank, std::span<const uint8_t> data);
    bool EraseBank_Billboard(platform::WinUsbHandle handle, int bank);
    // Up to "MaxRetryTimes" tries of `attempt`, each failure counted and followed by the pause.
    template <typename Attempt>
    bool Retried(uint32_t& counter, Attempt attempt);
    void SetProgress(uint8_t percent);
    void RaiseWithRecord(int eventType);
    bool HasCallback() { return Record().function != nullptr; }

    void ReadSettings();

    int32_t m_runStatus = 0;
    bool m_readAdc = false;
    bool m_blockOldSinkFail = true;
    bool m_skipSetPdToSink = false;
    bool m_skipSlaveAddressCheck = false;
    uint32_t m_delayBeforeEnterIspMs = 0;
    uint32_t m_delayBeforeSinkS = 0;
    uint32_t m_delayAfterEraseMs = 0;
    UCriticalSection m_lock;
    CIspEx* m_engine;
    const KvDevice* m_lastDevice = nullptr;
    uint32_t m_readRetries = 0;
    uint32_t m_writeRetries = 0;
};

}  // namespace kvi

#pragma once
// The programmer of an MStar display scaler behind the hub. The hub forwards the scaler's vendor
// requests: writes (0x7E) and reads (0x7D) on its serial-debug and ISP interfaces, and DDC/CI
// messages (write 0x7C, read 0x7F). An update puts the scaler into serial-debug mode, stops its
// CPU where it must, releases the flash's write-protect GPIO, enters ISP mode, erases, writes and
// verifies the image through the scaler's SPI commands, and leaves both modes. Only Isp works;
// the image and running versions are not read (both report success).
//
// Settings come from section "Scaler" of the settings file, read at each update. The step texts
// go to the platform's debug-string output; the progress lines to standard output and the data
// errors to standard error.
//
// Files: MStarScalerCtrl.cpp (settings, the update, write and verify, the transfers),
// MStarScalerEntry.cpp (entering and leaving the modes, registers, GPIO, DDC/CI),
// MStarScalerFlash.cpp (the SPI flash commands).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/ResultCodes.h"
#include "programmers/IspCtrl.h"

class CIspEx;

class CMStarScalerCtrl : public kvi::IspCtrl {
public:
    // The request buffer: a request header and up to 1024 data bytes.
    static constexpr uint32_t kRequestBufferSize = 1040;
    static constexpr uint32_t kSectorSize = 4096;
    static constexpr uint32_t kPageSize = 256;
    // Chip types.
    static constexpr int kTypeNone = 0;
    static constexpr int kTypeMst9u = 51;
    static constexpr int kTypeTsumG = 7;
    // A bus choice of 1 takes the alternate request codes 0x7B (write) and 0x7A (read).
    static constexpr int kAlternateBus = 1;

    CMStarScalerCtrl();
    CMStarScalerCtrl(int hubIndex, int busChoice);
    ~CMStarScalerCtrl() override;

    kvi::Result GetBinFwVersion(const kvi::KvDevice* device, kvi::IspItem* item) override;
    kvi::Result ReadVersion(const kvi::KvDevice* device, kvi::IspItem* item) override;
    // Writes and verifies the item's image at RecoveryMode's start sector: 0 on success.
    kvi::Result Isp(const kvi::KvDevice* device, kvi::IspItem* item) override;
    // What Isp refuses before its first request: the file loaded, the settings read and the
    // image's length judged for its start sector.
    kvi::Result JudgeImageFile(const kvi::KvDevice* device, kvi::IspItem* item) override;

    // The chip type of a "MStar_Scaler" name (exact match); kTypeNone for any other.
    static int ChipTypeOf(const std::string& name);
    // The first 4 KB sector of the image for a RecoveryMode.
    static uint32_t StartSectorOf(int recoveryMode);

    // ---- steps (true on success) ----
    bool EnterIspMode(const kvi::KvDevice* device);
    bool ExitIspMode();
    bool GetFlashType();
    bool EraseSectors(uint32_t length, uint32_t startSector);
    bool WriteFlashPage(const uint8_t* data, uint32_t address);
    bool ReadFlashPage(uint8_t* out, uint32_t total, uint32_t chunk, uint32_t address);
    bool WriteEnable();
    bool WriteStatus();
    bool WaitFlashReady(int polls, uint32_t intervalMs);
    bool DisableWriteProtect();
    bool ReadRegisterAndWriteBack(uint8_t n);
    bool PauseR2CPU();
    bool SwitchI2cBusToCh0();
    bool SwitchI2cBusToCh4();
    bool SendIicBusCtrl();
    // A DDC/CI query of `code`; the 64 reply bytes into `reply`.
    bool DdcciQuery(uint8_t code, uint8_t (&reply)[64]);

    int ChipType() const { return m_chipType; }
    int RecoveryMode() const { return m_recoveryMode; }
    // 0, 1 or 2 from the DDC/CI bank marker of the last ISP entry.
    int BankState() const { return m_bankState; }

private:
    using Address = std::vector<uint8_t>;

    kvi::Result ReadSettings();
    // The item's file loaded, the settings read and CheckImage.
    kvi::Result LoadImage(const kvi::IspItem& item);
    kvi::Result CheckImage(uint32_t length, uint32_t startSector) const;
    void PatchTail(uint8_t* image, uint32_t length) const;
    bool IspAttempt(bool& retry);
    kvi::Result WriteImage(const uint8_t* image, uint32_t length, uint32_t base);
    kvi::Result VerifyImage(const uint8_t* image, uint32_t length, uint32_t base);

    // The scaler's write and read request codes on the chosen bus.
    uint8_t WriteCode() const;
    uint8_t ReadCode() const;
    // One transfer through the hub; an IN transfer's reply into `reply`.
    bool Transfer(bool in, uint8_t request, uint16_t value, const uint8_t* data, uint16_t length, uint8_t* reply);
    bool SerialDebugWrite(const std::vector<uint8_t>& bytes);
    bool SendBytesOneByOne(const std::vector<uint8_t>& bytes, const char* failText);
    bool IspWrite(const std::vector<uint8_t>& bytes);
    bool IspRead(uint8_t* out, uint16_t length);
    bool FlashCommand(const std::vector<uint8_t>& bytes, const char* sendText, const char* endText);
    bool SendTwice(bool isp, const std::vector<uint8_t>& bytes);
    bool ReadDebugRegister(const Address& address, uint8_t& value);
    bool WriteDebugRegister(const Address& address, uint8_t value);
    bool CheckDebugRegister(const Address& address, uint8_t expected, const char* failText);
    void Debug(const char* format, ...) LOG_FORMAT_CHECK(2, 3);

    CIspEx* m_engine;
    std::unique_ptr<uint8_t[]> m_request;
    int m_hubIndex = -1;
    int m_busChoice = 0;
    int m_chipType = kTypeNone;
    int m_recoveryMode = 0;
    int m_bankState = 0;
    bool m_tsum = false;
    std::vector<uint8_t> m_staging;
};

#pragma once
// The vendor requests of the hub maker's Power Delivery/Billboard function over WinUSB, each one
// control transfer on a WinUSB handle of the device table: IN requests are 0xC0 0x82, OUT requests
// 0x40 0x83; the low byte of wValue names the command, the high byte a bank, mode or index.
// Every request refuses a handle that is null or invalid before anything is sent.
#include <cstdint>
#include <span>
#include <string>

#include "platform/WinUsb.h"

namespace kvi {

constexpr uint32_t kPdFlashChunk = 4096;
constexpr uint32_t kPdBankSize = 0x10000;
constexpr uint32_t kPdFlashAlignment = 256;
constexpr uint8_t kPdRunStateRegister = 0x9E;
constexpr uint16_t kPdModelAddress = 0x00E0;

// Reset modes.
enum : uint8_t { kPdResetBank0 = 2, kPdResetBank1 = 3, kPdResetIspCode = 4 };

// Command bytes (the low byte of wValue).
enum : uint8_t {
    kPdCmdSfr = 0x01,
    kPdCmdXData = 0x02,
    kPdCmdFlash = 0x03,
    kPdCmdCodeOrErase = 0x04,  // IN: read code memory; OUT: erase a bank
    kPdCmdAdcOrReset = 0x05,   // IN: converter readings; OUT: software reset
    kPdCmdSinkStatus = 0x06,
    kPdCmdSetSink = 0x07,
    kPdCmdPdoCount = 0x10,  // OUT: request a PDO
    kPdCmdPdoInformation = 0x11,
    kPdCmdPdoVoltage = 0x12,
    kPdCmdCompareVoltage = 0x13,
};

// The one encoder and sender of the function's requests: `name` labels its log lines; `data`
// holds wLength bytes; `dump` hex-dumps what moved at the USB log flag.
bool PdFunctionTransfer(const char* name, platform::WinUsbHandle handle, bool in, uint16_t value, uint16_t index,
                        std::span<uint8_t> data, bool dump);
// The setup packet of one request.
platform::UsbSetupPacket PdFunctionSetup(bool in, uint16_t value, uint16_t index, uint16_t length);

bool ReadSpiSfr(platform::WinUsbHandle handle, uint8_t reg, uint8_t& value);
// Up to 10 tries, 500 ms after each failure.
bool ReadxData(platform::WinUsbHandle handle, uint16_t address, uint8_t& value);
// Always 4096 bytes; `address` a multiple of 256 whose chunk ends inside the bank.
bool ReadSpiFlash(platform::WinUsbHandle handle, uint8_t bank, uint32_t address,
                  std::span<uint8_t, kPdFlashChunk> buffer);
bool ReadCode(platform::WinUsbHandle handle, uint16_t address, std::span<uint8_t> buffer);
bool ReadAdc(platform::WinUsbHandle handle, std::span<uint8_t, 6> readings);
bool GetPDtoSinkStatus_WinUSB(platform::WinUsbHandle handle, uint8_t& status);
bool GetPdoNumber(platform::WinUsbHandle handle, uint8_t& count);
bool ReadAllPdoInformation(platform::WinUsbHandle handle, std::span<uint8_t> pdos);
bool ReadCurrentPdoVoltage(platform::WinUsbHandle handle, std::span<uint8_t, 2> voltage);
bool CompareVoltageResult(platform::WinUsbHandle handle, uint8_t& result);
bool WriteSpiSfr(platform::WinUsbHandle handle, uint8_t reg, uint8_t value);
bool WritexData(platform::WinUsbHandle handle, uint16_t address, std::span<uint8_t> data);
// 1 to 4096 bytes at `address` (a multiple of 256); a write that would run past the bank is
// refused.
bool WriteSpiFlash(platform::WinUsbHandle handle, uint8_t bank, uint32_t address, std::span<uint8_t> data);
bool EraseSpiFlash(platform::WinUsbHandle handle, uint8_t bank);
bool SoftwareReset(platform::WinUsbHandle handle, uint8_t mode);
bool SetPDtoSink_WinUSB(platform::WinUsbHandle handle);
bool RequestPdo(platform::WinUsbHandle handle, uint8_t index);

// 0 the ISP code runs, 1 the firmware of bank 0, 2 that of bank 1, -1 another state or no answer
// (three tries of the run-state register, 500 ms after each failure).
int CheckPdStatus(platform::WinUsbHandle handle);
// The running code's version: in the ISP code its signature text; in firmware the version text
// and the two version bytes (high first). Outputs stay as they were when a read fails or a
// signature does not match.
void GetCurrentFwVersion(platform::WinUsbHandle handle, std::string& text, uint8_t (&version)[2]);

}  // namespace kvi

/*
 * Wraps the vendor control requests of the Power Delivery function. Every command goes through
 * PdFunctionTransfer, which builds a setup packet with PdFunctionSetup, sends it through WinUSB
 * and, for reads, requires the full length. Each wrapper only chooses the direction, a command
 * code in the value's low byte with an optional parameter in its high byte, the index and the
 * buffer. Flash accesses are range-checked first, and xdata and run-state reads are retried with
 * pauses. GetCurrentFwVersion combines the run state with signature and version reads of code
 * memory.
 */
#include "usb/WinUsbPdCommands.h"

#include <array>
#include <string_view>

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Host.h"

namespace kvi {
namespace {

constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kRequestIn = 0x82;
constexpr uint8_t kRequestOut = 0x83;
// A handle equal to -1 is refused the same way as kNoWinUsbHandle.
constexpr platform::WinUsbHandle kInvalidHandleValue = -1;
// The attempt counts for ReadxData and CheckPdStatus. Every failed attempt, the last one included,
// is followed by a kRetryPauseMs pause.
constexpr int kXDataTries = 10;
constexpr int kRunStateTries = 3;
constexpr uint32_t kRetryPauseMs = 500;

// The code-memory addresses and 16-byte patterns read by GetCurrentFwVersion; an 'x' in a pattern
// matches any byte.
constexpr uint16_t kIspSignatureAt = 0x3FF0;
constexpr uint16_t kFirmwareSignatureAt = 0x00F0;
constexpr uint16_t kVersionTextAt = 0x7FE0;
constexpr uint16_t kVersionAt = 0x7FD0;
constexpr std::string_view kIspSignature = "R-0xx-20xxxxxx-x";
constexpr std::string_view kFirmwareSignature = "xxxxxxxxxxSPIxxx";

// Example: Command(kPdCmdFlash, 2) puts kPdCmdFlash in the low byte and 2 in the high byte of the
// setup value.
uint16_t Command(uint8_t command, uint8_t high = 0) { return static_cast<uint16_t>(high << 8 | command); }

bool One(const char* name, platform::WinUsbHandle handle, bool in, uint16_t value, uint16_t index, uint8_t& byte,
         bool dump) {
    return PdFunctionTransfer(name, handle, in, value, index, std::span<uint8_t>(&byte, 1), dump);
}

// A flash chunk of `length` bytes at `address`: aligned and inside the bank.
bool FlashChunkFits(const char* name, uint32_t address, std::size_t length) {
    // All conditions must hold: an aligned start, a nonzero length of at most one chunk, and an
    // end at or before the bank size.
    if (address % kPdFlashAlignment == 0 && length > 0 && length <= kPdFlashChunk && address + length <= kPdBankSize)
        return true;
    Log(kLogError, "%s() address 0x%X length %u outside the bank.\n", name, address, static_cast<unsigned>(length));
    return false;
}

// Compares `bytes` with `pattern` ('x' matches any byte); logs the first difference.
bool Matches(const uint8_t* bytes, std::string_view pattern) {
    // `bytes` must hold at least pattern.size() bytes. Both patterns here are 16 characters,
    // matching the 16-byte signature buffer.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'x' || bytes[i] == static_cast<uint8_t>(pattern[i])) continue;
        Log(kLogError, "data[%d]:%02x incorrect!, should be %02x\n", static_cast<int>(i), bytes[i],
            static_cast<uint8_t>(pattern[i]));
        return false;
    }
    return true;
}

std::string TextOf(std::span<const uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    // Cuts the text at the first zero byte; if there is none, the whole span becomes text.
    return text.substr(0, text.find('\0'));
}

}  // namespace

platform::UsbSetupPacket PdFunctionSetup(bool in, uint16_t value, uint16_t index, uint16_t length) {
    platform::UsbSetupPacket setup;
    // The direction selects both fields: kVendorIn with kRequestIn for reads, and kVendorOut with
    // kRequestOut for writes.
    setup.requestType = in ? kVendorIn : kVendorOut;
    setup.request = in ? kRequestIn : kRequestOut;
    setup.value = value;
    setup.index = index;
    setup.length = length;
    return setup;
}

bool PdFunctionTransfer(const char* name, platform::WinUsbHandle handle, bool in, uint16_t value, uint16_t index,
                        std::span<uint8_t> data, bool dump) {
    if (handle == platform::kNoWinUsbHandle || handle == kInvalidHandleValue) {
        Log(kLogError, "%s() handle == INVALID_HANDLE_VALUE.\n", name);
        return false;
    }
    // The setup length field is 16 bits wide, so larger buffers are refused before anything is
    // sent.
    if (data.size() > 0xFFFF) return false;
    uint32_t transferred = 0;
    platform::IWinUsb& winUsb = platform::WinUsb();
    if (!winUsb.ControlTransfer(handle, PdFunctionSetup(in, value, index, static_cast<uint16_t>(data.size())), data,
                                transferred)) {
        Log(kLogError, "%s() fail. getLastError()=%d\n", name, static_cast<int>(winUsb.LastError()));
        return false;
    }
    if (dump) LogHexDump(kLogUsb, data.data(), transferred);
    // A reply shorter than asked leaves the rest of the buffer as it was: it is no answer.
    if (in && transferred < data.size()) {
        Log(kLogError, "%s() fail. transferred=%u\n", name, static_cast<unsigned>(transferred));
        return false;
    }
    return true;
}

bool ReadSpiSfr(platform::WinUsbHandle handle, uint8_t reg, uint8_t& value) {
    return One("kvi::ReadSpiSfr", handle, true, Command(kPdCmdSfr), reg, value, false);
}

bool ReadxData(platform::WinUsbHandle handle, uint16_t address, uint8_t& value) {
    // Up to 10 attempts with a 500 ms pause after each failure, so a device that never answers
    // costs about 5 seconds.
    for (int attempt = 0; attempt < kXDataTries; ++attempt) {
        if (One("kvi::ReadxData", handle, true, Command(kPdCmdXData), address, value, true)) return true;
        platform::Clock().Sleep(kRetryPauseMs);
    }
    return false;
}

bool ReadSpiFlash(platform::WinUsbHandle handle, uint8_t bank, uint32_t address,
                  std::span<uint8_t, kPdFlashChunk> buffer) {
    if (!FlashChunkFits("kvi::ReadSpiFlash", address, buffer.size())) return false;
    // The bank goes in the value's high byte, and the address, cast to 16 bits, goes in the index.
    return PdFunctionTransfer("kvi::ReadSpiFlash", handle, true, Command(kPdCmdFlash, bank),
                              static_cast<uint16_t>(address), buffer, true);
}

bool ReadCode(platform::WinUsbHandle handle, uint16_t address, std::span<uint8_t> buffer) {
    // Reads buffer.size() bytes of code memory starting at `address`, with no bank or alignment
    // check.
    return PdFunctionTransfer("kvi::ReadCode", handle, true, Command(kPdCmdCodeOrErase), address, buffer, true);
}

bool ReadAdc(platform::WinUsbHandle handle, std::span<uint8_t, 6> readings) {
    return PdFunctionTransfer("kvi::ReadAdc", handle, true, Command(kPdCmdAdcOrReset), 0, readings, false);
}

bool GetPDtoSinkStatus_WinUSB(platform::WinUsbHandle handle, uint8_t& status) {
    return One("kvi::GetPDtoSinkStatus_WinUSB", handle, true, Command(kPdCmdSinkStatus), 0, status, false);
}

bool GetPdoNumber(platform::WinUsbHandle handle, uint8_t& count) {
    return One("kvi::GetPdoNumber", handle, true, Command(kPdCmdPdoCount), 0, count, false);
}

bool ReadAllPdoInformation(platform::WinUsbHandle handle, std::span<uint8_t> pdos) {
    if (pdos.size() > 0xFF) return false;
    return PdFunctionTransfer("kvi::ReadAllPdoInformation", handle, true, Command(kPdCmdPdoInformation), 0, pdos,
                              false);
}

bool ReadCurrentPdoVoltage(platform::WinUsbHandle handle, std::span<uint8_t, 2> voltage) {
    return PdFunctionTransfer("kvi::ReadCurrentPdoVoltage", handle, true, Command(kPdCmdPdoVoltage), 0, voltage,
                              false);
}

bool CompareVoltageResult(platform::WinUsbHandle handle, uint8_t& result) {
    return One("kvi::CompareVoltageResult", handle, true, Command(kPdCmdCompareVoltage), 0, result, false);
}

bool WriteSpiSfr(platform::WinUsbHandle handle, uint8_t reg, uint8_t value) {
    return One("kvi::WriteSpiSfr", handle, false, Command(kPdCmdSfr), reg, value, true);
}

bool WritexData(platform::WinUsbHandle handle, uint16_t address, std::span<uint8_t> data) {
    return PdFunctionTransfer("kvi::WritexData", handle, false, Command(kPdCmdXData), address, data, true);
}

bool WriteSpiFlash(platform::WinUsbHandle handle, uint8_t bank, uint32_t address, std::span<uint8_t> data) {
    if (!FlashChunkFits("kvi::WriteSpiFlash", address, data.size())) return false;
    return PdFunctionTransfer("kvi::WriteSpiFlash", handle, false, Command(kPdCmdFlash, bank),
                              static_cast<uint16_t>(address), data, true);
}

bool EraseSpiFlash(platform::WinUsbHandle handle, uint8_t bank) {
    // The empty span makes a zero-length request with no data stage; the bank rides in the value's
    // high byte.
    return PdFunctionTransfer("kvi::EraseSpiFlash", handle, false, Command(kPdCmdCodeOrErase, bank), 0, {}, false);
}

bool SoftwareReset(platform::WinUsbHandle handle, uint8_t mode) {
    return PdFunctionTransfer("kvi::SoftwareReset", handle, false, Command(kPdCmdAdcOrReset, mode), 0, {}, false);
}

bool SetPDtoSink_WinUSB(platform::WinUsbHandle handle) {
    return PdFunctionTransfer("kvi::SetPDtoSink_WinUSB", handle, false, Command(kPdCmdSetSink), 0, {}, false);
}

bool RequestPdo(platform::WinUsbHandle handle, uint8_t index) {
    // Uses the same command code as GetPdoNumber, but as an out request with the PDO index in the
    // value's high byte.
    return PdFunctionTransfer("kvi::RequestPdo", handle, false, Command(kPdCmdPdoCount, index), 0, {}, false);
}

int CheckPdStatus(platform::WinUsbHandle handle) {
    uint8_t state = 0;
    int attempt = 0;
    // Up to three reads of the run-state register, with a pause after each failed read.
    for (; attempt < kRunStateTries; ++attempt) {
        if (ReadSpiSfr(handle, kPdRunStateRegister, state)) break;
        platform::Clock().Sleep(kRetryPauseMs);
    }
    if (attempt == kRunStateTries) {
        Log(kLogError, "%s() CheckPdStatus ReadSpiSfr fail.", "kvi::CheckPdStatus");
        return -1;
    }
    // States 0, 2 and 3 map to 0, 1 and 2. Any other state, like a failed read, gives -1.
    switch (state) {
        case 0: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return -1;
    }
}

// A run state of 0 reads only the signature at kIspSignatureAt and, if it matches, stores it as
// text without touching `version`. Any other result, including -1, reads the firmware signature,
// then the 32-byte version text and the two version bytes. Each failure returns early, leaving
// whatever `text` and `version` already held.
void GetCurrentFwVersion(platform::WinUsbHandle handle, std::string& text, uint8_t (&version)[2]) {
    constexpr const char* kName = "kvi::GetCurrentFwVersion";
    std::array<uint8_t, 16> signature{};
    if (CheckPdStatus(handle) == 0) {
        if (!ReadCode(handle, kIspSignatureAt, signature)) {
            Log(kLogError, "%s() ReadCode fail.", kName);
            return;
        }
        if (Matches(signature.data(), kIspSignature)) text = TextOf(signature);
        return;
    }
    if (!ReadCode(handle, kFirmwareSignatureAt, signature)) {
        Log(kLogError, "%s() ReadSpiFlash fail.", kName);
        return;
    }
    std::array<uint8_t, 32> versionText{};
    std::array<uint8_t, 2> versionBytes{};
    // A signature mismatch stops before the version text is read, so `text` keeps its earlier
    // value.
    if (!Matches(signature.data(), kFirmwareSignature) || !ReadCode(handle, kVersionTextAt, versionText)) return;
    text = TextOf(versionText);
    // `text` is already set if this read fails, so the call can end with new text and the old
    // version bytes.
    if (!ReadCode(handle, kVersionAt, versionBytes)) return;
    version[0] = versionBytes[0];
    version[1] = versionBytes[1];
}

}  // namespace kvi

// The Realtek scaler programmer as an I2C command console: each command runs one ISP step, or
// sends a raw register transfer.
#include <cstring>

#include "engine/IspEx.h"
#include "engine/KvFilterProtocol.h"
#include "programmers/i2c/I2cCommandTables.h"
#include "programmers/realtek/RealtekScalerCtrl.h"

namespace kvi {
namespace {

// Step codes (a command's bRequest).
enum : uint8_t {
    kStepEnterIsp = 0x00,
    kStepDefaults = 0x01,
    kStepFlashId = 0x02,
    kStepHardwareWp = 0x03,
    kStepSoftwareWp = 0x04,
    kStepBlockErase = 0x05,
    kStepSectorErase = 0x06,
    kStepCrc = 0x07,
    kStepReset = 0x08,
    kStepReadFlash = 0x0A,
    kStepVersion = 0x0B,
    // These two codes also serve as the engine's request codes, so raw transfers reuse the
    // register read and write values.
    kRawRead = 0xAA,
    kRawWrite = 0xAB,
};

constexpr uint8_t kSlaveAddress = RealtekScalerCtrl::kIspDevice;
constexpr uint8_t kFieldMask = 4;
// The CRC step's data holds two little-endian 32-bit words: the end address at offset 0 and the
// start address at offset 4.
constexpr uint16_t kCrcArguments = 8;

}  // namespace

Result RealtekScalerCtrl::GetI2cConfig(const KvDevice*, I2cConfig& out) {
    // The config is rebuilt from a default each call, so no field of an earlier one survives; the
    // stored copy is also what the caller receives.
    m_i2cConfig = I2cConfig{};
    m_i2cConfig.kind = static_cast<uint32_t>(I2cConsoleKind::RealtekScaler);
    m_i2cConfig.fieldMask = kFieldMask;
    m_i2cConfig.slaveAddress = kSlaveAddress;
    out = m_i2cConfig;
    return kOk;
}

Result RealtekScalerCtrl::ListCommands(const KvDevice*, std::vector<I2cCommand>& list) {
    AppendCommands(RealtekI2cSteps(), list);
    return kOk;
}

Result RealtekScalerCtrl::ReadVersionBytes(uint8_t* out, uint16_t capacity) {
    if (out == nullptr) return kScalerBadArgument;
    // A null buffer is a bad argument, but a buffer shorter than the configured version length
    // fails with kFail before the flash is read.
    if (capacity < m_layout.FwVersionLength) return kFail;
    return ReadFlashData(m_layout.FwUserCodeAddress + m_layout.FwVersionAddress, out, m_layout.FwVersionLength);
}

Result RealtekScalerCtrl::SendCmd(const KvDevice*, I2cTransfer& transfer) {
    const I2cSetup& setup = transfer.setup;
    // The index's high byte is the block (bank) for both erases; its low byte is the sector within
    // that block for the sector erase.
    const uint8_t high = static_cast<uint8_t>(setup.index >> 8);
    const uint8_t low = static_cast<uint8_t>(setup.index);
    switch (setup.request) {
        case kStepEnterIsp: return EnterIspMode();
        case kStepDefaults: return SetDefaultValue();
        case kStepHardwareWp: return DisableFlashHardwareWriteProtection();
        case kStepBlockErase: return EraseFlashBlock(high);
        case kStepSectorErase: return EraseFlashSector(high, low);
        case kStepReset: return ResetMcu();
        case kStepFlashId:
        // Switching software protection needs the part's JEDEC ID, so both steps read it; only the
        // ID step returns data and needs a buffer of at least three bytes.
        case kStepSoftwareWp: {
            FlashId id{};
            if (setup.request == kStepFlashId && (transfer.data == nullptr || transfer.capacity < id.size()))
                return kFail;
            Result r = AcquireFlashId(id);
            if (Failed(r)) return r;
            if (setup.request == kStepSoftwareWp) return SwitchFlashSoftwareWriteProtection(id, false);
            std::memcpy(transfer.data, id.data(), id.size());
            transfer.returned = static_cast<uint16_t>(id.size());
            return kOk;
        }
        case kStepCrc: {
            if (transfer.data == nullptr || transfer.capacity < kCrcArguments) return kFail;
            uint8_t crc = 0;
            const Result r = ReadHwCrc(kvflt::LoadLe32(transfer.data + 4), kvflt::LoadLe32(transfer.data), crc);
            if (Failed(r)) return r;
            // The one-byte CRC overwrites the first argument byte, and only that byte is reported
            // as returned.
            transfer.data[0] = crc;
            transfer.returned = 1;
            return kOk;
        }
        case kStepReadFlash:
            if (transfer.data == nullptr) return kScalerBadArgument;
            if (transfer.capacity < setup.length) return kFail;
            // The flash address joins wValue as the high 16 bits with wIndex as the low 16, e.g.
            // value 0x0001 and index 0x2000 read from 0x12000, for setup.length bytes.
            return ReadFlashData(static_cast<uint32_t>(setup.value) << 16 | setup.index, transfer.data, setup.length);
        case kStepVersion: return ReadVersionBytes(transfer.data, transfer.capacity);
        case kRawRead:
        case kRawWrite:
            // The transfer's data stage must fit the caller's buffer.
            if (m_engine == nullptr || (setup.length != 0 && (transfer.data == nullptr || transfer.capacity < setup.length)))
                return kFail;
            // Raw transfers pass request type, request, value and index to the engine unchanged,
            // so the caller addresses the I2C device and register itself.
            return m_engine->VendorRequest(setup.requestType, setup.request, setup.value, setup.index, transfer.data,
                                           setup.length);
        // Any other code, such as 0x09, fails.
        default: return kFail;
    }
}

}  // namespace kvi

// The hub programmer as the hub's raw I2C console: the I2C master's slave address and speed, kept
// in two hub registers whose place depends on the chip series, and any vendor request sent as is.
#include <iterator>
#include <optional>

#include "programmers/hub/HubVendorCommand.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/i2c/I2cCommandTables.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

// The vendor-string character that says the hub has an I2C master.
constexpr int kI2cMasterFeature = 13;
// The field mask that GetI2cConfig hands out and SetI2cConfig then honours; besides the four field
// bits below (0x01, 0x02, 0x10, 0x20) it also sets 0x04 and 0x08, which nothing here tests.
constexpr uint8_t kHubFieldMask = 0x3F;
constexpr uint8_t kFieldSlaveAddress = 0x01;
constexpr uint8_t kFieldSpeed = 0x02;
constexpr uint8_t kFieldOption1 = 0x10;
constexpr uint8_t kFieldOption2 = 0x20;
// A speed index names the entry at the same position in both tables: index 1 is "400K Hz", and on
// series 5 it is written to the register as 0x3C.
constexpr const char* const kSpeedNames[] = {"100K Hz", "400K Hz", "1M Hz"};
constexpr uint8_t kSeries5SpeedValues[] = {0xF0, 0x3C, 0x18};
// On this series the speed register holds the index itself; on the other series with registers
// (5), it holds the value from kSeries5SpeedValues.
constexpr int32_t kSeriesDirectSpeed = 3;

struct MasterRegisters {
    uint16_t slaveAddress;
    uint16_t speed;
};

// Register addresses exist only for series 3 and 5; any other series gets nullopt, which
// MasterRegistersFor turns into kNoController.
std::optional<MasterRegisters> MasterRegistersOf(int32_t series) {
    if (series == 3) return MasterRegisters{0x0700, 0x072C};
    if (series == 5) return MasterRegisters{0x0D00, 0x0D30};
    return std::nullopt;
}

// The hub has an I2C master when the vendor string's character at kI2cMasterFeature is nonzero; a
// null device or a null vendor string counts as no master.
bool HasI2cMaster(const KvDevice* device) {
    const char* vendor = device != nullptr ? device->VendorString() : nullptr;
    return vendor != nullptr && vendor[kI2cMasterFeature] != 0;
}

// The registers of the device's I2C master: kNotSupported without one, kNoController for a series
// that keeps its settings elsewhere.
Result MasterRegistersFor(const KvDevice* device, MasterRegisters& out) {
    if (!HasI2cMaster(device)) return kNotSupported;
    const std::optional<MasterRegisters> registers = MasterRegistersOf(device->Profile().Series);
    if (!registers) return kNoController;
    out = *registers;
    return kOk;
}

// Reads or writes one register of the I2C master; failures are logged under `function`.
Result ReadMasterRegister(uint16_t reg, uint8_t* value, const char* function) {
    // A null output pointer is logged and returned as kFail before any request is sent.
    if (value == nullptr) return LogStepFailure(function, __LINE__, kFail);
    const Result r = HubVendorCommand().ReadRegister(reg, value);
    return r == kOk ? kOk : LogStepFailure(function, __LINE__, r);
}

Result WriteMasterRegister(uint16_t reg, uint8_t value, const char* function) {
    const Result r = HubVendorCommand().WriteRegister(reg, &value);
    return r == kOk ? kOk : LogStepFailure(function, __LINE__, r);
}

}  // namespace

// An index past the table falls back to entry 0: index 7 writes 0xF0, the 100K Hz value.
uint8_t KvHubCtrl::SpeedRegisterValue(uint8_t speedIndex) {
    return speedIndex < std::size(kSeries5SpeedValues) ? kSeries5SpeedValues[speedIndex] : kSeries5SpeedValues[0];
}

// A register value not in the table reads back as index 0, the 100K Hz speed; 0x18 reads as 2.
uint8_t KvHubCtrl::SpeedIndexOf(uint8_t registerValue) {
    for (uint8_t i = 0; i < std::size(kSeries5SpeedValues); ++i) {
        if (kSeries5SpeedValues[i] == registerValue) return i;
    }
    return 0;
}

Result KvHubCtrl::ReadSlaveAddress(const KvDevice* device, uint8_t* address) {
    MasterRegisters registers{};
    const Result r = MasterRegistersFor(device, registers);
    if (r != kOk) return r;
    return ReadMasterRegister(registers.slaveAddress, address, "kvi::KvHubCtrl::ReadSlaveAddress");
}

Result KvHubCtrl::WriteSlaveAddress(const KvDevice* device, const uint8_t* address) {
    MasterRegisters registers{};
    const Result r = MasterRegistersFor(device, registers);
    if (r != kOk) return r;
    // The null check comes after the register lookup, so a device without an I2C master returns
    // kNotSupported even when the address is null.
    if (address == nullptr) return LogStepFailure("kvi::KvHubCtrl::WriteSlaveAddress", __LINE__, kFail);
    return WriteMasterRegister(registers.slaveAddress, *address, "kvi::KvHubCtrl::WriteSlaveAddress");
}

Result KvHubCtrl::ReadBaudRate(const KvDevice* device, uint8_t* speedIndex) {
    MasterRegisters registers{};
    Result r = MasterRegistersFor(device, registers);
    if (r != kOk) return r;
    r = ReadMasterRegister(registers.speed, speedIndex, "kvi::KvHubCtrl::ReadBaudRate");
    if (r != kOk) return r;
    // Series 3 keeps the raw register byte as the index; the other series map it back through the
    // table.
    if (device->Profile().Series != kSeriesDirectSpeed) *speedIndex = SpeedIndexOf(*speedIndex);
    return kOk;
}

Result KvHubCtrl::WriteBaudRate(const KvDevice* device, const uint8_t* speedIndex) {
    MasterRegisters registers{};
    const Result r = MasterRegistersFor(device, registers);
    if (r != kOk) return r;
    if (speedIndex == nullptr) return LogStepFailure("kvi::KvHubCtrl::WriteBaudRate", __LINE__, kFail);
    // Index 1 writes 1 on series 3 and 0x3C on series 5.
    const uint8_t value =
        device->Profile().Series == kSeriesDirectSpeed ? *speedIndex : SpeedRegisterValue(*speedIndex);
    return WriteMasterRegister(registers.speed, value, "kvi::KvHubCtrl::WriteBaudRate");
}

// Both registers are read before anything is stored, so a failed read leaves m_i2cConfig as it
// was. option1 and option2 are fixed values and are not read from the hub.
Result KvHubCtrl::GetI2cConfig(const KvDevice* device, I2cConfig& out) {
    if (!HasI2cMaster(device)) return kNotSupported;
    uint8_t address = 0;
    uint8_t speed = 0;
    Result r = ReadSlaveAddress(device, &address);
    if (r != kOk) return r;
    r = ReadBaudRate(device, &speed);
    if (r != kOk) return r;
    I2cConfig config;
    config.kind = static_cast<uint32_t>(I2cConsoleKind::Hub);
    config.fieldMask = kHubFieldMask;
    config.speedNameCount = static_cast<uint8_t>(std::size(kSpeedNames));
    config.speedNames = kSpeedNames;
    config.slaveAddress = address;
    config.speedIndex = speed;
    config.option1 = 0;
    config.option2 = 1;
    m_i2cConfig = config;
    out = config;
    return kOk;
}

// This compares against and updates the copy that GetI2cConfig cached, so the caller must run
// GetI2cConfig first. Only fields whose bit is in the cached mask are applied.
Result KvHubCtrl::SetI2cConfig(const KvDevice* device, const I2cConfig& config) {
    if (!HasI2cMaster(device)) return kNotSupported;
    const uint8_t allowed = m_i2cConfig.fieldMask;
    // A register is written only when the value differs from the cache. If the speed write then
    // fails, the new address has already been written and cached.
    if ((allowed & kFieldSlaveAddress) && config.slaveAddress != m_i2cConfig.slaveAddress) {
        const Result r = WriteSlaveAddress(device, &config.slaveAddress);
        if (r != kOk) return r;
        m_i2cConfig.slaveAddress = config.slaveAddress;
    }
    if ((allowed & kFieldSpeed) && config.speedIndex != m_i2cConfig.speedIndex) {
        const Result r = WriteBaudRate(device, &config.speedIndex);
        if (r != kOk) return r;
        m_i2cConfig.speedIndex = config.speedIndex;
    }
    // The options change only the cached copy; no hub register is written for them.
    if (allowed & kFieldOption1) m_i2cConfig.option1 = config.option1;
    if (allowed & kFieldOption2) m_i2cConfig.option2 = config.option2;
    return kOk;
}

Result KvHubCtrl::ListCommands(const KvDevice* device, std::vector<I2cCommand>& list) {
    if (!HasI2cMaster(device)) return kNotSupported;
    AppendCommands(HubI2cCommands(), list);
    return kOk;
}

Result KvHubCtrl::SendCmd(const KvDevice* device, I2cTransfer& transfer) {
    if (!HasI2cMaster(device)) return kNotSupported;
    const I2cSetup& s = transfer.setup;
    // The request's data stage lies in the caller's buffer: it must hold all of it.
    if (s.length != 0 && (transfer.data == nullptr || transfer.capacity < s.length)) return kFail;
    // The setup fields are passed to the hub unchanged, and the vendor request's result is
    // returned as it is.
    return HubVendorCommand().VendorRequest(s.requestType, s.request, s.value, s.index, transfer.data, s.length);
}

}  // namespace kvi

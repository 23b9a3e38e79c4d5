// The Realtek scaler programmer: register transfers through the hub and the steps of the scaler's
// ISP interface (device 0x94), whose engine runs flash instructions, programs from a FIFO and
// computes a CRC over a flash range.
#include <algorithm>
#include <initializer_list>

#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/ProgrammerLog.h"
#include "programmers/realtek/RealtekScalerCtrl.h"

namespace kvi {
namespace {

// USB vendor request types: 0x40 sends host-to-device, 0xC0 reads device-to-host; both go with the
// 0xAB/0xAA request codes below.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kReadRegisterRequest = 0xAA;
constexpr uint8_t kWriteRegisterRequest = 0xAB;
// WriteRegister and ReadRegister refuse any transfer longer than this with kFail before touching
// the engine.
constexpr uint32_t kMaxTransfer = 256;
// WaitStatus reads at most 50 times and sleeps 300 ms after each read that does not match, so a
// stuck bit gives up after about 15 s of sleeping.
constexpr int kStatusPolls = 50;
constexpr uint32_t kStatusPollMs = 300;
constexpr uint32_t kErrorEcho = kLogError | kLogEcho;

// Registers of the ISP interface.
constexpr uint8_t kInstructionControl = 0x60;  // bit 0: running
// The opcode goes here before the control write that sets the busy bit; ReadFlashInstruction,
// WriteFlashInstruction and EraseAt all write control, opcode, control in that order.
constexpr uint8_t kInstructionOpcode = 0x61;
// SetAddress fills these three from one 32-bit value; the top byte is dropped.
constexpr uint8_t kAddressHigh = 0x64;         // 0x64, 0x65, 0x66: address high, middle, low
constexpr uint8_t kInstructionResult = 0x67;   // 0x67 on: the instruction's reply bytes
constexpr uint8_t kReadMode = 0x6A;
constexpr uint8_t kProgramMode = 0x6D;
constexpr uint8_t kIspControl = 0x6F;
constexpr uint8_t kDataPort = 0x70;
constexpr uint8_t kProgramLength = 0x71;
// Inclusive end address of the CRC range, written with SetAddress like the start address at 0x64.
constexpr uint8_t kCrcEndHigh = 0x72;          // 0x72, 0x73, 0x74
constexpr uint8_t kCrcResult = 0x75;
constexpr uint8_t kMcuControl = 0xEE;
constexpr uint8_t kIndirectAddress = 0xF4;
constexpr uint8_t kIndirectData = 0xF5;

// Bits and values of those registers.
constexpr uint8_t kInstructionBusy = 0x01;
// The low bit of all three instruction values is clear, so "+1" is the same as OR with
// kInstructionBusy: 0x46 becomes 0x47, 0x68 becomes 0x69, 0xB8 becomes 0xB9.
constexpr uint8_t kReadInstruction = 0x46;     // +1 starts it
constexpr uint8_t kWriteInstruction = 0x68;    // +1 starts it
constexpr uint8_t kAddressInstruction = 0xB8;  // +1 starts it
constexpr uint8_t kIspEnable = 0x80;
constexpr uint8_t kCrcRunning = 0x04;
constexpr uint8_t kFifoReady = 0x10;
constexpr uint8_t kProgramRunning = 0x20;
constexpr uint8_t kStartProgram = 0xA0;
// Written to kProgramMode by WriteFlashData before the length and address.
constexpr uint8_t kProgramFromFifo = 2;
// Written to kReadMode by ReadFlashData after the address is set.
constexpr uint8_t kReadFromAddress = 3;
constexpr uint8_t kMcuRestart = 0x02;
constexpr uint8_t kIndirectSelect = 0x9F;
// A write-protection GPIO or pin set to this value is left untouched by
// DisableFlashHardwareWriteProtection.
constexpr uint16_t kUnsetAddress = 0xFFFF;
// Pins from 0xFF00 up are plain ISP registers named by their low byte, so 0xFF23 means register
// 0x23; lower values go through the indirect 0xF4/0xF5 pair.
constexpr uint16_t kDirectPinFrom = 0xFF00;

// Flash opcodes.
constexpr uint8_t kReadId = 0x9F;
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kBlockErase = 0xD8;
constexpr uint8_t kSectorErase = 0x20;
// EraseFlashSector rejects sector numbers from 16 up, so a sector never reaches into the next
// bank.
constexpr uint8_t kSectorsPerBlock = 16;

// The CRC of an erased 64 KB block and of an erased 4 KB sector.
constexpr uint8_t kErasedBlockCrc = 0xDE;
// CheckErased compares the hardware CRC against these after each erase; any other value gives
// kScalerCrcMismatch.
constexpr uint8_t kErasedSectorCrc = 0x09;

// One byte written to one register of the ISP device.
struct RegisterValue {
    uint8_t reg;
    uint8_t value;
};

// SetDefaultValue writes these in order. Every 0xF5 (indirect data) write applies to what the 0xF4
// (indirect address) write just before it selected, so reordering the entries changes what gets
// written.
constexpr RegisterValue kDefaultValues[] = {
    {0xF4, 0x9F}, {0xF5, 0x06}, {0xF4, 0xA0}, {0xF5, 0x74}, {0x1B, 0x02}, {0x1C, 0x30}, {0x1D, 0x1C},
    {0x1E, 0x02}, {0x1F, 0x00}, {0x20, 0x1C}, {0x2C, 0x02}, {0x2D, 0x00}, {0x2E, 0x1C}, {0x62, 0x06},
    {0x63, 0x50}, {0x6A, 0x03}, {0x6B, 0x0B}, {0x6C, 0x00}, {0xED, 0x84}, {0xEE, 0x04}, {0xE9, 0x81},
};

// Extracts one byte by shifting and truncating: for 0x123456, shifts 16, 8 and 0 give 0x12, 0x34
// and 0x56.
uint8_t Byte(uint32_t value, int shift) { return static_cast<uint8_t>(value >> shift); }

void Trace(const char* name) { Log(kLogTrace, "%s\n", name); }

}  // namespace

// ---- register transfers ----

Result RealtekScalerCtrl::WriteRegister(uint8_t device, uint8_t reg, const uint8_t* data, uint16_t length) {
    // The 16-bit request value carries the register in its high byte and the device in its low
    // byte: register 0x6F on device D becomes 0x6F00 | D. A missing engine or request buffer fails
    // here.
    if (m_engine == nullptr || m_engine->RequestBuffer() == nullptr || length > kMaxTransfer) return kFail;
    // An OUT request only reads its data.
    return m_engine->VendorRequest(kVendorOut, kWriteRegisterRequest, static_cast<uint16_t>(reg << 8 | device), 0,
                                   const_cast<uint8_t*>(data), length);
}

// Same packing and limits as WriteRegister, with the IN request type; `out` must hold `length`
// bytes.
Result RealtekScalerCtrl::ReadRegister(uint8_t device, uint8_t reg, uint8_t* out, uint16_t length) {
    if (m_engine == nullptr || m_engine->RequestBuffer() == nullptr || length > kMaxTransfer) return kFail;
    return m_engine->VendorRequest(kVendorIn, kReadRegisterRequest, static_cast<uint16_t>(reg << 8 | device), 0, out,
                                   length);
}

namespace {

// Writes each register of the ISP interface in turn; the first failure is logged for `name`.
Result WriteSequence(RealtekScalerCtrl& ctrl, const char* name, std::initializer_list<RegisterValue> writes) {
    // Stops at the first failed write. Registers written before it keep their new values.
    for (const RegisterValue& w : writes) {
        const Result r = ctrl.WriteRegister(RealtekScalerCtrl::kIspDevice, w.reg, w.value);
        if (Failed(r)) return LogStepFailure(name, __LINE__, r);
    }
    return kOk;
}

}  // namespace

// Writes high, middle and low byte to first, first+1 and first+2. It serves both the 0x64 start
// address and the 0x72 CRC end address.
Result RealtekScalerCtrl::SetAddress(uint8_t first, uint32_t address) {
    return WriteSequence(*this, "kvi::RealtekScalerCtrl::SetAddress",
                         {{first, Byte(address, 16)},
                          {static_cast<uint8_t>(first + 1), Byte(address, 8)},
                          {static_cast<uint8_t>(first + 2), Byte(address, 0)}});
}

// ---- ISP steps ----

Result RealtekScalerCtrl::WaitStatus(uint8_t reg, uint8_t mask, bool set) {
    // Ends as soon as the masked bits match `set`. A failed read ends the wait at once with that
    // code. After 50 reads without a match it returns kScalerStatusTimeout.
    for (int poll = 0; poll < kStatusPolls; ++poll) {
        uint8_t value = 0;
        const Result r = ReadRegister(kIspDevice, reg, &value, 1);
        if (Failed(r)) return LogStepFailure("kvi::RealtekScalerCtrl::WaitStatus", __LINE__, r);
        // With a multi-bit mask, "set" means any masked bit is 1 and "clear" means all of them are
        // 0.
        if (((value & mask) != 0) == set) return kOk;
        platform::Clock().Sleep(kStatusPollMs);
    }
    return kScalerStatusTimeout;
}

// Sets the enable bit and then waits until it reads back as set, so the ISP steps below start only
// once the interface has taken it.
Result RealtekScalerCtrl::EnterIspMode() {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::EnterIspMode";
    Trace(kName);
    Result r = WriteSequence(*this, kName, {{kIspControl, kIspEnable}});
    if (Failed(r)) return r;
    r = WaitStatus(kIspControl, kIspEnable, true);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

Result RealtekScalerCtrl::SetDefaultValue() {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::SetDefaultValue";
    Trace(kName);
    // Stops at the first failed write; the entries before it stay written.
    for (const RegisterValue& w : kDefaultValues) {
        const Result r = WriteRegister(kIspDevice, w.reg, w.value);
        if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    }
    return kOk;
}

// Clears the three address registers and loads the opcode with the busy bit clear. It then sets
// the busy bit to run the instruction, waits for the bit to drop, and reads `count` reply bytes
// one at a time from 0x67 upward. A count of 0 reads nothing.
Result RealtekScalerCtrl::ReadFlashInstruction(uint8_t opcode, uint8_t* out, uint8_t count) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::ReadFlashInstruction";
    Trace(kName);
    Result r = WriteSequence(*this, kName,
                             {{kAddressHigh, 0},
                              {kAddressHigh + 1, 0},
                              {kAddressHigh + 2, 0},
                              {kInstructionControl, kReadInstruction},
                              {kInstructionOpcode, opcode},
                              {kInstructionControl, kReadInstruction | kInstructionBusy}});
    if (Failed(r)) return r;
    r = WaitStatus(kInstructionControl, kInstructionBusy, false);
    if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    for (uint8_t i = 0; i < count; ++i) {
        r = ReadRegister(kIspDevice, static_cast<uint8_t>(kInstructionResult + i), out + i, 1);
        if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    }
    return kOk;
}

// The single data byte goes into the address-high register, which this instruction takes as its
// argument instead of an address.
Result RealtekScalerCtrl::WriteFlashInstruction(uint8_t opcode, uint8_t value) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::WriteFlashInstruction";
    Trace(kName);
    Result r = WriteSequence(*this, kName,
                             {{kAddressHigh, value},
                              {kInstructionControl, kWriteInstruction},
                              {kInstructionOpcode, opcode},
                              {kInstructionControl, kWriteInstruction | kInstructionBusy}});
    if (Failed(r)) return r;
    r = WaitStatus(kInstructionControl, kInstructionBusy, false);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// Reads id.size() reply bytes of the ID opcode into `id`.
Result RealtekScalerCtrl::AcquireFlashId(FlashId& id) {
    Trace("kvi::RealtekScalerCtrl::AcquireFlashId");
    return ReadFlashInstruction(kReadId, id.data(), static_cast<uint8_t>(id.size()));
}

// The 24-bit address must be in place before the control/opcode/control sequence starts the erase.
// The call returns once the busy bit clears.
Result RealtekScalerCtrl::EraseAt(uint32_t address, uint8_t opcode) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::EraseAt";
    Result r = SetAddress(kAddressHigh, address);
    if (Failed(r)) return r;
    r = WriteSequence(*this, kName,
                      {{kInstructionControl, kAddressInstruction},
                       {kInstructionOpcode, opcode},
                       {kInstructionControl, kAddressInstruction | kInstructionBusy}});
    if (Failed(r)) return r;
    r = WaitStatus(kInstructionControl, kInstructionBusy, false);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// The CRC range is inclusive: start 0x20000 with length 0x10000 checks 0x20000 through 0x2FFFF.
Result RealtekScalerCtrl::CheckErased(const char* step, uint32_t start, uint32_t length, uint8_t expected) {
    uint8_t crc = 0;
    const Result r = ReadHwCrc(start, start + length - 1, crc);
    if (Failed(r)) {
        DebugPrint(kErrorEcho, "%s ReadHwCRC failed!", step);
        return r;
    }
    if (crc != expected) {
        DebugPrint(kErrorEcho, "%s check CRC failed!", step);
        return kScalerCrcMismatch;
    }
    return kOk;
}

Result RealtekScalerCtrl::EraseFlashBlock(uint8_t bank) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::EraseFlashBlock";
    Trace(kName);
    // Each bank is one 64 KB block: bank 3 starts at 0x30000.
    const uint32_t address = static_cast<uint32_t>(bank) << 16;
    const Result r = EraseAt(address, kBlockErase);
    if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    return CheckErased(kName, address, kBlockSize, kErasedBlockCrc);
}

Result RealtekScalerCtrl::EraseFlashSector(uint8_t bank, uint8_t sector, const std::function<Result()>& beforeCheck) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::EraseFlashSector";
    Trace(kName);
    if (sector >= kSectorsPerBlock) return kScalerBadArgument;
    // Bank 1, sector 5 with 4 KB sectors gives (1*16+5)*0x1000 = 0x15000.
    const uint32_t address = (static_cast<uint32_t>(bank) * kSectorsPerBlock + sector) * kSectorSize;
    Result r = EraseAt(address, kSectorErase);
    if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    // The callback runs between the erase and the CRC check. If it fails, the check is skipped and
    // its code is returned.
    if (beforeCheck) r = beforeCheck();
    return Failed(r) ? r : CheckErased(kName, address, kSectorSize, kErasedSectorCrc);
}

// The start and end addresses must both be set before the CRC starts. The control register is read
// and written back with only kCrcRunning added, so the other bits (such as kIspEnable) stay as
// they were.
Result RealtekScalerCtrl::ReadHwCrc(uint32_t start, uint32_t end, uint8_t& crc) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::ReadHwCrc";
    Trace(kName);
    Result r = SetAddress(kAddressHigh, start);
    if (Succeeded(r)) r = SetAddress(kCrcEndHigh, end);
    if (Failed(r)) return r;
    uint8_t control = 0;
    r = ReadRegister(kIspDevice, kIspControl, &control, 1);
    if (Succeeded(r)) r = WriteRegister(kIspDevice, kIspControl, static_cast<uint8_t>(control | kCrcRunning));
    if (Succeeded(r)) r = WaitStatus(kIspControl, kCrcRunning, false);
    if (Succeeded(r)) r = ReadRegister(kIspDevice, kCrcResult, &crc, 1);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// The length must be 1..m_i2cWriteLength. The order is mode, length, address, then wait for the
// FIFO, fill it, start, and wait for programming to finish.
Result RealtekScalerCtrl::WriteFlashData(uint32_t address, const uint8_t* data, uint32_t length) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::WriteFlashData";
    Trace(kName);
    if (data == nullptr || length == 0 || length > m_i2cWriteLength) return kScalerBadArgument;
    // Erased flash already holds what a piece of 0xFF would write.
    if (std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; })) return kOk;
    Result r = WriteSequence(*this, kName,
                             {{kProgramMode, kProgramFromFifo}, {kProgramLength, static_cast<uint8_t>(length - 1)}});
    if (Succeeded(r)) r = SetAddress(kAddressHigh, address);
    if (Failed(r)) return r;
    r = WaitStatus(kIspControl, kFifoReady, true);
    if (Succeeded(r)) r = WriteRegister(kIspDevice, kDataPort, data, static_cast<uint16_t>(length));
    if (Succeeded(r)) r = WriteRegister(kIspDevice, kIspControl, kStartProgram);
    if (Succeeded(r)) r = WaitStatus(kIspControl, kProgramRunning, false);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

Result RealtekScalerCtrl::ReadFlashData(uint32_t address, uint8_t* out, uint32_t length) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::ReadFlashData";
    Trace(kName);
    if (out == nullptr || length == 0) return kScalerBadArgument;
    // The data port answers one byte behind the address: the first read is the byte before.
    Result r = SetAddress(kAddressHigh, address - 1);
    if (Succeeded(r)) r = WriteRegister(kIspDevice, kReadMode, kReadFromAddress);
    uint8_t before = 0;
    if (Succeeded(r)) r = ReadRegister(kIspDevice, kDataPort, &before, 1);
    // Reads one byte per transfer into out[0..length-1] and stops at the first failure.
    for (uint32_t i = 0; i < length && Succeeded(r); ++i) r = ReadRegister(kIspDevice, kDataPort, out + i, 1);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// Read-modify-write, so only bit 0x02 of 0xEE is added and the other bits stay as they were.
Result RealtekScalerCtrl::ResetMcu() {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::ResetMcu";
    Trace(kName);
    uint8_t control = 0;
    Result r = ReadRegister(kIspDevice, kMcuControl, &control, 1);
    if (Succeeded(r)) r = WriteRegister(kIspDevice, kMcuControl, static_cast<uint8_t>(control | kMcuRestart));
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// ---- write protection ----

Result RealtekScalerCtrl::ModifyIndirect(uint16_t address, uint8_t reserved, uint8_t value) {
    // The select sequence puts 0x9F in 0xF4, then the address's high byte in 0xF5, then its low
    // byte in 0xF4. Afterwards 0xF5 reads and writes the selected location.
    constexpr const char* kName = "kvi::RealtekScalerCtrl::ModifyIndirect";
    const std::initializer_list<RegisterValue> select = {
        {kIndirectAddress, kIndirectSelect}, {kIndirectData, Byte(address, 8)}, {kIndirectAddress, Byte(address, 0)}};
    Result r = WriteSequence(*this, kName, select);
    uint8_t current = 0;
    if (Succeeded(r)) r = ReadRegister(kIspDevice, kIndirectData, &current, 1);
    if (Succeeded(r)) r = WriteSequence(*this, kName, select);
    // Bits set in `reserved` keep their current value and `value` is ORed in: current 0x5A,
    // reserved 0xF0 and value 0x03 give 0x53.
    if (Succeeded(r)) r = WriteRegister(kIspDevice, kIndirectData, static_cast<uint8_t>((current & reserved) | value));
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// Same masking rule as ModifyIndirect, applied to a plain ISP register.
Result RealtekScalerCtrl::ModifyDirect(uint8_t reg, uint8_t reserved, uint8_t value) {
    uint8_t current = 0;
    Result r = ReadRegister(kIspDevice, reg, &current, 1);
    if (Succeeded(r)) r = WriteRegister(kIspDevice, reg, static_cast<uint8_t>((current & reserved) | value));
    return Failed(r) ? LogStepFailure("kvi::RealtekScalerCtrl::ModifyDirect", __LINE__, r) : kOk;
}

Result RealtekScalerCtrl::DisableFlashHardwareWriteProtection() {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::DisableFlashHardwareWriteProtection";
    Trace(kName);
    // The GPIO is handled first and the pin second. A failure at the GPIO stops before the pin.
    const RealtekWriteProtect& wp = m_writeProtect;
    // A GPIO or pin that the settings leave unset is not touched.
    if (wp.HwWpGpio != kUnsetAddress) {
        const Result r = ModifyIndirect(wp.HwWpGpio, wp.HwWpGpioReserved, wp.HwWpGpioValue);
        if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    }
    if (wp.HwWpPin == kUnsetAddress) return kOk;
    // The GPIO always goes through the indirect path; only the pin can be a direct register.
    const Result r = wp.HwWpPin >= kDirectPinFrom ? ModifyDirect(Byte(wp.HwWpPin, 0), wp.HwWpPinReserved, wp.HwWpPinValue)
                                                  : ModifyIndirect(wp.HwWpPin, wp.HwWpPinReserved, wp.HwWpPinValue);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// Uses the first table entry whose JEDEC ID matches. Its status register is read, and either
// setMask is ORed in (on) or the value is ANDed with keepMask (off); the result is written back
// with that entry's opcodes.
Result RealtekScalerCtrl::SwitchFlashSoftwareWriteProtection(const FlashId& id, bool on) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::SwitchFlashSoftwareWriteProtection";
    Trace(kName);
    auto entry = std::find_if(m_statusProtections.begin(), m_statusProtections.end(),
                              [&id](const RealtekStatusProtection& p) { return p.jedecId == id; });
    if (entry != m_statusProtections.end()) {
        uint8_t status = 0;
        Result r = ReadFlashInstruction(entry->readOpcode, &status, 1);
        if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
        status = on ? static_cast<uint8_t>(entry->setMask | status) : static_cast<uint8_t>(entry->keepMask & status);
        r = WriteFlashInstruction(entry->writeOpcode, status);
        if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    }
    // Runs whether or not a table entry matched, writing 0xFF or 0x00 with the status-write opcode
    // 0x01.
    const Result r = WriteFlashInstruction(kWriteStatus, on ? 0xFF : 0x00);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

// Bits 16–23 of the indicator address give the bank and bits 12–15 the sector: 0x2F000 means bank
// 2, sector 15. The sector is erased and checked before the value is written.
Result RealtekScalerCtrl::WriteFwIndicator(const std::function<Result()>& beforeCheck) {
    constexpr const char* kName = "kvi::RealtekScalerCtrl::WriteFwIndicator";
    Trace(kName);
    const uint32_t address = m_layout.FwIndicatorAddress;
    Result r = EraseFlashSector(Byte(address, 16), static_cast<uint8_t>((address >> 12) & 0xF), beforeCheck);
    if (Failed(r)) return LogStepFailure(kName, __LINE__, r);
    // The value is stored high byte first, so 0x1234 becomes {0x12, 0x34}. A value of 0xFFFF is
    // left as erased flash by WriteFlashData.
    const uint8_t value[2] = {Byte(m_layout.FwIndicatorValue, 8), Byte(m_layout.FwIndicatorValue, 0)};
    r = WriteFlashData(address, value, sizeof value);
    return Failed(r) ? LogStepFailure(kName, __LINE__, r) : kOk;
}

}  // namespace kvi

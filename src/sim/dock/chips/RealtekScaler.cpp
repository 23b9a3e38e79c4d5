/*
 * Models the scaler seen through the hub's register transfers. Request splits wValue into a device
 * and a register and routes the transfer to one of three handlers: the ISP engine, the
 * microcontroller, or the mailbox. The ISP side keeps a 256-byte register file and drives the
 * SpiFlash through instructions, a program FIFO, a read pointer and a CRC. Every flash access goes
 * past the write-protect pin, whose state comes from direct or indirect registers. The mailbox
 * tracks which firmware bank is committed, running or offered; microcontroller restarts and power
 * cycles move between these banks, and both call ResetRegisters.
 */
#include "sim/dock/chips/RealtekScaler.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "sim/dock/chips/WriteProtectPin.h"

namespace sim {
namespace {

// Request-type bytes a transfer must carry: out for writes (0xAB) and in for reads (0xAA).
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kReadRequest = 0xAA;
constexpr uint8_t kWriteRequest = 0xAB;

// Registers of the ISP interface.
constexpr uint8_t kInstructionControl = 0x60;
// Written before an instruction starts, and sent as the frame's opcode.
constexpr uint8_t kInstructionOpcode = 0x61;
// First of three big-endian address registers (high, middle, low) read by Address. Plain-byte
// instructions also send their outgoing bytes from here.
constexpr uint8_t kAddressHigh = 0x64;
// Up to three reply bytes of an instruction land here and in the next two registers.
constexpr uint8_t kInstructionResult = 0x67;
// Writing kReadFromAddress here loads the data port's read pointer from the address registers.
constexpr uint8_t kReadMode = 0x6A;
// Must hold kProgramFromFifo when a program starts.
constexpr uint8_t kProgramMode = 0x6D;
constexpr uint8_t kIspControl = 0x6F;
constexpr uint8_t kDataPort = 0x70;
constexpr uint8_t kProgramLength = 0x71;
// First of three registers holding the CRC range's inclusive end address.
constexpr uint8_t kCrcEndHigh = 0x72;
constexpr uint8_t kCrcResult = 0x75;
constexpr uint8_t kMcuControl = 0xEE;
constexpr uint8_t kIndirectAddressPort = 0xF4;
constexpr uint8_t kIndirectDataPort = 0xF5;
constexpr uint8_t kIndirectSelect = 0x9F;
constexpr uint16_t kDirectFrom = 0xFF00;

// Bits.
constexpr uint8_t kStart = 0x01;
constexpr uint8_t kWriteEnableFirst = 0x20;
constexpr uint8_t kIspEnable = 0x80;
constexpr uint8_t kCrcBit = 0x04;
constexpr uint8_t kFifoReady = 0x10;
constexpr uint8_t kProgramBit = 0x20;
constexpr uint8_t kMcuRestart = 0x02;
constexpr uint8_t kProgramFromFifo = 2;
constexpr uint8_t kReadFromAddress = 3;
constexpr size_t kFifoSize = 256;
// Instruction kinds (0x60 bits 6-7).
constexpr uint8_t kPlainBytes = 1;
constexpr uint8_t kAddressBytes = 2;

// The microcontroller.
constexpr uint8_t kMailboxSwitchRegister = 0x71;
constexpr uint8_t kMailboxCommandRegister = 0xCA;
constexpr uint8_t kMailboxReadyRegister = 0x71;
constexpr uint8_t kAnswer = 0xCA;
constexpr uint8_t kNewBankFailed = 0x10;
// The exact bytes that open the mailbox when written to register 0x71 of the microcontroller.
const std::vector<uint8_t> kOpenMailbox = {0x81, 0xAA, 0x34};
// The bytes a bank's user flag address must hold for a restart to try that bank.
const std::vector<uint8_t> kBankFlag = {0xAA, 0xFF};

// Bitwise CRC-8, MSB first, with polynomial 0x07, initial value 0 and no final XOR. Each byte is
// XORed into the top of the register, then shifted eight times. The top bit feeds the polynomial
// back in.
uint8_t Crc8(const std::vector<uint8_t>& bytes) {
    uint8_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

uint64_t NowMs() { return platform::Clock().TickMs(); }

}  // namespace

// Builds the flash from the description and loads its images and status bits. It then sets the
// running bank to the committed one and applies the power-on register values.
RealtekScaler::RealtekScaler(const RealtekScalerDescription& description, const DockModelSettings& settings,
                             ViolationLog& violations)
    : m_description(description),
      m_settings(settings),
      m_violations(violations),
      m_flash(description.flash, settings, violations) {
    // Makes sure at least one bank exists, so that the indexing in OtherBank, Flagged and
    // RunningVersion stays valid.
    if (m_description.banks.empty()) m_description.banks.push_back({});
    m_flash.SetStatusBits(description.flashStatus);
    for (const FlashImage& image : description.flashImages) m_flash.Load(image.address, image.bytes);
    // Clamps the committed bank to the last one. Example: committedBank 5 with two banks gives
    // bank 1.
    m_committed = std::min(description.committedBank, m_description.banks.size() - 1);
    m_running = m_committed;
    ResetRegisters();
}

BridgedChipMaker RealtekScaler::Maker(const RealtekScalerDescription& description) {
    return MakerOf<RealtekScaler>(description);
}

// Logs the violation under the scaler's name through the shared Refused helper and returns its
// answer.
ChipAnswer RealtekScaler::Refuse(ViolationKind kind, const UsbSetup& setup, const char* why) {
    return Refused(m_violations, kind, "Realtek scaler", setup, why);
}

// Claims only transfers of type 0xAA or 0xAB. The ISP device always answers. The microcontroller
// answers only when mcuAnswers is set. The mailbox answers only when mcuAnswers is set and the
// mailbox has been opened.
ChipAnswer RealtekScaler::Request(const UsbSetup& setup, uint8_t* data) {
    if (setup.request != kReadRequest && setup.request != kWriteRequest) return ChipAnswer::NotMine;
    // Example: wValue 0x6A94 gives device 0x94 (ISP) and register 0x6A (read mode).
    const uint8_t device = static_cast<uint8_t>(setup.value & 0xFF);
    const uint8_t reg = static_cast<uint8_t>(setup.value >> 8);
    const bool mcu = m_description.mcuAnswers;
    const bool mine = device == kIspDevice || (mcu && device == kMcuDevice) ||
                      (mcu && m_mailboxOpen && device == kMailboxDevice);
    // Nobody at the address: the bridge's transfer is not acknowledged.
    if (!mine) return ChipAnswer::NotMine;
    const bool in = setup.request == kReadRequest;
    // The direction byte must match the request, wIndex must be 0, and at least one byte must
    // move.
    if (setup.requestType != (in ? kVendorIn : kVendorOut) || setup.index != 0 || setup.length == 0) {
        return Refuse(ViolationKind::UnknownRequest, setup, "register transfer of an unknown form");
    }
    if (device == kIspDevice) return IspRequest(in, reg, setup.length, data);
    if (device == kMcuDevice) return McuRequest(in, reg, setup.length, data);
    return MailboxRequest(in, reg, setup.length, data);
}

// ---- the ISP interface ----

ChipAnswer RealtekScaler::IspRequest(bool in, uint8_t reg, uint16_t length, uint8_t* data) {
    // A write to the data port appends the whole transfer to the FIFO. It is refused while ISP
    // mode is off or a program is still busy.
    if (reg == kDataPort && !in) {
        if (!m_isp || BusyNow(Busy::Program)) {
            m_violations.Record(ViolationKind::CommandWhileBusy, 0, "Realtek scaler: FIFO written while it cannot take data");
            return ChipAnswer::Done;
        }
        m_fifo.insert(m_fifo.end(), data, data + length);
        // Anything past 256 bytes is dropped and logged, so the FIFO never holds more than one
        // program's worth.
        if (m_fifo.size() > kFifoSize) {
            m_violations.Record(ViolationKind::MalformedCommand, 0, "Realtek scaler: program FIFO overflow");
            m_fifo.resize(kFifoSize);
        }
        return ChipAnswer::Done;
    }
    // Reads or writes register by register. A transfer of n bytes starting at register r covers r
    // to r+n-1, and a read runs ReadRegister's side effects for each byte.
    for (uint16_t i = 0; i < length; ++i) {
        // The data port stays one register; the others follow each other.
        const uint8_t r = reg == kDataPort ? reg : static_cast<uint8_t>(reg + i);
        if (in) {
            data[i] = ReadRegister(r);
        } else {
            WriteRegister(r, data[i]);
        }
    }
    return ChipAnswer::Done;
}

// Joins three consecutive registers into a 24-bit address, big-endian. Example: 0x64=0x01,
// 0x65=0x23, 0x66=0x45 gives 0x012345.
uint32_t RealtekScaler::Address(uint8_t first) const {
    return static_cast<uint32_t>(m_registers[first]) << 16 | static_cast<uint32_t>(m_registers[first + 1]) << 8 |
           m_registers[first + 2];
}

// Only the kind that is currently busy counts. Each call for that kind is one poll: it uses up one
// of realtekBusyPolls, then waits on the flash's own busy state, and only then goes idle.
bool RealtekScaler::BusyNow(Busy kind) {
    if (m_busy != kind) return false;
    // The hang fault keeps an instruction busy forever, so start bit 0x01 of 0x60 never clears.
    if (kind == Busy::Instruction && m_description.instructionHangs) return true;
    if (m_busyPolls > 0) {
        --m_busyPolls;
        return true;
    }
    if (m_flash.Busy()) return true;
    m_busy = Busy::None;
    return false;
}

// Every operation that starts busy gets the same poll count from the settings.
void RealtekScaler::StartBusy(Busy kind) {
    m_busy = kind;
    m_busyPolls = m_settings.realtekBusyPolls;
}

// Most registers return what was stored. The registers in the cases below compute their value
// instead.
uint8_t RealtekScaler::ReadRegister(uint8_t reg) {
    switch (reg) {
        case kInstructionControl:
            // Bit 0 reads back as the instruction's busy state, not as the written start bit.
            return static_cast<uint8_t>((m_registers[reg] & ~kStart) | (BusyNow(Busy::Instruction) ? kStart : 0));
        case kIspControl: {
            if (!m_isp) return 0;
            const bool crc = BusyNow(Busy::Crc);
            const bool program = BusyNow(Busy::Program);
            // With ISP on: 0x80, plus 0x04 while a CRC is busy, plus 0x20 while a program is busy
            // or 0x10 when the FIFO can take data.
            return static_cast<uint8_t>(kIspEnable | (crc ? kCrcBit : 0) | (program ? kProgramBit : kFifoReady));
        }
        case kDataPort: {
            if (!m_isp || !m_readPointer) {
                m_violations.Record(ViolationKind::MalformedCommand, 0, "Realtek scaler: data port read without read mode");
                return m_settings.idleBusByte;
            }
            // Each read advances the pointer. The address wraps modulo the flash size, while the
            // pointer itself keeps counting.
            const uint32_t at = (*m_readPointer)++ % m_description.flash.sizeBytes;
            return m_flash.Read(at, 1)[0];
        }
        case kIndirectDataPort:
            // A read fails while the high byte is still awaited or no address has been set. It is
            // logged and returns the idle bus byte.
            if (m_indirectHigh || !m_indirectAddress) {
                m_violations.Record(ViolationKind::MalformedCommand, 0, "Realtek scaler: indirect read without address");
                return m_settings.idleBusByte;
            }
            return IndirectRegister(*m_indirectAddress);
        default:
            return m_registers[reg];
    }
}

// Writes to the registers in these cases have side effects. All others are plain stores.
void RealtekScaler::WriteRegister(uint8_t reg, uint8_t value) {
    switch (reg) {
        case kInstructionControl:
            // The start bit is not stored, so a read of 0x60 shows busy state only through
            // ReadRegister.
            m_registers[reg] = static_cast<uint8_t>(value & ~kStart);
            if (value & kStart) StartInstruction(value);
            return;
        case kIspControl:
            // Every write to 0x6F sets or clears ISP mode from bit 7. A CRC or program requested
            // in the same byte therefore sees the new mode.
            m_isp = (value & kIspEnable) != 0;
            if (value & kCrcBit) StartCrc();
            if (value & kProgramBit) StartProgram();
            return;
        case kReadMode:
            m_registers[reg] = value;
            // Any other mode value keeps the previous pointer.
            if (value == kReadFromAddress) m_readPointer = Address(kAddressHigh);
            return;
        case kMcuControl:
            // The restart bit is not stored. A restart resets all registers, including this one.
            m_registers[reg] = static_cast<uint8_t>(value & ~kMcuRestart);
            if (value & kMcuRestart) RestartMcu();
            return;
        case kIndirectAddressPort:
        case kIndirectDataPort:
            WriteIndirect(reg == kIndirectAddressPort, value);
            return;
        default:
            m_registers[reg] = value;
    }
}

// Indirect addressing works in three steps. Write kIndirectSelect to 0xF4 and the next write to
// 0xF5 becomes the high byte. A later write of any other value to 0xF4 then completes the address.
// Example: 0x9F to 0xF4, 0x12 to 0xF5, 0x34 to 0xF4 gives address 0x1234, and further 0xF5 writes
// store there.
void RealtekScaler::WriteIndirect(bool address, uint8_t value) {
    if (address) {
        // Selecting the high byte drops the current address until the low byte is written again.
        m_indirectHigh = value == kIndirectSelect;
        if (m_indirectHigh) {
            m_indirectAddress.reset();
        } else {
            m_indirectAddress = static_cast<uint16_t>(m_indirectHighByte << 8 | value);
        }
        return;
    }
    // Order matters: a pending high byte takes this write before any stored address would.
    if (m_indirectHigh) {
        m_indirectHighByte = value;
        m_indirectHigh = false;
    } else if (m_indirectAddress) {
        m_indirect[*m_indirectAddress] = value;
    } else {
        m_violations.Record(ViolationKind::MalformedCommand, 0, "Realtek scaler: indirect write without address");
    }
}

// Indirect registers that were never written or preset read as 0.
uint8_t RealtekScaler::IndirectRegister(uint16_t reg) const {
    auto it = m_indirect.find(reg);
    return it == m_indirect.end() ? 0 : it->second;
}

// Asserted as soon as any condition's masked value differs from its released value. With no
// conditions the pin is never asserted.
bool RealtekScaler::PinAsserted() const {
    for (const RealtekScalerDescription::PinCondition& c : m_description.writeProtectPin) {
        // Register numbers from 0xFF00 up name the ISP registers by their low byte. Lower numbers
        // are indirect registers.
        const uint8_t value = c.reg >= kDirectFrom ? m_registers[c.reg & 0xFF] : IndirectRegister(c.reg);
        if ((value & c.mask) != c.released) return true;
    }
    return false;
}

// Refuses to start while ISP mode is off or any operation is still busy. A refused start leaves
// the flash and the result registers untouched.
void RealtekScaler::StartInstruction(uint8_t control) {
    if (!m_isp) {
        m_violations.Record(ViolationKind::RequestOutsideIspMode, 0, "Realtek scaler: flash instruction outside ISP mode");
        return;
    }
    // BusyNow here also uses up a poll of the pending operation.
    if (m_busy != Busy::None && BusyNow(m_busy)) {
        m_violations.Record(ViolationKind::CommandWhileBusy, 0, "Realtek scaler: instruction while the engine is busy");
        return;
    }
    // Example: control 0x9B gives kind 2 (address bytes), 3 address bytes sent, 1 reply byte, no
    // write enable, and the start bit set.
    const uint8_t kind = control >> 6;
    const uint8_t sent = (control >> 3) & 3;
    const uint8_t replies = (control >> 1) & 3;
    // Only kinds 1 and 2 are accepted, and an address instruction must send exactly three bytes.
    if ((kind != kPlainBytes && kind != kAddressBytes) || (kind == kAddressBytes && sent != 3)) {
        m_violations.Record(ViolationKind::MalformedCommand, 0, "Realtek scaler: instruction format " + std::to_string(control));
        return;
    }
    // Bit 5 sends a write enable to the flash ahead of the instruction itself.
    if (control & kWriteEnableFirst) m_flash.Command(spi::kWriteEnable);
    uint8_t in[3] = {};
    SpiFrame frame;
    frame.opcode = m_registers[kInstructionOpcode];
    frame.hasAddress = kind == kAddressBytes;
    frame.address = Address(kAddressHigh);
    // Plain-byte instructions send `sent` bytes taken from registers 0x64 onward. Address
    // instructions send the 24-bit address instead.
    frame.out = frame.hasAddress ? nullptr : &m_registers[kAddressHigh];
    frame.outSize = frame.hasAddress ? 0 : sent;
    frame.in = in;
    frame.inSize = replies;
    TransferBehindPin(m_flash, frame, PinAsserted(), m_violations);
    // Only `replies` bytes are copied, so result registers beyond them keep their old values.
    std::copy_n(in, replies, &m_registers[kInstructionResult]);
    StartBusy(Busy::Instruction);
}

// Computes the CRC at once over start..end inclusive and stores it in 0x75. The busy state only
// delays when the engine reports done.
void RealtekScaler::StartCrc() {
    const uint32_t start = Address(kAddressHigh), end = Address(kCrcEndHigh);
    // On a refusal the result is cleared to 0, so a stale CRC cannot be read back.
    if (!m_isp || end < start) {
        m_violations.Record(ViolationKind::MalformedCommand, start, "Realtek scaler: CRC outside ISP mode or of no range");
        m_registers[kCrcResult] = 0;
        return;
    }
    // Example: start 0x1000 and end 0x10FF cover 256 bytes.
    m_registers[kCrcResult] = Crc8(m_flash.Read(start, end - start + 1));
    StartBusy(Busy::Crc);
}

void RealtekScaler::StartProgram() {
    const uint32_t address = Address(kAddressHigh);
    // The length register holds the count minus one: 0x00 means 1 byte and 0xFF means 256.
    const size_t length = static_cast<size_t>(m_registers[kProgramLength]) + 1;
    // The FIFO must hold exactly the programmed length. A mismatch discards the FIFO contents.
    if (!m_isp || m_registers[kProgramMode] != kProgramFromFifo || m_fifo.size() != length) {
        m_violations.Record(ViolationKind::MalformedCommand, address,
                            "Realtek scaler: program without program mode or with " + std::to_string(m_fifo.size()) +
                                " FIFO bytes for a length of " + std::to_string(length));
        m_fifo.clear();
        return;
    }
    // The engine enables writing before it programs the FIFO's bytes as one page program.
    m_flash.Command(spi::kWriteEnable);
    // The program passes through the write-protect pin, so an asserted pin decides what reaches
    // the flash.
    ProgramBehindPin(m_flash, address, m_fifo, PinAsserted(), m_violations);
    m_fifo.clear();
    StartBusy(Busy::Program);
}

// ---- the microcontroller ----

ChipAnswer RealtekScaler::McuRequest(bool in, uint8_t reg, uint16_t length, uint8_t* data) {
    // Reads from the microcontroller are all zeros. Its only modelled write is the mailbox
    // opening.
    if (in) {
        std::fill_n(data, length, uint8_t{0});
    } else if (reg == kMailboxSwitchRegister && std::vector<uint8_t>(data, data + length) == kOpenMailbox) {
        // The settings decide whether the opening sequence actually opens the mailbox.
        m_mailboxOpen = m_settings.realtekMailboxOpens;
    }
    return ChipAnswer::Done;
}

// Register 0xCA takes exactly one command byte. Every other mailbox write is logged and ignored.
ChipAnswer RealtekScaler::MailboxRequest(bool in, uint8_t reg, uint16_t length, uint8_t* data) {
    if (!in) {
        if (reg == kMailboxCommandRegister && length == 1) {
            MailboxCommand(data[0]);
        } else {
            m_violations.Record(ViolationKind::MalformedCommand, reg, "Realtek scaler: mailbox write of an unknown form");
        }
        return ChipAnswer::Done;
    }
    std::fill_n(data, length, uint8_t{0});
    // Only registers 0xCA and 0x71 carry the reply. Every other read gets zeros.
    const bool answerRegister = reg == kMailboxCommandRegister || reg == kMailboxReadyRegister;
    // Before the reply time passes, reads stay zero. The reply is cut to the transfer's length.
    if (answerRegister && NowMs() >= m_replyAtMs) std::copy_n(m_reply.begin(), std::min<size_t>(length, m_reply.size()), data);
    return ChipAnswer::Done;
}

// The bank after the running one, wrapping around. With a single bank it is the running bank
// itself.
size_t RealtekScaler::OtherBank() const { return (m_running + 1) % m_description.banks.size(); }

// A bank with user flag address 0 is never flagged.
bool RealtekScaler::Flagged(size_t bank) const {
    const uint32_t flag = m_description.banks[bank].userFlag;
    return flag != 0 && m_flash.Contents(flag, kBankFlag.size()) == kBankFlag;
}

// Every command, including an unknown one, pushes the reply time back by the configured delay.
void RealtekScaler::MailboxCommand(uint8_t command) {
    m_replyAtMs = NowMs() + m_settings.realtekMailboxReplyMs;
    const size_t other = OtherBank();
    const RealtekScalerDescription::Bank& bank = m_description.banks[other];
    switch (command) {
        // Command 1 replies with a bare acknowledgment.
        case 1: m_reply = {kAnswer, 0x00}; return;
        // Command 2 offers the other bank and replies with its first 64 KB block.
        case 2:
            m_offered = other;
            m_reply = {kAnswer, bank.startBlock, 0, 0};
            return;
        // Command 4 offers the other bank and replies with its user flag address, most significant
        // byte first.
        case 4:
            m_offered = other;
            m_reply = {kAnswer, static_cast<uint8_t>(bank.userFlag >> 24), static_cast<uint8_t>(bank.userFlag >> 16),
                       static_cast<uint8_t>(bank.userFlag >> 8), static_cast<uint8_t>(bank.userFlag)};
            return;
        // Command 6 reports whether the running bank is a trial (0x00) or the new bank failed to
        // start (kNewBankFailed).
        case 6: m_reply = {kAnswer, m_trial ? uint8_t{0x00} : kNewBankFailed, 0, 0, 0}; return;
        // Command 7 commits a trial bank and then ends the trial. Without a trial it changes
        // nothing but the reply.
        case 7:
            if (m_trial) m_committed = m_running;
            m_trial = false;
            m_reply.clear();
            return;
        default:
            m_violations.Record(ViolationKind::MalformedCommand, command, "Realtek scaler: unknown mailbox command");
            m_reply.clear();
    }
}

// Loads the power-on register values and drops all ISP engine, FIFO, indirect-addressing and reply
// state. It leaves the mailbox, the banks and the restart count alone.
void RealtekScaler::ResetRegisters() {
    m_registers.fill(0);
    m_indirect.clear();
    // Description entries are split the same way as pin conditions: 0xFF00 and above go to the
    // direct registers, the rest to the indirect map.
    for (const auto& [reg, value] : m_description.registers) {
        if (reg >= kDirectFrom) {
            m_registers[reg & 0xFF] = value;
        } else {
            m_indirect[reg] = value;
        }
    }
    m_indirectHigh = false;
    m_indirectAddress.reset();
    m_isp = false;
    m_busy = Busy::None;
    m_fifo.clear();
    m_readPointer.reset();
    m_reply.clear();
}

// A restart through 0xEE bit 1 also resets the ISP registers and ends ISP mode.
void RealtekScaler::RestartMcu() {
    ResetRegisters();
    ++m_restarts;
    // It tries the bank it named for the update when that bank carries its flag.
    m_trial = m_offered.has_value() && Flagged(*m_offered);
    // When the offered bank is not flagged, or nothing was offered, the committed bank runs. The
    // offer is used up either way.
    m_running = m_trial ? *m_offered : m_committed;
    m_offered.reset();
}

// Unlike a restart, a power cycle closes the mailbox and always returns to the committed bank. An
// unconfirmed trial bank is dropped.
void RealtekScaler::PowerCycle() {
    ResetRegisters();
    m_flash.PowerCycle();
    m_mailboxOpen = false;
    m_offered.reset();
    m_trial = false;
    m_running = m_committed;
}

std::vector<uint8_t> RealtekScaler::RunningVersion() const {
    // Banks start on 64 KB blocks. Example: startBlock 2 with the default offset 0xFF000 reads the
    // version at 0x20000 + 0xFF000 = 0x11F000.
    const uint32_t start = static_cast<uint32_t>(m_description.banks[m_running].startBlock) << 16;
    return m_flash.Contents(start + m_description.versionOffset, m_description.versionLength);
}

// Reports the running bank's version bytes through the shared VersionBytes and VersionWidth
// helpers.
ChipFirmware RealtekScaler::Firmware() const {
    const std::vector<uint8_t> version = RunningVersion();
    return {"ds", "Realtek scaler", VersionBytes(version, 0, static_cast<uint32_t>(version.size())), false,
            VersionWidth(m_description.versionLength)};
}

// The image is a bank's contents from its start, so the version sits at versionOffset within it.
std::optional<uint32_t> RealtekScaler::ImageVersion(std::span<const uint8_t> image) const {
    return VersionBytes(image, m_description.versionOffset, m_description.versionLength);
}

}  // namespace sim

/*
 * Models the scaler's vendor requests: Request sorts each setup by bRequest and wValue into
 * serial-debug writes, register access, ISP command framing, ISP reads, five-packet page programs
 * or DDC/CI messages. Serial-debug writes change m_registers, and those registers decide whether
 * ISP mode may open (IspMayOpen) and whether the flash's write-protect pin is asserted
 * (PinAsserted). In ISP mode a command is opened with a mark byte, may be turned to reading, and
 * is then ended. Reads reach the flash as they are clocked, while other commands and completed
 * pages go through the pin-gated helpers with the pin's current state. PowerCycle restores the
 * described power-on registers and clears every mode.
 */
#include "sim/dock/chips/MStarScaler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "sim/dock/chips/WriteProtectPin.h"

namespace sim {
namespace {

constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kWrite = 0x7E, kRead = 0x7D, kDdcciWrite = 0x7C, kDdcciRead = 0x7F;
constexpr uint16_t kIspValue = 0x0000, kSerialDebugValue = 0x0001, kRegisterValue = 0x0003;
constexpr uint16_t kStatusValue = 0x0504, kDdcciReadValue = 0x0001;
constexpr uint8_t kCommandMark = 0x10, kTurnToRead = 0x11, kEndCommand = 0x12;
constexpr uint8_t kLeaveIsp = '$', kLeaveSerialDebug = 'E';
// Keys must match the whole payload of a write, so a longer or shorter write with the same prefix
// is not a key.
const std::vector<uint8_t> kSerialDebugKey = {'S', 'E', 'R', 'D', 'B'};
const std::vector<uint8_t> kIspKey = {'M', 'S', 'T', 'A', 'R'};

// Page packets: their wValues in order and lengths; the first carries the command.
constexpr std::array<uint16_t, 5> kPacketValues = {0x0010, 0x0020, 0x0030, 0x0040, 0x00D0};
// The first packet gives up its 5 command bytes, so a page holds 59 + 64 + 64 + 64 + 5 = 256
// bytes.
constexpr std::array<uint16_t, 5> kPacketLengths = {64, 64, 64, 64, 5};
// The 5 command bytes are the mark, the page-program opcode and a 3-byte big-endian address, as
// PagePacket reads them.
constexpr size_t kPageCommandBytes = 5;

// The TSUM watchdog bits and the R2 CPU's pause bit.
constexpr uint32_t kTsumRegisters[] = {0x06A8, 0x07A8};
constexpr uint8_t kTsumRunBit = 0x02;
constexpr uint32_t kR2Control = 0x00100FD7;
constexpr uint8_t kR2Paused = 0x80;

// Frame gives a 3-byte address only to these opcodes, and only when the command has at least 4
// bytes.
bool Addressed(uint8_t opcode) {
    switch (opcode) {
        case 0x02: case 0x03: case 0x0B: case 0x20: case 0x52: case 0xD8: return true;
        default: return false;
    }
}

// Folds n bytes most significant first, e.g. {0x06, 0xA8} gives 0x06A8; with more than 4 bytes the
// high ones are shifted out of the 32-bit value.
uint32_t BigEndian(const uint8_t* p, size_t n) {
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | p[i];
    return value;
}

}  // namespace

MStarScaler::MStarScaler(const MStarScalerDescription& description, const DockModelSettings& settings,
                         ViolationLog& violations)
    : m_description(description),
      m_settings(settings),
      m_violations(violations),
      m_flash(description.flash, settings, violations),
      m_registers(description.registers) {
    // The flash gets its status bits and preloaded images from the description before any request
    // arrives.
    m_flash.SetStatusBits(description.flashStatus);
    for (const FlashImage& image : description.flashImages) m_flash.Load(image.address, image.bytes);
}

BridgedChipMaker MStarScaler::Maker(const MStarScalerDescription& description) {
    return MakerOf<MStarScaler>(description);
}

ChipAnswer MStarScaler::Refuse(ViolationKind kind, const UsbSetup& setup, const char* why) {
    return Refused(m_violations, kind, "MStar scaler", setup, why);
}

// Addresses never written and absent from the description read 0.
uint8_t MStarScaler::Register(uint32_t address) const {
    auto it = m_registers.find(address);
    return it == m_registers.end() ? 0 : it->second;
}

// The pin counts as released only when the output register has every output bit set and the enable
// register has no enable bit set. With the default description, 0x0434 reads 0 and 0x0436 holds
// 0xFF, so the pin is asserted at power-on.
bool MStarScaler::PinAsserted() const {
    const MStarScalerDescription& d = m_description;
    return (Register(d.wpOutputRegister) & d.wpOutputBits) != d.wpOutputBits ||
           (Register(d.wpEnableRegister) & d.wpEnableBits) != 0;
}

// By default both TSUM registers hold 0x02, so the run bit is set and ISP entry is refused until
// serial-debug writes clear it. A chip that is neither TSUM nor R2 may always open.
bool MStarScaler::IspMayOpen() const {
    const bool watchdogOff = std::none_of(std::begin(kTsumRegisters), std::end(kTsumRegisters),
                                          [this](uint32_t r) { return (Register(r) & kTsumRunBit) != 0; });
    return (!m_description.tsum || watchdogOff) && (!m_description.r2Cpu || (Register(kR2Control) & kR2Paused) != 0);
}

ChipAnswer MStarScaler::Request(const UsbSetup& setup, uint8_t* data) {
    const uint8_t r = setup.request;
    // Other requests are left to other chips rather than being refused.
    if (r != kWrite && r != kRead && r != kDdcciWrite && r != kDdcciRead) return ChipAnswer::NotMine;
    const bool in = r == kRead || r == kDdcciRead;
    // The direction follows the request (0x7D and 0x7F read), and wIndex must be 0.
    if (setup.requestType != (in ? kVendorIn : kVendorOut) || setup.index != 0) {
        return Refuse(ViolationKind::UnknownRequest, setup, "request of an unknown form");
    }
    if (r == kDdcciWrite || r == kDdcciRead) return Ddcci(setup, data);
    if (r == kWrite && setup.value == kSerialDebugValue) return SerialDebugWrite(setup, data);
    // wValue 3 goes to RegisterRequest in either direction, which tells read from write by the
    // request type.
    if (setup.value == kRegisterValue) return RegisterRequest(setup, data);
    if (r == kWrite && setup.value == kIspValue) return IspWrite(setup, data);
    if (r == kRead && (setup.value == kIspValue || setup.value == kStatusValue)) return IspRead(setup, data);
    // A write is a page packet only when its wValue is one of the five packet values; the position
    // in the list becomes the packet number.
    if (r == kWrite && std::find(kPacketValues.begin(), kPacketValues.end(), setup.value) != kPacketValues.end()) {
        return PagePacket(setup, data);
    }
    return Refuse(ViolationKind::UnknownRequest, setup, "request of an unknown form");
}

// ---- serial debug ----

ChipAnswer MStarScaler::SerialDebugWrite(const UsbSetup& setup, const uint8_t* data) {
    const std::vector<uint8_t> bytes(data, data + setup.length);
    // The key is accepted again even while the mode is already open.
    if (bytes == kSerialDebugKey) {
        m_serialDebug = true;
        return ChipAnswer::Done;
    }
    if (!m_serialDebug) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "serial-debug write outside its mode");
    // Single bytes other than the leave byte are accepted without any effect.
    if (bytes.size() == 1) {
        // A bus-control byte, or the end of serial-debug mode.
        if (bytes[0] == kLeaveSerialDebug) {
            m_serialDebug = false;
            // The latched register address is dropped, so a later register read needs a new
            // address write.
            m_registerAddress.reset();
        }
        return ChipAnswer::Done;
    }
    // Accepts a mark, a 2- or 4-byte address and a value. For example, {0x10, 0x06, 0xA8, 0x00}
    // writes 0 to register 0x06A8, and an address absent from the map is added.
    if ((bytes.size() == 4 || bytes.size() == 6) && bytes[0] == kCommandMark) {
        m_registers[BigEndian(bytes.data() + 1, bytes.size() - 2)] = bytes.back();
        return ChipAnswer::Done;
    }
    return Refuse(ViolationKind::MalformedCommand, setup, "serial-debug write of an unknown form");
}

ChipAnswer MStarScaler::RegisterRequest(const UsbSetup& setup, uint8_t* data) {
    if (!m_serialDebug) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "register access outside serial debug");
    if (setup.requestType == kVendorIn) {
        // The latched address survives a read, so repeated reads return the same register.
        if (setup.length != 1 || !m_registerAddress) return Refuse(ViolationKind::MalformedCommand, setup, "register read");
        data[0] = Register(*m_registerAddress);
        return ChipAnswer::Done;
    }
    // Accepts a mark followed by a 2- or 4-byte address, so lengths 3 and 5 give 2 and 4 address
    // bytes.
    if ((setup.length == 3 || setup.length == 5) && data[0] == kCommandMark) {
        m_registerAddress = BigEndian(data + 1, setup.length - 1u);
        return ChipAnswer::Done;
    }
    return Refuse(ViolationKind::MalformedCommand, setup, "register address of an unknown form");
}

// ---- ISP ----

SpiFrame MStarScaler::Frame() const {
    // Requires an open command. `out` points into m_command's buffer, so the frame is only valid
    // while that command is unchanged.
    const std::vector<uint8_t>& bytes = *m_command;
    SpiFrame frame;
    frame.opcode = bytes[0];
    // An addressed opcode sent with fewer than 4 bytes falls back to a 1-byte header, and the rest
    // becomes out data.
    const size_t header = Addressed(frame.opcode) && bytes.size() >= 4 ? 4 : 1;
    frame.hasAddress = header == 4;
    if (frame.hasAddress) frame.address = BigEndian(bytes.data() + 1, 3);
    frame.out = bytes.data() + header;
    frame.outSize = bytes.size() - header;
    return frame;
}

void MStarScaler::EndCommand() {
    // Reads happened as the bytes were clocked; any other command acts when it ends.
    if (!m_reading) TransferBehindPin(m_flash, Frame(), PinAsserted(), m_violations);
    // Clearing the command lets status reads and page packets, which refuse while one is open, go
    // through.
    m_command.reset();
    m_reading = false;
}

ChipAnswer MStarScaler::IspWrite(const UsbSetup& setup, const uint8_t* data) {
    const std::vector<uint8_t> bytes(data, data + setup.length);
    if (bytes == kIspKey) {
        // The key opens ISP mode only while IspMayOpen holds.
        if (!IspMayOpen()) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "ISP entry while the CPU runs");
        m_isp = true;
        return ChipAnswer::Done;
    }
    if (!m_isp) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "ISP command outside ISP mode");
    if (bytes.size() == 1 && bytes[0] == kLeaveIsp) {
        m_isp = false;
        // Leaving ISP mode drops any open command without carrying it out.
        m_command.reset();
        return ChipAnswer::Done;
    }
    if (bytes.size() >= 2 && bytes[0] == kCommandMark) {
        // The earlier command is replaced without being executed; only a violation is recorded.
        if (m_command) m_violations.Record(ViolationKind::MalformedCommand, 0, "MStar scaler: command without an end");
        m_command = std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
        m_reading = false;
        m_readSoFar = 0;
        return ChipAnswer::Done;
    }
    // Turn and end bytes count only while a command is open; otherwise they fall through to the
    // refusal.
    if (bytes.size() == 1 && m_command && (bytes[0] == kTurnToRead || bytes[0] == kEndCommand)) {
        if (bytes[0] == kTurnToRead) {
            m_reading = true;
        } else {
            EndCommand();
        }
        return ChipAnswer::Done;
    }
    return Refuse(ViolationKind::MalformedCommand, setup, "ISP write of an unknown form");
}

ChipAnswer MStarScaler::IspRead(const UsbSetup& setup, uint8_t* data) {
    if (!m_isp) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "ISP read outside ISP mode");
    if (setup.value == kStatusValue) {
        // The status byte comes from the flash's own read-status reply, not from any open command.
        if (setup.length != 1 || m_command) return Refuse(ViolationKind::MalformedCommand, setup, "status read");
        data[0] = m_flash.Reply(spi::kReadStatus, 1)[0];
        return ChipAnswer::Done;
    }
    if (!m_command || !m_reading) return Refuse(ViolationKind::MalformedCommand, setup, "ISP read without a read command");
    SpiFrame frame = Frame();
    if (frame.hasAddress) {
        // Data reads go on from where the last read ended.
        frame.address += static_cast<uint32_t>(m_readSoFar);
        frame.in = data;
        frame.inSize = setup.length;
        m_flash.Transfer(frame);
    } else {
        // A reply stream (identification, status) is clocked from its start.
        std::vector<uint8_t> stream(m_readSoFar + setup.length);
        frame.in = stream.data();
        frame.inSize = stream.size();
        m_flash.Transfer(frame);
        std::copy(stream.begin() + static_cast<std::ptrdiff_t>(m_readSoFar), stream.end(), data);
    }
    m_readSoFar += setup.length;
    return ChipAnswer::Done;
}

ChipAnswer MStarScaler::PagePacket(const UsbSetup& setup, const uint8_t* data) {
    if (!m_isp) return Refuse(ViolationKind::RequestOutsideIspMode, setup, "page packet outside ISP mode");
    const size_t index = static_cast<size_t>(
        std::find(kPacketValues.begin(), kPacketValues.end(), setup.value) - kPacketValues.begin());
    // Only the first packet is checked for the mark and the page-program opcode.
    const bool firstWellFormed = index != 0 || (data[0] == kCommandMark && data[1] == spi::kPageProgram);
    // Any packet out of order, of the wrong length or malformed, or one sent while an ISP command
    // is open, discards the partial page. The next page must start again from packet 0.
    if (index != m_nextPacket || setup.length != kPacketLengths[index] || !firstWellFormed || m_command) {
        m_nextPacket = 0;
        m_page.clear();
        return Refuse(ViolationKind::MalformedCommand, setup, "page packet out of order or of a wrong form");
    }
    if (index == 0) {
        m_pageAddress = BigEndian(data + 2, 3);
        m_page.assign(data + kPageCommandBytes, data + setup.length);
    } else {
        m_page.insert(m_page.end(), data, data + setup.length);
    }
    if (++m_nextPacket < kPacketValues.size()) return ChipAnswer::Done;
    // The setting decides whether a write-enable command precedes the page program.
    if (m_settings.mstarHubWriteEnablesBeforePagePrograms) m_flash.Command(spi::kWriteEnable);
    ProgramBehindPin(m_flash, m_pageAddress, m_page, PinAsserted(), m_violations);
    m_nextPacket = 0;
    m_page.clear();
    return ChipAnswer::Done;
}

// ---- DDC/CI ----

ChipAnswer MStarScaler::Ddcci(const UsbSetup& setup, uint8_t* data) {
    if (setup.request == kDdcciRead) {
        if (setup.value != kDdcciReadValue) return Refuse(ViolationKind::UnknownRequest, setup, "DDC/CI read form");
        // The buffer is zeroed first, so a reply shorter than the read is zero-padded. Before a
        // valid message has arrived, the read is all zeros.
        std::fill_n(data, setup.length, uint8_t{0});
        if (m_ddcciAnswered) {
            std::copy_n(m_description.ddcciReply.begin(), std::min<size_t>(setup.length, m_description.ddcciReply.size()),
                        data);
        }
        return ChipAnswer::Done;
    }
    if (setup.value != 0) return Refuse(ViolationKind::UnknownRequest, setup, "DDC/CI write form");
    uint8_t check = 0;
    // For example, {0x51, 0x82, 0xD3} XORs to 0, since 0x51 ^ 0x82 is 0xD3.
    for (uint16_t i = 0; i < setup.length; ++i) check ^= data[i];
    // The last byte makes the XOR of the whole message 0; a message that fails it is ignored.
    m_ddcciAnswered = setup.length >= 3 && check == 0;
    // A failing message also clears the answered flag, so later reads return zeros. m_ddcci keeps
    // the last valid message.
    if (!m_ddcciAnswered) {
        m_violations.Record(ViolationKind::MalformedCommand, 0, "MStar scaler: DDC/CI message with a wrong checksum");
        return ChipAnswer::Done;
    }
    m_ddcci.assign(data, data + setup.length);
    return ChipAnswer::Done;
}

void MStarScaler::PowerCycle() {
    // The registers, and with them the watchdog, pause and write-protect bits, go back to their
    // described power-on values.
    m_registers = m_description.registers;
    m_registerAddress.reset();
    m_serialDebug = false;
    m_isp = false;
    m_command.reset();
    m_reading = false;
    m_nextPacket = 0;
    m_page.clear();
    m_ddcciAnswered = false;
    m_flash.PowerCycle();
}

ChipFirmware MStarScaler::Firmware() const {
    // The version is read from the flash at the described address and length.
    const std::vector<uint8_t> version = m_flash.Contents(m_description.versionAddress, m_description.versionLength);
    return {"ds", "MStar scaler", VersionBytes(version, 0, m_description.versionLength), false,
            VersionWidth(m_description.versionLength)};
}

std::optional<uint32_t> MStarScaler::ImageVersion(std::span<const uint8_t> image) const {
    // An image starts at flash address 0, so the same address applies to it.
    return VersionBytes(image, m_description.versionAddress, m_description.versionLength);
}

}  // namespace sim

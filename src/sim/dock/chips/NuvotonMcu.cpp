/*
 * Models the microcontroller's ISP loader as reached through the hub. Request 0xB6 switches
 * pass-through on or off. 0xB4 packets go to Command, which refuses a code Carry does not know and
 * ignores, with a violation, a packet sent before the last reply is ready; otherwise it builds a
 * reply from a checksum and the packet number. 0xB5 reads return the previous reply until the new
 * one's ready time. A sync sets the packet number, a start packet numbered two above it erases the
 * APROM and begins the update, and continuation packets, each two higher, write the rest.
 */
#include "sim/dock/chips/NuvotonMcu.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "sim/dock/LittleEndian.h"

namespace sim {
namespace {

constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kCommandRequest = 0xB4;
constexpr uint8_t kReplyRequest = 0xB5;
constexpr uint8_t kPassThroughRequest = 0xB6;
constexpr uint16_t kLoaderIndex = 0x0060;

constexpr uint8_t kCmdUpdateAprom = 0xA0;
constexpr uint8_t kCmdContinue = 0x00;
constexpr uint8_t kCmdSync = 0xA4;
constexpr uint8_t kCmdVersion = 0xA6;

// A start packet holds its number, address and length before its data, so 48 of its 60 bytes are
// data. A continuation packet holds its number and then 56 data bytes.
constexpr uint32_t kStartData = 12;
constexpr uint32_t kContinueData = 4;

uint64_t NowMs() { return platform::Clock().TickMs(); }

}  // namespace

NuvotonMcu::NuvotonMcu(const NuvotonMcuDescription& description, const DockModelSettings& settings,
                       ViolationLog& violations)
    : m_description(description),
      m_settings(settings),
      m_violations(violations),
      m_aprom(description.apromSize, description.aprom) {}

BridgedChipMaker NuvotonMcu::Maker(const NuvotonMcuDescription& description) {
    return [description](const BridgedChipContext& context) -> std::unique_ptr<BridgedChip> {
        return std::make_unique<NuvotonMcu>(description, context.settings, context.violations);
    };
}

void NuvotonMcu::PowerCycle() {
    // Any tear happens before the loader state below is cleared.
    if (m_settings.powerLossTearsRunningWrite) m_aprom.Tear(m_settings.tornWriteDonePercent);
    m_passThrough = false;
    m_reply = {};
    m_previousReply = {};
    m_replyReadyMs = 0;
    // With no last number, packets are out of sequence until a new sync.
    m_lastNumber.reset();
    // m_written is kept, so BytesWritten still reports the interrupted update.
    m_update.reset();
}

ChipAnswer NuvotonMcu::Refuse(const UsbSetup& setup, const char* why) {
    m_violations.Record(ViolationKind::UnknownRequest, setup.value,
                        "MCU: " + std::string(why) + ": " + Describe(setup));
    return ChipAnswer::Stalled;
}

ChipAnswer NuvotonMcu::Request(const UsbSetup& setup, uint8_t* data) {
    switch (setup.request) {
        case kPassThroughRequest:
            return PassThroughRequest(setup, data);
        case kCommandRequest:
            if (setup.requestType != kVendorOut || setup.index != kLoaderIndex || setup.length != kPacketSize)
                return Refuse(setup, "command packet form");
            // Without pass-through the request stalls with no violation recorded.
            return m_passThrough ? Command(setup, data) : ChipAnswer::Stalled;
        case kReplyRequest:
            if (setup.requestType != kVendorIn || setup.value != 0 || setup.index != kLoaderIndex ||
                setup.length != kReplySize)
                return Refuse(setup, "reply read form");
            if (!m_passThrough) return ChipAnswer::Stalled;
            std::copy(CurrentReply().begin(), CurrentReply().end(), data);
            return ChipAnswer::Done;
        default:
            return ChipAnswer::NotMine;
    }
}

ChipAnswer NuvotonMcu::PassThroughRequest(const UsbSetup& setup, const uint8_t* data) {
    // Accepts exactly one zero data byte with wValue 0 (off) or 1 (on).
    if (setup.requestType != kVendorOut || setup.index != 0 || setup.length != 1 || setup.value > 1 || data[0] != 0)
        return Refuse(setup, "pass-through form");
    m_passThrough = setup.value == 1;
    return ChipAnswer::Done;
}

const NuvotonMcu::Reply& NuvotonMcu::CurrentReply() const {
    return NowMs() < m_replyReadyMs ? m_previousReply : m_reply;
}

ChipAnswer NuvotonMcu::Command(const UsbSetup& setup, const uint8_t* packet) {
    const uint8_t code = static_cast<uint8_t>(setup.value);
    if (setup.value > 0xFF) return Refuse(setup, "command code");
    // A packet that arrives too early changes nothing but is still answered Done.
    if (NowMs() < m_replyReadyMs) {
        m_violations.Record(ViolationKind::CommandWhileBusy, code, "MCU: a command before the last one's reply");
        return ChipAnswer::Done;
    }
    const Reply previous = m_reply;
    // An unknown code leaves both replies untouched.
    if (!Carry(code, packet)) return Refuse(setup, "command not modelled");
    uint32_t sum = code;
    // The checksum is the code plus all 60 packet bytes, kept to 16 bits in reply bytes 0-1. For
    // example, code 0xA6 with a zero packet gives 0xA6.
    for (uint16_t i = 0; i < kPacketSize; ++i) sum += packet[i];
    const uint32_t number = le::Get32(packet);
    m_reply.fill(0);
    le::Put16(m_reply.data(), static_cast<uint16_t>(sum));
    le::Put32(m_reply.data() + 4, number + 1);
    if (code == kCmdVersion) m_reply[8] = m_description.loaderVersion;
    // The previous reply is replaced only once the command has been carried out.
    m_previousReply = previous;
    const uint32_t delay =
        code == kCmdVersion ? 0 : code == kCmdUpdateAprom ? m_settings.mcuStartReplyMs : m_settings.mcuPacketReplyMs;
    m_replyReadyMs = NowMs() + delay;
    m_aprom.RunsUntil(m_replyReadyMs);
    return ChipAnswer::Done;
}

bool NuvotonMcu::Carry(uint8_t code, const uint8_t* packet) {
    const uint32_t number = le::Get32(packet);
    switch (code) {
        case kCmdVersion:
            return true;
        case kCmdSync:
            // A sync sets the sequence base without any check.
            m_lastNumber = number;
            return true;
        case kCmdUpdateAprom:
            // An out-of-sequence start is recorded by InSequence and not carried out, yet it still
            // gets a reply.
            if (InSequence(number)) StartUpdate(packet);
            return true;
        case kCmdContinue:
            if (!InSequence(number)) return true;
            // A continuation with no update still advances the sequence number before the
            // violation is recorded.
            if (!m_update) {
                m_violations.Record(ViolationKind::MalformedCommand, number, "MCU: data without a started update");
                return true;
            }
            WriteData(packet + kContinueData, kPacketSize - kContinueData);
            return true;
        default:
            return false;
    }
}

bool NuvotonMcu::InSequence(uint32_t number) {
    // Each number must be two above the last accepted one, e.g. sync 1, start 3, continue 5. A
    // failing number leaves the last one unchanged.
    if (!m_lastNumber || number != *m_lastNumber + 2) {
        m_violations.Record(ViolationKind::MalformedCommand, number, "MCU: a packet out of sequence, not programmed");
        return false;
    }
    m_lastNumber = number;
    return true;
}

void NuvotonMcu::StartUpdate(const uint8_t* packet) {
    const uint32_t address = le::Get32(packet + 4);
    const uint32_t length = le::Get32(packet + 8);
    // The old update is dropped before the checks, so a rejected start leaves continuation packets
    // with no update to write.
    m_update.reset();
    m_written = 0;
    if (length == 0 || !m_aprom.Contains(address, length)) {
        m_violations.Record(ViolationKind::AddressBeyondPart, address, "MCU: an update outside the APROM");
        return;
    }
    // The whole APROM is erased, not just the updated range.
    m_aprom.Erase(0, static_cast<uint32_t>(m_aprom.Size()));
    m_update = Update{address, length, 0};
    WriteData(packet + kStartData, kPacketSize - kStartData);
}

void NuvotonMcu::WriteData(const uint8_t* data, uint32_t available) {
    Update& u = *m_update;
    // Writes are clipped to what the update still needs. For example, with length 100 the start
    // writes 48 bytes, the next continuation 52, and later ones 0.
    const uint32_t n = std::min(available, u.length - u.position);
    m_aprom.Program(u.address + u.position, std::span<const uint8_t>(data, n), m_violations, "MCU");
    u.position += n;
    m_written = u.position;
}

ChipFirmware NuvotonMcu::Firmware() const {
    // The version is read from the current APROM contents at the described offset and length.
    return {"mcu", "Nuvoton microcontroller",
            VersionBytes(m_aprom.Bytes(), m_description.versionOffset, m_description.versionLength), false,
            VersionWidth(m_description.versionLength)};
}

std::optional<uint32_t> NuvotonMcu::ImageVersion(std::span<const uint8_t> image) const {
    return VersionBytes(image, m_description.versionOffset, m_description.versionLength);
}

}  // namespace sim

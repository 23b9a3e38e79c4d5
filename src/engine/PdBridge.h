#pragma once
// The Power Delivery bridge request: one vendor request (bRequest 0xA9, wIndex 0) whose wValue
// names a sub-command in its low byte and carries the sub-command's fields in its high byte. The
// hub forwards it to the Power Delivery controller behind it. This header is the one place that
// knows the sub-commands, their wValue forms and their reply layouts.
#include <cstdint>

namespace pd_bridge {

constexpr uint8_t kRequest = 0xA9;

enum SubCommand : uint8_t {
    kRunningState = 0x00,   // IN 1: 0 the controller runs its ISP code, else its firmware
    kSink = 0x01,           // OUT: switch to sink; IN 1: the sink status (0x81 sink)
    kEnterIsp = 0x03,       // OUT: into the controller's ISP mode
    kWriteChunk = 0x04,     // OUT 64 (8 in the one-chunk form): firmware bytes into a bank
    kBankStatus = 0x05,     // IN 1: bank status
    kReadChunk = 0x06,      // IN 64: firmware bytes of a bank
    kSoftwareReset = 0x07,  // OUT: the hub restarts the controller
    kSelectPort = 0x09,     // OUT: the controller (port 0 or 1) that later sub-commands address
    kIspType = 0x0A,        // IN 2: controller count and update method
    kVersion = 0x0D,        // IN 6: version record; OUT 64: chunked data write
    kFlashControl = 0x0E,   // OUT: the hub takes the SPI flash it shares with the controller
};

constexpr uint16_t kChunkSize = 64;
constexpr uint16_t kOneChunkSize = 8;
constexpr uint16_t kRunningStateSize = 1;
constexpr uint16_t kSinkStatusSize = 1;
constexpr uint16_t kBankStatusSize = 1;
constexpr uint16_t kIspTypeSize = 2;
constexpr uint16_t kVersionSize = 6;
constexpr uint8_t kSinkStatusSink = 0x81;

// Highest bank number that the chunk form (bits 9 to 15) can carry.
constexpr int kMaxChunkBank = 0x7F;

// A data chunk of sub-command 0x04 or 0x06: bank in bits 9-15, bit 8 set while more chunks of the
// transfer follow (0x104 bank 0 more, 0x004 bank 0 last, 0x304 bank 1 more, 0x204 bank 1 last).
constexpr uint16_t ChunkValue(uint8_t sub, int bank, bool last) {
    return static_cast<uint16_t>((bank << 9) | (last ? 0 : 0x100) | sub);
}
// Sub-command 0x0D sent OUT: bit 8 only on the last chunk.
constexpr uint16_t DataWriteValue(bool last) { return static_cast<uint16_t>((last ? 0x100 : 0) | kVersion); }
// Sub-command 0x05: bank 0 as 0, bank 1 as 2 in the high byte; any other bank n as n.
constexpr uint16_t BankStatusValue(int bank) {
    return static_cast<uint16_t>(((bank == 1 ? 2 : bank) & 0xFF) << 8 | kBankStatus);
}
// Sub-command 0x09 for a port.
constexpr uint16_t SelectPortValue(int port) { return static_cast<uint16_t>((port & 0xFF) << 8 | kSelectPort); }

// ---- Replies ----

// Update-method codes (the values of the setting "IspType").
constexpr int kMethodUnknown = 0;
constexpr int kMethodShareMemory = 1;
constexpr int kMethodI2c = 2;
constexpr int kMethodBillboard = 3;

// Byte 1 of the 0x0A reply as an update-method code.
constexpr int UpdateMethodOf(uint8_t replyByte) {
    switch (replyByte) {
        case 0: return kMethodBillboard;
        case 1: return kMethodShareMemory;
        case 2: return kMethodI2c;
        default: return kMethodUnknown;
    }
}

// Offsets in the 6-byte 0x0D reply.
constexpr int kVersionPort0Offset = 0;  // u16 little-endian
constexpr int kRunningBlockOffset = 2;
constexpr int kVersionPort1Offset = 3;  // u16 little-endian

// The firmware version of a PD port in a 0x0D reply: port 1 from bytes 3-4, any other port from 0-1.
inline uint16_t VersionOfPort(const uint8_t* reply, int port) {
    const int at = port == 1 ? kVersionPort1Offset : kVersionPort0Offset;
    return static_cast<uint16_t>(reply[at] | reply[at + 1] << 8);
}

}  // namespace pd_bridge

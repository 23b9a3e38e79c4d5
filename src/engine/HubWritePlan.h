#pragma once
// The plan of one write of the older hubs' flash flows, worked out before the flash is touched:
// the region and its bank base, the packets that write it and those that read it back, and the
// request forms that carry a packet's address. It holds no engine state; CISP fills it in and one
// executor (CISP::RunWritePlan) carries it out.
#include <cstdint>
#include <vector>

#include "engine/FlashRecord.h"
#include "engine/KvFilterProtocol.h"

namespace kvi {

// A run of bytes of the working copy, `offset` from the region's start.
struct HubWritePacket {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool operator==(const HubWritePacket&) const = default;
};
using HubWritePackets = std::vector<HubWritePacket>;

// How the packets of one write travel: a request template per direction; each packet's flash
// address (the bank base plus its offset) goes into wValue when `addressInValue`, else wIndex.
struct HubWriteRequests {
    kvflt::UsbSetup write;
    kvflt::UsbSetup read;
    bool addressInValue = false;
    // The address's bits 16 to 19 go into wValue bits 12 to 15 as well (32-bit offsets).
    bool wideAddress = false;
    uint32_t base = 0;
    bool operator==(const HubWriteRequests&) const = default;
};

// What the request forms of a hub firmware write depend on.
struct HubWriteForm {
    int hubKind = 0;
    int method = 0;  // the hub's read/write method: 3, 4 or other
    int bank = 0;
    FlashRecord part;
    bool maskRom5826102 = false;  // a hub in mask-ROM code whose MASK project is "5826102"
    uint8_t writeCode = 0x83;
    uint8_t readCode = 0x82;
};

class HubWritePlan {
public:
    // Method 3 and 4 forms of the write and read requests.
    static constexpr uint8_t kMethodWrite = 0xCB;
    static constexpr uint8_t kMethodRead = 0xCA;
    static constexpr uint32_t kSectorSize = 0x1000;
    // An image's size in KB lies at this offset.
    static constexpr uint32_t kSizeByteOffset = 0xFB;
    static constexpr uint32_t kBank64K = 0x10000;
    // The largest packet: wLength cannot carry a 64 KB one (the multi-token read size of a 64 KB
    // image), so larger packet sizes are taken as this.
    static constexpr uint32_t kMaxPacket = 0x8000;
    // The write progress of a multi-token write (the host-bridge writes report 0 instead).
    static constexpr uint8_t kMultiTokenWriteProgress = 50;

    // The bytes one bank of `kind` holds for its firmware: 20 KB (2), 24 KB (7, 9, 12), the image's
    // size byte in KB (11, 13 to 16); 0 for any other kind.
    static uint32_t RegionSize(int kind, uint8_t sizeByte);
    // The most a bank of `kind` may hold: the 32 KB between the banks at 0 and 0x8000, a 64 KB bank
    // of kind 11 or 13 and 16; 0 for an unknown kind.
    static uint32_t BankLimit(int kind);
    // The working copy's length for a region of `regionSize` bytes.
    static uint32_t CopySize(int kind, uint32_t regionSize);
    // Where bank `bank` starts in the addresses that wIndex carries: 0x8000 for bank 1 of kinds 7,
    // 9, 12, 14 and 15, else 0 (kind 11 names its bank in wValue).
    static uint32_t BankBase(int kind, int bank);
    // The flash address of the bank's first byte, for erases.
    static uint32_t BankStart(int kind, int bank);
    // Kinds whose two banks lie at 0 and 0x8000.
    static bool HasLowBanks(int kind);

    // The write packets of a hub firmware region of `regionSize` bytes from an image of
    // `imageLength` bytes (at most the region is taken), `packet` bytes each. Kinds 2, 7, 9 and 12
    // write the image's packets and then the region's last packet, which holds the checksum (the
    // gap between stays 0xFF); the others write the whole region in order.
    static HubWritePackets FirmwarePackets(int kind, uint32_t regionSize, uint32_t imageLength, uint32_t packet);
    // `total` bytes in packets of `packet` bytes; the last one is shortened to what remains.
    static HubWritePackets EvenPackets(uint32_t total, uint32_t packet);

    // The request forms of a hub firmware write (bank 0 or 1, or the kind-11 64 KB bank).
    static HubWriteRequests FirmwareRequests(const HubWriteForm& form);
    // The request forms of a write of the 64 KB bank `bank` through the flash's plain addressing
    // (the bank in wValue's high nibble, unless the part programs through its own opcode).
    static HubWriteRequests BankRequests(const FlashRecord& part, int bank, uint8_t writeCode, uint8_t readCode);
    // The request forms of writes at 32-bit flash addresses (the whole flash, a region): wValue
    // carries address bits 16 to 19 over the program-function bits of a part that has them.
    static HubWriteRequests WideRequests(const FlashRecord& part, uint32_t base, uint8_t writeCode, uint8_t readCode);
    // The request that writes or reads `packet`.
    static kvflt::UsbSetup PacketSetup(const HubWriteRequests& requests, bool write, const HubWritePacket& packet);

    // Progress after write packet i of `count` (`multiTokenValue` throughout a multi-token write),
    // and after read packet j of `count`; halved with `half`.
    static uint8_t WriteProgress(uint32_t i, uint32_t count, bool multiToken, bool half,
                                 uint8_t multiTokenValue = kMultiTokenWriteProgress);
    static uint8_t ReadProgress(uint32_t j, uint32_t count, bool multiToken, bool half);
};

}  // namespace kvi

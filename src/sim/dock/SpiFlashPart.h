#pragma once
// The description of one SPI flash part: how it identifies itself, its geometry, its erase
// commands and timings, and its block protection.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One erase command of the part; size 0 erases the whole chip (sent without an address).
struct SpiEraseCommand {
    uint8_t opcode = 0;
    uint32_t size = 0;
    uint32_t busyMs = 0;
};

// What the part clocks out after an identification opcode. `addressBytes` dummy address bytes
// must follow the opcode before the reply starts; the reply stream repeats.
struct SpiIdReply {
    uint8_t opcode = 0;
    uint8_t addressBytes = 0;
    std::vector<uint8_t> bytes;
};

struct SpiFlashPart {
    std::string name;
    uint32_t sizeBytes = 0;
    uint32_t pageSize = 256;
    std::vector<SpiIdReply> idReplies;
    std::vector<SpiEraseCommand> eraseCommands;
    uint32_t pageProgramMs = 1;
    uint32_t statusWriteMs = 10;
    // Status-register bits that are block-protect bits, and bits a status write can change.
    uint8_t protectBits = 0x1C;
    uint8_t writableStatusBits = 0x9C;
    // 0x50 enables the next status write (as write-enable does).
    bool hasEnableWriteStatus = true;
    // A bare opcode that, after write-enable, clears every block-protect bit; 0 when none.
    uint8_t globalUnlockOpcode = 0;
    // Auto-address-increment word programming (0xAD on parts that have it); 0 when none. The first
    // frame carries the address and one word (two bytes), each further frame the opcode and the
    // next word; write-disable (0x04) ends it. Write-enable stays set while it runs.
    uint8_t aaiOpcode = 0;

    // A typical 25-series part: JEDEC ID (0x9F), RES (0xAB) and REMS (0x90) identification, 4 KB
    // sector (0x20), 32 KB (0x52) and 64 KB (0xD8) block and chip (0xC7, 0x60) erase.
    static SpiFlashPart Typical(std::string name, uint8_t maker, uint8_t type, uint8_t capacity,
                                uint32_t sizeBytes);

    const SpiIdReply* FindIdReply(uint8_t opcode) const;
    const SpiEraseCommand* FindErase(uint8_t opcode) const;
    // The busy time of the first erase command of this size (0 when none).
    uint32_t EraseMs(uint32_t size) const;
};

}  // namespace sim

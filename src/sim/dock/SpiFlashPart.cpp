/*
 * Builds typical 25-series part descriptions and looks up a part's identification replies, erase
 * commands and erase timings. Each lookup scans its vector in order and takes the first match.
 */
#include "sim/dock/SpiFlashPart.h"

#include <utility>

namespace sim {

SpiFlashPart SpiFlashPart::Typical(std::string name, uint8_t maker, uint8_t type, uint8_t capacity,
                                   uint32_t sizeBytes) {
    SpiFlashPart part;
    part.name = std::move(name);
    part.sizeBytes = sizeBytes;
    // RES (0xAB) and REMS (0x90) wait for three dummy address bytes before replying; JEDEC ID
    // (0x9F) replies at once.
    part.idReplies = {
        {0x9F, 0, {maker, type, capacity}},
        {0xAB, 3, {capacity}},
        {0x90, 3, {maker, capacity}},
    };
    part.eraseCommands = {
        {0x20, 0x1000, 50},
        {0x52, 0x8000, 150},
        {0xD8, 0x10000, 250},
        {0xC7, 0, 4000},
        {0x60, 0, 4000},
    };
    return part;
}

const SpiIdReply* SpiFlashPart::FindIdReply(uint8_t opcode) const {
    for (const SpiIdReply& r : idReplies) {
        if (r.opcode == opcode) return &r;
    }
    return nullptr;
}

const SpiEraseCommand* SpiFlashPart::FindErase(uint8_t opcode) const {
    for (const SpiEraseCommand& e : eraseCommands) {
        if (e.opcode == opcode) return &e;
    }
    return nullptr;
}

// Matches on size, so size 0 gives the chip-erase time: 4000 ms for a Typical part, taken from
// 0xC7, which comes first.
uint32_t SpiFlashPart::EraseMs(uint32_t size) const {
    for (const SpiEraseCommand& e : eraseCommands) {
        if (e.size == size) return e.busyMs;
    }
    return 0;
}

}  // namespace sim

#pragma once
// The write-protect pin of a scaler's SPI flash, driven by one of the scaler's GPIOs: while it is
// asserted the flash swallows every status write, program and erase.
#include <cstdint>
#include <vector>

#include "sim/dock/SpiFlash.h"
#include "sim/dock/ViolationLog.h"

namespace sim {

// True when `opcode` changes the part's status register or array.
bool ChangesFlash(const SpiFlashPart& part, uint8_t opcode);

// Sends `frame` to `flash`, unless the pin is asserted and the frame would change the flash: then
// it is swallowed and recorded.
void TransferBehindPin(SpiFlash& flash, const SpiFrame& frame, bool pinAsserted, ViolationLog& violations);
// A page program of `bytes` at `address` the same way.
void ProgramBehindPin(SpiFlash& flash, uint32_t address, const std::vector<uint8_t>& bytes, bool pinAsserted,
                      ViolationLog& violations);

}  // namespace sim

/*
 * Puts a write-protect pin in front of an SPI flash: while the pin is asserted, frames that would
 * change the flash are dropped and logged, and every other frame reaches the flash unchanged.
 */
#include "sim/dock/chips/WriteProtectPin.h"

#include <string>

namespace sim {

// A part whose aaiOpcode is 0 has no such opcode, so the last test never matches opcode 0.
bool ChangesFlash(const SpiFlashPart& part, uint8_t opcode) {
    return opcode == spi::kWriteStatus || opcode == spi::kPageProgram || part.FindErase(opcode) != nullptr ||
           (part.aaiOpcode != 0 && opcode == part.aaiOpcode);
}

void TransferBehindPin(SpiFlash& flash, const SpiFrame& frame, bool pinAsserted, ViolationLog& violations) {
    if (pinAsserted && ChangesFlash(flash.Part(), frame.opcode)) {
        violations.Record(ViolationKind::WriteWhileProtected, frame.address,
                          flash.Part().name + ": opcode " + std::to_string(frame.opcode) +
                              " swallowed while the write-protect pin is asserted");
        return;
    }
    flash.Transfer(frame);
}

void ProgramBehindPin(SpiFlash& flash, uint32_t address, const std::vector<uint8_t>& bytes, bool pinAsserted,
                      ViolationLog& violations) {
    // The frame points into `bytes` rather than holding its own copy, so it is handed on at once
    // while the vector is alive.
    SpiFrame frame;
    frame.opcode = spi::kPageProgram;
    frame.hasAddress = true;
    frame.address = address;
    frame.out = bytes.data();
    frame.outSize = bytes.size();
    TransferBehindPin(flash, frame, pinAsserted, violations);
}

}  // namespace sim

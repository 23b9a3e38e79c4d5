#pragma once
// Every choice the virtual dock makes where the real hardware's behaviour is not written down.
// Each knob below is such a choice, not a fact: a test that depends on one names the setting (or
// sets it) so the reader sees that the outcome is the model's pick. Fixed picks that have no knob
// are listed at the end of this file.
#include <cstdint>

#include "platform/DevicePort.h"

namespace sim {

// Which of the two vendor request-code sets a hub answers.
enum class HubRequestCodes {
    Classic,    // 0x81 mode, 0x82 read, 0x83 write
    Alternate,  // 0xA1 mode, 0xA2 read, 0xA3 write
    Both,
};

struct DockModelSettings {
    // --- The filter driver's port ---

    // The driver's device name is matched without regard to case, as Windows object names are.
    bool deviceNameIgnoresCase = true;
    // The 19 bytes of the device-count reply other than the count.
    uint8_t countReplyFiller = 0x00;
    // The error of a request that the hub stalls (or refuses).
    uint32_t stallError = platform::kErrorGenFailure;
    // The error of a request whose SerialNo is not the current device list's.
    uint32_t staleSerialError = platform::kErrorDeviceNotConnected;
    // The error of a request (or ID query) naming a handle that is not in the current list.
    uint32_t unknownHandleError = platform::kErrorDeviceNotConnected;
    // The error when an output buffer cannot hold the answer (count, list, ID text).
    uint32_t bufferTooSmallError = platform::kErrorInsufficientBuffer;
    // The error of a malformed buffer (too short, lengths that disagree, missing buffer).
    uint32_t malformedRequestError = platform::kErrorInvalidParameter;
    // The error of an I/O-control code the driver does not know (ERROR_INVALID_FUNCTION).
    uint32_t unknownIoctlError = 1;
    // A USB request buffer must be exactly 16 + wLength bytes; otherwise a longer one is accepted.
    bool requireExactRequestLength = true;
    // An injected time-out costs this much virtual time and fails with `timeoutError`.
    uint32_t transferTimeoutMs = 5000;
    uint32_t timeoutError = platform::kErrorSemTimeout;
    // Each re-enumeration adds this to the device list's serial number.
    uint32_t listSerialStep = 1;
    // A hub that re-attaches itself (mode request, wValue 3) renews the handles of every record, not
    // only its own.
    bool reattachRenewsEveryHandle = false;

    // --- The hub's ISP bridge ---

    HubRequestCodes requestCodes = HubRequestCodes::Both;
    // The hub sends write-enable (0x06) to the flash before each erase, status-write and
    // data-write request of its own accord. Off: only what the host sends reaches the flash.
    bool hubWriteEnablesBeforeWrites = true;
    // A bare status-write opcode (0x01 sent with function 6) reaches the flash as a status write of
    // 0x00 (the bridge clocking a zero data byte). Off: it is a malformed command the flash ignores.
    bool bareStatusWriteClearsStatus = false;
    // The reply of "read firmware-update I/O" (0xC0 0x90).
    uint8_t firmwareUpdateIoByte = 0x00;
    // The slave-hub bridge check (read code, wValue 0x0008) when no slave hub is behind the bridge:
    // off, the ten reply bytes are idle bus bytes (an I2C read that nobody drives); on, it stalls.
    bool absentSlaveHubStalls = false;
    // What a hub register (0x72/0x73, wValue 4) reads before anything was written to it.
    uint8_t hubRegisterResetValue = 0x00;

    // --- The flash chip ---

    // What the flash clocks out when it drives nothing: for an opcode without a reply, during the
    // dummy address phase, and for reads while it is busy.
    uint8_t idleBusByte = 0xFF;
    // A program or erase that the block protection swallows also clears the write-enable latch.
    bool protectedWriteClearsWel = true;
};

// Fixed picks (no knob):
// - Block protection: any set BP bit protects the whole array.
// - A hub without a flash part knows no vendor request at all: every request to it stalls.
// - Vendor requests of an unknown form stall and are recorded as violations; so are flash
//   requests (read and write codes) outside ISP mode. The mode request, 0x90, the slave-hub bridge
//   check, the hub registers and the I2C master work in either mode.
// - Flash data addresses: wValue bits 12-15 are address bits 16-19, wIndex address bits 0-15; the
//   other wValue bits of a data request are ignored. Addresses past the part wrap, as on the chip.
//   A 20-bit address reaches 1 MB; nothing above it can be requested.
// - Identification reads: function 2 clocks the opcode alone, function 1 the opcode and three
//   dummy address bytes; a part's reply stream repeats.
// - Erase (write code, function 1): wIndex with bit 8 set is the address code
//   0x100 | (4 KB sector << 4) | 64 KB block; wIndex 0 sends the opcode alone; others stall.
// - Write code, function 2: the high byte of wValue is written to the status register (after the
//   hub's write-enable, see above). Function 6: the high byte goes to the flash as a bare opcode.
// - Write code with a data stage and a function other than 0, 1, 2 and 6 (a part's program
//   function): the high byte of wValue is the program opcode and wIndex the whole address, so
//   such writes reach the first 64 KB only (the hub cannot take address bits from a wValue whose
//   high byte is an opcode). The hub write-enables (as above), then sends the opcode: the part's
//   AAI opcode word by word (the address with the first word, an odd last byte padded with 0xFF,
//   write-disable after the last word), any other opcode as one frame with the address and data.
//   AAI words complete within the hub's own transfer (no busy time).
// - Mode request function 2 (switch to the mask-ROM code): the hub drops off the bus, attaches
//   again and runs its mask-ROM code, which answers the same requests; its listing does not
//   change. Any later reboot (re-attach, reset, power) runs the flash firmware again.
// - Slave-hub bridge check: wLength must be 10; with a slave hub the reply is 55 AA five times.
// - Hub registers (0xC0 0x72 read, 0x40 0x73 write, wValue 4, wIndex the register, one byte): a
//   plain byte store that survives reboots.
// - I2C master (0xAE, wValue slave << 8 | register, wLength bytes from the register on, the
//   register wrapping at 256): only devices the test attached answer; an absent slave stalls (a
//   NAK, which is no host fault and not recorded as a violation).
// - Not modelled (they stall as unknown forms): the read/write method 3 and 4 forms (0xCA, 0xCB,
//   the 0x200 and 0x300 erase address forms).
// - A hub's re-attach and every re-enumeration take effect after the request completes; handles
//   issued afterwards are never reused. Instance and container IDs stay the same.
// - A replug power-cycles the flash: volatile state (write-enable latch) clears and a running
//   erase or program is complete. A reset reboots the hubs only.
// - Opening the driver works while the dock is disconnected (the driver stays loaded); every I/O
//   control fails then.

}  // namespace sim

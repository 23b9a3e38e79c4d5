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
//   requests (read and write codes) outside ISP mode. The mode request and 0x90 work in either mode.
// - Flash data addresses: wValue bits 12-15 are address bits 16-19, wIndex address bits 0-15; the
//   other wValue bits of a data request are ignored. Addresses past the part wrap, as on the chip.
// - Identification reads: function 2 clocks the opcode alone, function 1 the opcode and three
//   dummy address bytes; a part's reply stream repeats.
// - Erase (write code, function 1): wIndex with bit 8 set is the address code
//   0x100 | (4 KB sector << 4) | 64 KB block; wIndex 0 sends the opcode alone; others stall.
// - Data writes with a non-zero program function (the AAI form) and the other request forms that
//   a later model step adds (mask-ROM switch, slave-hub bridge check, method 3 and 4) stall.
// - A hub's re-attach and every re-enumeration take effect after the request completes; handles
//   issued afterwards are never reused. Instance and container IDs stay the same.
// - A replug power-cycles the flash: volatile state (write-enable latch) clears and a running
//   erase or program is complete. A reset reboots the hubs only.
// - Opening the driver works while the dock is disconnected (the driver stays loaded); every I/O
//   control fails then.

}  // namespace sim

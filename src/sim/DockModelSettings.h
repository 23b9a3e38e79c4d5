#pragma once
// Every choice the virtual dock makes where the real hardware's behaviour is not written down.
// Each knob below is such a choice, not a fact: a test that depends on one names the setting (or
// sets it) so the reader sees that the outcome is the model's pick. Fixed picks that have no knob
// are listed at the end of this file.
#include <cstdint>
#include <string>

#include "platform/DevicePort.h"

namespace sim {

// Which of the two vendor request-code sets a hub answers.
enum class HubRequestCodes {
    Classic,    // 0x81 mode, 0x82 read, 0x83 write
    Alternate,  // 0xA1 mode, 0xA2 read, 0xA3 write
    Both,
};

// What the mode request's function 2 needs before it sends a hub into its mask-ROM code.
enum class MaskRomSwitch {
    ModeRequestAlone,  // function 2 switches whatever register 0x06FF holds
    NeedsRegister,     // only with register 0x06FF holding 1; otherwise function 2 restarts the firmware
};

// Which of a Power Delivery controller's two banks it boots first (the other when the first holds
// no valid image).
enum class PdBootOrder { Bank0First, Bank1First };

// What a hub runs after power-on and after every reboot (reset, re-attach, power).
enum class HubBootSource {
    // What its flash holds, as a real hub does (sim::HubBootModel): the version of the bank it
    // boots, or its mask-ROM code when no bank holds a valid image. A description of a hub that
    // runs firmware therefore places a valid image of that firmware in the hub's flash. A bank
    // is valid by what the image format gives a hub to check: its tag (and check byte), the size
    // its header declares (its region's, on chips of a fixed image size) and the checksum over
    // that size. A cut image padded to that size and
    // sealed with a new checksum passes all three, as it would on a real hub: nothing in the
    // format tells the hub that code is missing, so the tool refuses such a file before writing.
    Flash,
    // The firmware the dock description names (its bcdDevice), whatever the flash holds: not how
    // hardware behaves, only for a test that sets it to leave booting out of the picture.
    Description,
};

// Which of two valid hub firmware images (banks A and B) the boot code starts; the same choice
// tells which of a component's two valid images in the hub's flash (its Power Delivery,
// host-bridge or card-reader image) the dock keeps for that component.
enum class HubBankChoice {
    HigherVersion,  // the higher version; bank A when both carry the same
    BankAFirst,     // bank A whenever it is valid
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
    // The time one control transfer takes through the host's USB stack, from the request to its
    // status stage: every USB request that reaches the dock (the filter driver's, the hub
    // driver's descriptor requests and WinUSB's control transfers) costs it, served or stalled;
    // the device acts at its end.
    uint32_t controlTransferMs = 1;
    // An injected time-out costs this much virtual time and fails with `timeoutError`.
    uint32_t transferTimeoutMs = 5000;
    uint32_t timeoutError = platform::kErrorSemTimeout;
    // Each re-enumeration adds this to the device list's serial number.
    uint32_t listSerialStep = 1;
    // A hub that re-attaches itself (mode request, wValue 3) renews the handles of every record, not
    // only its own.
    bool reattachRenewsEveryHandle = false;

    // --- The hub's HID interface (sim::DockHidView) ---

    // The error of a feature report the hub's HID interface refuses: a get report with nothing to
    // deliver (no request, OUT data still awaited), the closing get report of an OUT request that
    // the hub refused, and the setup report of an IN request that the hub refused.
    uint32_t hidRefusedReportError = platform::kErrorGenFailure;

    // --- The hub's ISP bridge ---

    HubRequestCodes requestCodes = HubRequestCodes::Both;
    // The hub sends write-enable (0x06) to the flash before each erase, status-write and
    // data-write request of its own accord. Off: only what the host sends reaches the flash.
    bool hubWriteEnablesBeforeWrites = true;
    // A data write (write code, function 0) that runs past the end of the part's page: on, the hub
    // programs it page by page, write-enabling before each page and waiting for the flash between
    // pages (as a hub must for the shared-flash Power Delivery image, written in 32 KB requests).
    // Off: the whole data stage goes to the flash as one page program, which wraps in its page.
    // A dock file that describes a shared-flash controller (PdMethod = 1) turns it on (sim::DockFile):
    // that controller's firmware is written only through a hub that programs page by page, so a
    // dock made with one has such a hub. The file describes hardware and has no key for this pick
    // (a key could only describe a shared-flash dock that cannot be updated); other files keep the
    // default.
    bool hubSplitsDataWritesByPage = false;
    // A bare status-write opcode (0x01 sent with function 6) reaches the flash as a status write of
    // 0x00 (the bridge clocking a zero data byte). Off: it is a malformed command the flash ignores.
    bool bareStatusWriteClearsStatus = false;
    // The erase request (write code, function 1) with wIndex 0x200 | n or 0x300 | n: the hub sends
    // the opcode with the address of 64 KB unit n (n x 0x10000) or of 32 KB unit n (n x 0x8000).
    // Off: both forms stall as unknown.
    bool unitNumberEraseForms = true;
    // A hub with a slave hub that has its own flash: once the host's bridge check (read code,
    // wValue 0x0008) was answered, the hub forwards its flash requests to the slave hub's flash
    // until the next leave-ISP-mode request; then its own flash is reached again. Off: the slave
    // hub's flash is never reached.
    bool slaveHubFlashAfterBridgeCheck = true;
    // The reply of "read firmware-update I/O" (0xC0 0x90).
    uint8_t firmwareUpdateIoByte = 0x00;
    // The slave-hub bridge check (read code, wValue 0x0008) when no slave hub is behind the bridge:
    // off, the ten reply bytes are idle bus bytes (an I2C read that nobody drives); on, it stalls.
    bool absentSlaveHubStalls = false;
    // What a hub register (0x72/0x73) reads before anything was written to it.
    uint8_t hubRegisterResetValue = 0x00;
    MaskRomSwitch maskRomSwitch = MaskRomSwitch::ModeRequestAlone;
    // A hub running its mask-ROM code forwards the Power Delivery bridge request (0xA9). Off: the
    // mask-ROM code knows no such request and stalls it.
    bool maskRomForwardsPdBridge = false;
    // A hub running its mask-ROM code forwards the requests of the chips behind its I2C bridge
    // (sim/dock/BridgedChip.h). Off: it knows none of them and stalls them as unknown requests.
    bool maskRomForwardsI2cBridge = false;
    // On a dock whose hub shares its SPI flash with the Power Delivery controller (update method 1):
    // the hub reads the flash while the controller holds it. Off: reads are refused too. Erases and
    // writes are always refused until the controller hands the flash over (0xA9 sub-command 0x0E).
    bool sharedFlashReadsWhilePdHolds = true;

    // --- The hub maker's Power Delivery controller (behind request 0xA9) ---

    // The running-state byte (sub-command 0x00) while the controller runs its firmware.
    uint8_t pdFirmwareRunningState = 0x01;
    // The sink-status byte (sub-command 0x01 IN) while the controller is not a sink.
    uint8_t pdNotSinkStatus = 0x80;
    // Entering ISP mode (sub-command 0x03) needs the sink role: a controller that runs its firmware
    // as a source completes the request and stays in its firmware.
    bool pdIspNeedsSink = true;
    // The time from sub-command 0x03 until the controller runs its ISP code.
    uint32_t pdIspEntryMs = 0;
    PdBootOrder pdBootOrder = PdBootOrder::Bank0First;
    // A bank boots only when its image's checksum holds (besides its signature).
    bool pdBootChecksChecksum = true;
    // Byte 5 of the version record (sub-command 0x0D).
    uint8_t pdVersionRecordByte5 = 0x00;

    // --- The hub maker's Power Delivery controller as its Billboard function over WinUSB ---

    // The time from a software reset until the function is back on the bus (under the same
    // instance ID, with new handles).
    uint32_t billboardReenumerationMs = 1500;
    // External-data byte 0xE0, which the tool's model check reads (bits 0 and 1 clear: the model
    // the tool programs).
    uint8_t billboardModelByte = 0x00;
    // The 16 bytes at code address 0x3FF0 while the ISP code runs.
    std::string billboardIspSignature = "R-012-20230115-1";
    // The sink-status byte (0x0006) once the controller took the sink role, and before.
    uint8_t billboardSinkStatus = 0x01;
    uint8_t billboardNotSinkStatus = 0x00;
    // Flash requests (read, write, erase) need the ISP code. Off: they work while firmware runs.
    bool billboardFlashNeedsIspCode = true;
    // A software reset into the ISP code (mode 4) reaches it. Off: the controller restarts its
    // firmware from a valid bank instead (the ISP code when no bank holds one).
    bool billboardIspResetReachesIspCode = true;
    // Devices that re-enumerated list after those that stayed, latest arrival last, as the device
    // tree adds a device that arrives. Off: the tree keeps its own order whatever arrived when.
    bool reenumeratedDevicesListLast = true;
    // The comparison result (0x0013).
    uint8_t billboardCompareVoltageResult = 0x01;

    // --- Selective suspend ---

    // While the host's power plan lets idle USB devices suspend (what the host pushed last, see
    // VirtualDock::SetSelectiveSuspendAllowed), a hub of the dock answers no vendor request (through
    // the filter driver or its HID interface) and no string descriptor request: each fails as a
    // stalled one, with no violation recorded. Whether a real hub asleep in selective suspend stays
    // silent, or the host's USB stack wakes it for the request, is not written down. Off: hubs
    // answer whatever the plan holds.
    bool hubsSilentWhileSuspendAllowed = false;

    // --- The host's device tree ---

    // The order in which the device tree lists the interfaces of a class: 0 the tree's own order
    // (the host controller's root hub, then each dock hub side and port device as attached);
    // any other value a fixed shuffle of that order drawn from this seed. Windows promises no
    // order.
    uint32_t interfaceListingSeed = 0;

    // --- TI's Power Delivery controller behind request 0xAD (sim::TiPdChip) ---

    // How long the controller stays busy after an erase task (FLem) and after each 64-byte write
    // (FLwd). During an erase every task, during a write another write, is answered with the busy
    // status 0xFF and not run (a task other than FLwd is also recorded as CommandWhileBusy); other
    // tasks during a write run once it is done.
    uint32_t tiEraseBusyMs = 200;
    uint32_t tiWriteBusyMs = 0;
    // What the controller checks of a region before it boots it (at power-on and on a restart).
    // On: a region whose header is valid boots only when its bytes up to the end of its patch code
    // are whole, as the controller was made or all written since their erase and holding what was
    // written (what the verification task checks); a region whose write was cut short, torn by a
    // power loss or laid over part of the older region is passed over for the other region, as a
    // controller with two regions must do for a write of one of them to be safe. Off: the header
    // alone decides (the magic, its configuration and patch code inside the flash).
    bool tiBootsOnlyWholeRegions = true;

    // --- The Nuvoton microcontroller's ISP loader behind requests 0xB4 to 0xB6 (sim::NuvotonMcu) ---

    // The time from a command packet until its reply is ready: the start of an APROM update (0xA0,
    // which erases the APROM) and the other commands (except the version query, answered at once).
    // A reply read earlier is the previous one; a command sent meanwhile is not carried out.
    uint32_t mcuStartReplyMs = 500;
    uint32_t mcuPacketReplyMs = 10;

    // --- Power loss (sim::FaultKind::PowerLoss) ---

    // An erase or program that a flash (the hub's SPI flash, a scaler's, the Power Delivery
    // controller's banks, TI's flash, the microcontroller's APROM) is still busy with when the power
    // goes is torn: the first `tornWriteDonePercent` of its range hold the new state, the rest what
    // they held before. Off: the operation completes as if the power had held.
    bool powerLossTearsRunningWrite = true;
    uint32_t tornWriteDonePercent = 50;
    // The time the hub maker's Power Delivery controller goes on programming a bank chunk (and, at
    // a write's first chunk, erasing the bank) after it acknowledged the request. Nothing waits for
    // it; only a power loss in that time sees it.
    uint32_t pdChunkProgramMs = 1;

    // --- The flash chip ---

    // What the flash clocks out when it drives nothing: for an opcode without a reply, during the
    // dummy address phase, and for reads while it is busy.
    uint8_t idleBusByte = 0xFF;
    // A program or erase that the block protection swallows also clears the write-enable latch.
    bool protectedWriteClearsWel = true;

    // --- Booting the hub firmware ---

    // The hub boots from its flash; a hub whose flash holds no valid firmware (a blank one) runs
    // its mask-ROM code. Booting from the description is a test's explicit pick.
    HubBootSource hubBootSource = HubBootSource::Flash;
    HubBankChoice hubBankChoice = HubBankChoice::HigherVersion;

    // --- The Realtek scaler behind the hub's register transfers (sim::RealtekScaler) ---

    // Reads of an ISP busy bit (instruction 0x60 bit 0, CRC 0x6F bit 2, program 0x6F bit 5) that
    // still show it set after the operation started; the flash's own busy time comes on top.
    uint32_t realtekBusyPolls = 2;
    // The time from a command to the microcontroller's mailbox until its answer can be read; a
    // command written again starts it anew (a time of 10 ms or more never answers the update's
    // confirmation, which reads 10 ms after each command).
    uint32_t realtekMailboxReplyMs = 5;
    // The microcontroller opens its mailbox at 0x6A when asked on 0x6E (81 AA 34 to its register
    // 0x71). Off: a microcontroller without a mailbox, as on a single-bank scaler: it answers at
    // 0x6E and acknowledges the request, and 0x6A stays nobody's (a NAK).
    bool realtekMailboxOpens = true;

    // --- The MStar scaler behind the hub's serial-debug and ISP requests (sim::MStarScaler) ---

    // The hub's bridge sends write-enable (0x06) to the scaler's flash before each page program of
    // its own accord (the update sends none before its page packets). Off: the flash refuses a
    // page program that no write-enable preceded.
    bool mstarHubWriteEnablesBeforePagePrograms = true;
};

// The virtual host's driver-install tool "DIFxCmd.exe" (sim::VirtualDriverStore): the exit code of
// a run whose quoted .inf file does not exist. The real tool's code for it is not written down;
// any code but 1 is a failure to the system.
constexpr uint32_t kDifxMissingInfExitCode = 2;

// Fixed picks (no knob):
// - The HID view (sim::DockHidView): the interface paths are
//   "\\?\hid#vid_vvvv&pid_pppp&<tag>#8&2f1d05hh&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"
//   (hh the hub number), listed in hub order while the dock is on the bus. A report of another
//   length than the interface's feature report, or whose ID is not 0, fails (invalid parameter).
//   A set report during an IN request's reply starts a new request (the reply is dropped); a get
//   report while OUT data are awaited fails and the request keeps waiting. The closing get report
//   of an OUT request and the slices past an IN reply's end carry zeros. An IN request with
//   wLength 0 is done at its setup report. A re-enumeration drops the hub's request in progress
//   and kills every handle opened before it. The driver port's fault rules do not act on the HID
//   view; it has its own (sim::HidReportFault).
// - The hub's authentication engines (sim::HubAuthResponder, attached by a test) answer 0xA4,
//   0xA5, 0xAC and the hash and RSA engine registers (0x72/0x73 with wValue 0x0005, 0x0006,
//   0x0106, 0x0306, 0x0008, 0x0108, 0x0208, 0x0009, 0x0109) before any other handling of those
//   codes; their verdicts are the test's script. Reading the digest or the signature back (0xAC
//   0x020B, 0x020C) returns what was written; the public key, the engines' start registers and
//   result blocks read zeros; the hash result flag and the RSA verdict read 1. A hub without them
//   stalls these requests as unknown.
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
// - Erase (write code, function 1): wIndex 0x1xx is the address code
//   0x100 | (4 KB sector << 4) | 64 KB block (bits 8-15 exactly 0x01); 0x2xx and 0x3xx name a unit
//   by number (see `unitNumberEraseForms`); wIndex 0 sends the opcode alone; others stall.
// - Write code, function 2: the high byte of wValue is written to the status register (after the
//   hub's write-enable, see above). Function 6: the high byte goes to the flash as a bare opcode.
// - Write code with a data stage and a function other than 0, 1, 2 and 6 (a part's program
//   function): the high byte of wValue is the program opcode and wIndex the whole address, so
//   such writes reach the first 64 KB only (the hub cannot take address bits from a wValue whose
//   high byte is an opcode). The hub write-enables (as above), then sends the opcode: the part's
//   AAI opcode word by word (the address with the first word, an odd last byte padded with 0xFF,
//   write-disable after the last word), any other opcode as one frame with the address and data.
//   AAI words complete within the hub's own transfer (no busy time).
// - Mode request function 2 (switch to the mask-ROM code, see `maskRomSwitch`): the hub drops off
//   the bus, attaches again and runs its mask-ROM code, which answers the same flash requests. It
//   comes back with new handles and a new list serial; both sides list and describe themselves with
//   the hub's mask-ROM bcdDevice, and its vendor strings read as the firmware's with dynamic
//   character 0 'M' (unless the dock description gives the mask-ROM code's own strings). Any later
//   reboot (re-attach, reset, power) runs the flash firmware again, unless the hub is described as
//   one that boots into its mask-ROM code (or, see `hubBootSource`, its flash holds no valid
//   firmware). Register 0x06FF is read by function 2 alone.
// - Slave-hub bridge check: wLength must be 10; with a slave hub the reply is 55 AA five times.
// - Hub registers (0xC0 0x72 read, 0x40 0x73 write, wIndex the first register, 1 to 64 bytes of
//   consecutive registers, the address wrapping at 0xFFFF; wValue 4 or 1, both reaching the same
//   store; any other wValue stalls): a plain byte store that survives reboots.
// - I/O control (0x40 0x90, wValue any, no data) completes in either mode and is remembered; it
//   switches nothing. The firmware-update I/O (0xC0 0x90 wValue 0, one byte) reads
//   `firmwareUpdateIoByte`.
// - EEPROM-image query (read code, wValue 0x0004, one byte, either mode): 1 for a hub described
//   with an EEPROM image, else 0.
// - Hub status requests 0xB0 (either mode): wValue low byte 1 sets the busy byte, 2 (OUT) the
//   downstream-port power byte, 3 the update-result byte, each from wValue's high byte; IN with
//   wValue 0 reads the busy byte, IN with wValue 2 the power byte. Other forms stall.
// - I2C master (0xAE, wValue slave << 8 | register, wLength bytes from the register on, the
//   register wrapping at 256): only devices the test attached answer; an absent slave stalls (a
//   NAK, which is no host fault and not recorded as a violation).
// - Not modelled (they stall as unknown forms): the read/write method 3 and 4 forms (0xCA, 0xCB,
//   0xCC).
// - A hub's re-attach and every re-enumeration take effect after the request completes; handles
//   issued afterwards are never reused. Instance and container IDs stay the same.
// - A replug power-cycles the flash: volatile state (write-enable latch) clears and a running
//   erase or program is complete. A reset reboots the hubs only.
// - Opening the driver works while the dock is disconnected (the driver stays loaded); every I/O
//   control fails then.
//
// Power Delivery controllers behind the bridge request 0xA9 (sim::KvPdController):
// - wIndex must be 0 and each sub-command has one direction and wLength (0x01 both directions);
//   other forms, and the sub-commands that are not modelled (0x02, 0x08, 0x0B, 0x0C, 0x0F and
//   0x0D OUT), stall and are recorded as violations.
// - 0x09 selects a controller by wValue's high byte; sub-commands 0x00 to 0x07 then address it. A
//   port without a controller stalls them (nobody answers, as on the I2C bus; no violation).
//   0x0A, 0x0D and 0x0E are the hub's own answers over all controllers.
// - Each controller has two banks of 64 KB. A bank boots when it holds a valid image (signature
//   at 249-255, size digits, see `pdBootChecksChecksum`); the controller then runs its firmware
//   with the version at image offset 32720 (big-endian). No valid bank: it runs its ISP code.
//   A controller of a shared-flash dock boots the image at its place in the hub's flash and has no
//   banks of its own (0x04 to 0x06 stall).
// - Version record (0x0D): both controllers' versions of their last boot (0 for none or an absent
//   controller); byte 2 the selected controller's running block: 3 when it booted bank 0, 2 when it
//   booted bank 1, 1 for firmware without two-bank recovery, 0 when nothing booted.
// - Bank chunks (0x04, 0x06) need the ISP code. A write chunk that opens a transfer erases its bank
//   first; chunks go on from where the last one ended; the chunk without bit 8 ends the transfer,
//   and so does any other sub-command. Programming clears bits only (a 0 -> 1 change is recorded).
//   A read transfer starts at bank offset 0 likewise. A chunk past the bank's end stalls.
// - Bank status (0x05; high byte 0 bank 0, 2 bank 1): 1 when the bank holds a valid image, else 0.
// - Software reset (0x07): the selected controller restarts: source role, boots a bank; on a
//   shared-flash dock it takes the flash back. Power loss restarts every controller. A hub reboot
//   (reset, re-attach, mask-ROM switch) leaves the controllers running.
// - Flash hand-over (0x0E): on a shared-flash dock it needs every controller in its ISP code
//   (else stalled and recorded); on other docks it completes and changes nothing.
//
// TI's Power Delivery controller (sim::TiPdChip):
// - Registers: 0x03 mode (4 bytes, "APP " once it runs its application, else "BOOT"), 0x06
//   customer version and 0x0F version (the booted region's version as the first u32), 0x28 port
//   configuration (8 bytes, the only writable register, zero at power-on), 0x2D boot flags (12
//   bytes, the description's flags first), the DATA registers 0x09 and 0x11 (64 bytes, the output
//   of the last task sent with that register). A read longer than the register, another register
//   or another request form stalls and is recorded.
// - Tasks run in either mode; FLer, GAID and GPsh are not modelled (they stall and are recorded).
//   Every task's input must have its exact length. Status 0 means done, 1 refused (recorded).
// - FLrr gives the pointer of region 0 or 1 from the flash header (u32 at 0 + u32 at 4092, u32 at
//   4096 + u32 at 8188). FLem needs a 4 KB-aligned address and 1 to 255 blocks inside the flash.
//   FLad sets the write address; each FLwd programs its 64 bytes there by AND and moves on, up to
//   the next erase: an FLem that is carried out ends the write, and an FLwd after it without a new
//   FLad is refused (status 1, recorded) and programs nothing. Whether a controller's write address
//   outlives an erase is not written down; the protocol always gives it after the erase, and a
//   write carried on from before an erase would run on past the blocks it erased (after an FLad
//   that did not arrive: past the end of the region written last, into flash no erase prepared).
//   FLvy(address) reports 0 only when a region header (magic 0xACE00001) lies there and every
//   byte up to the end of its patch code was written since its erase and holds what was written.
// - Booting (power-on and GPsl with input 1; other inputs give status 1): the region that boot
//   flag bit 4 names first (set: region 1), the other when that one is not valid. A region is
//   valid when its header carries the magic and its patch code and configuration lie inside the
//   flash, and (`tiBootsOnlyWholeRegions`) its bytes are whole; its version is the payload of the
//   tagged record 0x070006xx in its configuration (0 without one). No valid region: it never
//   reports "APP".
//
// The Nuvoton microcontroller (sim::NuvotonMcu):
// - 0xB6 (OUT, wIndex 0, one byte) switches the pass-through to the microcontroller (wValue 1 on,
//   0 off; off at power-on). While it is off, 0xB4 and 0xB5 stall (unrecorded, as a NAK).
// - 0xB4 (OUT, wIndex 0x60, 60 bytes) carries one command (the code in wValue); 0xB5 (IN, wIndex
//   0x60, 64 bytes) reads the reply: the 16-bit sum of the code and the 60 bytes, then the packet
//   number (u32 at 0) + 1 as a u32 at 4, the loader version at 8 for 0xA6. Before any command the
//   reply is 64 zero bytes. Commands other than 0xA0, 0x00, 0xA4 and 0xA6 stall and are recorded.
// - The version query (0xA6) is the loader's to answer, and it answers with its own version (one
//   byte, the dock file's McuLoaderVersion), not the application's: what the tool reads for the
//   microcontroller stays the same whatever its APROM holds.
// - 0xA4 takes its packet's number as the count; each further 0xA0 or 0x00 packet must carry the
//   number two above the last one taken, else it is not programmed (recorded) and the count stays.
// - 0xA0 erases the whole APROM and starts a write at the address (u32 at 4) of the length (u32 at
//   8), its first 48 bytes in the packet; each 0x00 packet carries the next 56 bytes (bytes past
//   the length are dropped). A range outside the APROM is refused (recorded).
//
// The firmware version a chip runs (sim::DockFirmware, what someone looking at the dock tells; no
// request reads it): a hub's is the bcdDevice its sides report; a Power Delivery controller's the
// version of the bank it booted; TI's that of the region it booted. The Realtek scaler's is the
// version bytes of the bank its microcontroller runs, read live. The MStar scaler and the
// microcontroller keep theirs where their description says (none by default), read live from
// their flash: they start that firmware at their next start, so a dock re-plugged runs it. A
// version of several bytes is its first four, big-endian.
//
// The scalers' flash write-protect pin (sim::WriteProtectPin): while asserted, every status write,
// program and erase that reaches the flash is swallowed and recorded, whatever the status register's
// SRWD bit holds.
//
// The Realtek scaler (sim::RealtekScaler):
// - It answers register transfers for 0x94 always, 0x6E while the microcontroller answers and 0x6A
//   once the mailbox is open; anything else is nobody's (a NAK). Transfers need wIndex 0 and data.
// - Instruction control 0x60: bit 0 starts and reads 1 while it runs; bits 6-7 give the kind (1:
//   bytes from 0x64 on follow the opcode; 2: 0x64-0x66 are an address, which needs bits 3-4 = 3);
//   bits 3-4 count the bytes sent, bits 1-2 the reply bytes into 0x67 on; bit 5 sends
//   write-enable first. Other kinds are recorded and not run.
// - ISP control 0x6F: bit 7 ISP mode; writing bit 2 starts the CRC over [0x64-0x66, 0x72-0x74],
//   bit 5 the program of the FIFO at 0x64-0x66 (needs 0x6D = 2 and exactly 0x71 + 1 FIFO bytes;
//   the engine sends write-enable itself). Read: bit 7, bit 2 and bit 5 while running, bit 4 while
//   the FIFO can take data. Writes of 0x70 go to the FIFO (256 bytes at most). 0x6A = 3 sets the
//   read pointer to 0x64-0x66; each read of 0x70 returns the byte there and advances it.
// - Indirect port: 0xF4 = 0x9F makes the next 0xF5 write the address's high byte; another 0xF4
//   value is the low byte; then 0xF5 reads and writes that indirect register.
// - The microcontroller: 0x6E reads 0; the 3-byte write 81 AA 34 to its register 0x71 opens the
//   mailbox (see `realtekMailboxOpens`), which stays open across its restarts and closes at power
//   loss. A command written to 0xCA of 0x6A is answered after `realtekMailboxReplyMs` at 0xCA and
//   0x71 (before: zeros):
//   1 CA 00; 2 CA and the other bank's first block; 4 CA and its user-flag address (big-endian);
//   6 CA and 00 while it runs the bank it restarted into, 10 otherwise; 7 confirms that bank.
// - 0xEE bit 1 restarts the microcontroller: the registers take their power-on values (ISP mode
//   ends, the pin is asserted again), and it runs the bank it named (command 2 or 4) when that
//   bank's user flag reads AA FF, else its confirmed bank. Power loss boots the confirmed bank.
//
// The MStar scaler (sim::MStarScaler):
// - It answers 0x7E/0x7D/0x7C/0x7F with wIndex 0. "SERDB" opens serial-debug mode, 'E' ends it;
//   single bytes are bus-control bytes that change nothing; {10, address (2 or 4 bytes), value}
//   writes a register, {10, address} (wValue 3) selects the one a read returns.
// - "MSTAR" opens ISP mode (refused, as a NAK that is recorded, while a TSUM chip's watchdog bits
//   or an R2 CPU run); '$' ends it. Flash commands act when ended (0x12); reads clock as read.
//   The status read (wValue 0x0504) needs no open command.
// - A page program is five packets in order (a packet out of order, or of another length, is
//   refused and drops the page); the fifth programs 256 bytes (see
//   `mstarHubWriteEnablesBeforePagePrograms`).
// - A DDC/CI message whose bytes do not XOR to 0 is ignored (recorded); a valid one is answered by
//   the described reply.
//
// The port view (sim::VirtualHubPorts, sim::UsbTopology, sim::UsbDescriptorModel,
// sim::HubStringModel):
// - Names, in the form Windows gives them: a hub side's instance ID is its complete instance ID;
//   its symbolic link is that ID with '\' turned into '#', then
//   "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}"; its interface path "\\?\" and the link,
//   lower-cased; the USB device interface ends in "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"; the
//   driver key is "{36fc9e60-c465-11cf-8056-444553540000}\nnnn" (nnnn the node's number); location
//   paths are "PCIROOT(0)#PCI(1400)#USBROOT(0)" and "#USB(p)" per port level; a port device
//   without an instance ID is "USB\VID_vvvv&PID_pppp\7&1A2B3Chh&s&p".
// - The root hub's ports are all user-connectable; a dock hub's port is user-connectable when
//   nothing of the dock is described on it; a dock hub side's port p has the other side's port p
//   as companion, a root port the root port of the other speed.
// - A connected device runs at SuperSpeed from bcdUSB 0x0300, at high speed from 0x0200, else at
//   full speed.
// - Descriptors: hubs are class 9, protocol 3 at USB 3 (bMaxPacketSize0 9), else protocol 1 (64);
//   one configuration with one interface and one interrupt (hubs) or bulk endpoint; manufacturer
//   index 1 and product index 2 of a hub when it has the text; string 0 lists 0x0409; texts longer
//   than 126 characters are cut; BOS from bcdUSB 0x0201 (a port device only when described so):
//   USB 2.0 extension, at USB 3 the SuperSpeed capability, and the container ID.
// - Vendor strings: both sides of a hub answer every index with the same text; fields are padded
//   with '0'; dynamic character 0 is '0' while the firmware runs; the vendor string is 15
//   characters, '1' at 0 and '1' or '0' per flag position, then the tail the description gives.
// - Which vendor-string position names which chip: the hub maker's Power Delivery controller
//   behind the hub is named at 12, the position the dialog reads for it, and at no other of the
//   Power Delivery positions (2, 5 to 9, 12); TI's controller at 6. Position 2 is '1' only where
//   the description asks for the firmware-update I/O step (`HubStringFacts::firmwareUpdateIo`,
//   the dock file's FirmwareUpdateIo), whatever chips sit behind the hub.
// - Port faults act in the order they were added; every matching rule counts as having acted.
//
// The Billboard/Power Delivery function over WinUSB (sim::VirtualWinUsb, a view of the
// controller behind the hub that the port device names):
// - IN requests are 0xC0 0x82, OUT requests 0x40 0x83; the low byte of wValue the command. Any
//   other form stalls and is recorded as a violation.
// - Run-state register 0x9E: 0 in the ISP code, 2 running bank 0, 3 running bank 1, 1 running
//   firmware from no bank of its own; writes to it change nothing. The other registers and the
//   64 KB of external data are plain byte stores (byte 0xE0 starts as `billboardModelByte`).
// - Code memory: in the ISP code zeros with `billboardIspSignature` at 0x3FF0; while firmware
//   runs the bytes of the bank it booted. A read past 64 KB stalls.
// - Flash (0x03 read and write, 0x04 OUT erase): wIndex a byte offset that must be a multiple
//   of 256, 1 to 4096 bytes that must end inside the bank, banks 0 and 1; otherwise stalled and
//   recorded. Programming clears bits only (a 0 -> 1 change is recorded).
// - Software reset (0x05 OUT, mode in the high byte): 4 the ISP code (see
//   `billboardIspResetReachesIspCode`), 2 bank 0, 3 bank 1 (a
//   bank without a valid image leaves the controller in its ISP code); other modes stall. The
//   function drops off the bus at once (its handles fail from then on) and is back after
//   `billboardReenumerationMs`.
// - Sink (0x07 OUT): takes the sink role when the controller accepts it; status (0x06) as set.
// - PDOs: the description's list; 0x10 IN the count, 0x11 IN the list (4 bytes each,
//   little-endian, zeros past its end), 0x10 OUT selects one (an index past the list stalls),
//   0x12 IN the selected PDO's voltage in 50 mV units, 0x13 IN `billboardCompareVoltageResult`.
// - ADC (0x05 IN, 6 bytes): the description's readings.
// - The function is reached over WinUSB at high speed, with one interface of two bulk pipes; it
//   keeps its instance ID across resets; a function whose hub has no controller stalls every
//   request. Paths are those of the USB device interface and, for a function bound to WinUSB, of
//   the maker's WinUSB interface ("#{6f0c2e91-7a44-4d3b-b815-2c9e70d41a63}").
//
// Device-change notifications (sim::VirtualHubPorts announcing to sim::VirtualDeviceNotifications):
// - Every bus event announces, at its virtual time, the removal of each interface of each device
//   it took off the bus, from the bottom of the tree up, then the arrival of each that is back, top
//   down: per hub side its hub interface and its USB device interface, per port device its USB
//   device interface (and the maker's WinUSB interface when bound to WinUSB).
// - A replug, a reset, a hub's re-attach and a mask-ROM switch bring the hubs back at once (the
//   time of the event, or the end of the request that caused it); what hangs below a rebooting
//   hub side leaves and comes back with it in the announcements (its WinUSB handles stay valid, see
//   below). A disconnect announces removals only; a device disabled by device setup leaves with
//   everything below it and comes back when enabled.
// - The Billboard function's software reset announces its removal at once and its arrival after
//   `billboardReenumerationMs` (on the virtual clock's timeline; with another clock the comeback
//   is not announced).
// - Services as device setup names them: "USBHUB3" for every hub side; a port device's described
//   service, else "WinUSB" when bound to WinUSB, else none.
// - Reading a device's instance ID while the tree lists interfaces fails only where a test injects
//   it (sim::PortQuery::InstanceId).
//
// The host around the dock (sim::VirtualDeviceSetup, sim::VirtualPowerPlan):
// - A disabled device and everything below it are off the bus: absent from the device tree, the
//   parent port's connection, the filter driver's list (whose serial moves on; the sides come
//   back with new handles) and WinUSB, as a device removed. Device setup still knows it by
//   instance ID, as it does a device that is not present.
// - The power-configuration tool prints the scheme line "Power Scheme GUID: <guid>  (<name>)",
//   and for a setting query its possible values and then the current AC and DC indexes as
//   "0x%08x"; a command it refuses prints a usage line and ends with exit code 1.
// - The host runs on AC power: the plan lets USB devices suspend while the selective-suspend
//   setting's AC index is not 0. A changed index takes effect when the scheme is made active again
//   (a test's SetIndexes at once); the plan then pushes the new state into the dock it feeds.
// - The driver-install tool "DIFxCmd.exe" (sim::VirtualDriverStore) runs only as its package
//   folder's own copy (the folder + "DIFxCmd.exe", any case); it takes "/i" or "/u", a blank and the
//   quoted path of a package's .inf (anything after it is passed over), installs or removes the
//   package that .inf names ("kvusbflt.inf" the class filter driver, "WinUsbFuncDriver.inf" the
//   WinUSB function driver) at once and ends with exit code 1. The filter driver's package is its
//   two services with their keys below HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services; the
//   product key is written by a product installation only, never by the tool. Every run appends the line
//   "DIFxCmd <parameters>\r\n" to its log "c:\KvDifxCmd.log" (none when that path cannot be opened).
// - Companion processes (sim::VirtualProcesses): process ids are multiples of 4 in the order of
//   start; the snapshot lists the running processes in the order they started; a terminated
//   process leaves the snapshot at once with its top-level window; a window class is matched
//   without regard to case.
//
// Booting from the flash (hubBootSource Flash, the default; sim::HubBootModel):
// - The chip's bank layout follows from its identity (model number, revision, chip code); a hub of
//   a chip the model does not know, or without vendor strings or a flash part, runs what its
//   description says.
// - Only the hub firmware's banks decide what runs; the version of the booted image becomes the
//   bcdDevice both sides enumerate and list with (the dynamic string's digits stay as described).
//   The other components' banks (PD, Dev, SD, SIM) change nothing the hub reports.
// - The decision is taken at power-on and at every reboot, after ISP mode ends; a switch to the
//   mask-ROM code wins over valid firmware until the next reboot.

}  // namespace sim

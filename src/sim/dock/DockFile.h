#pragma once
// A dock description kept in a text file, read into sim::DockDescription. The file is an INI file:
// an optional section [Dock] and one section per hub, [Hub1] to [HubN] in order. Every key is
// optional; what a key leaves out keeps the description's default (see DockDescription.h).
//
//   [Dock]
//   ListSerial = 1
//
//   [Hub1]
//   Sides = usb3 usb2              ; the hub's USB sides: "usb3", "usb2" or both
//   Usb3Handle = 0x31              ; the driver's handle of each side
//   Usb2Handle = 0x21
//   Vid = 0xF1A8                   ; both sides; Usb3Pid and Usb2Pid each side's PID
//   Version = 0x0101               ; bcdDevice of both sides: the firmware the hub runs
//   Identity = KV 3.1 Hub          ; string 0x80
//   ChipCode = 5906                ; static string 1-4
//   Model = 6807                   ; static string 8-11
//   Revision = 01                  ; static string 12-13
//   Bonding = 8                    ; dynamic string 9
//   Manufacturer = Korvane         ; Product the same for string 2
//   RootPort = 2                   ; or Parent = 1 (an earlier hub's number) with ParentPort = 3
//   FlashId = EF 40 14             ; the JEDEC ID of a typical 25-series part; none: no part
//   FlashSize = 0x100000
//   FlashPageSize = 256
//   FlashStatus = 0x00             ; the status register at power-on
//   FlashImages = 0x0 hub.bin      ; "ADDRESS FILE" pieces separated by ';', placed in the
//                                  ; flash at power-on; FILE relative to the dock file's folder
//   BootsMaskRom = 0
//   FirmwareUpdateIo = 1           ; the vendor string asks the tool to read (and switch on)
//                                  ; the hub's firmware-update I/O as it identifies the hub
//   KvPd = 1                       ; the vendor string names the hub maker's Power Delivery
//                                  ; controller, which then sits behind the hub
//   PdMethod = 2                   ; its update method: 0 Billboard, 1 shared flash, 2 I2C
//                                  ; (with 1 the dock's hubs program long writes page by page)
//   PdBank0 = pd.bin               ; what its 64 KB banks hold at power-on (FILE as above)
//   PdBank1 = pd_old.bin
//   PdSharedFlashAddress = 0x10000 ; method 1 only: where in the hub's flash it keeps its
//                                  ; firmware (placed there by FlashImages); only 0x10000, where
//                                  ; the tool writes it, describes a dock the tool can update
//   PdAcceptsSink = 1              ; it takes the sink role when asked
//   PdBillboardPort = 3            ; its Billboard function, bound to WinUSB, on this port of
//                                  ; the hub's USB 2 side (none unless given)
//   TiPd = 1                       ; TI's Power Delivery controller behind the hub (vendor
//                                  ; string and chip); the TiPd keys below need it
//   TiPdSlaveAddress = 0x23
//   TiPdFlash = ti.bin             ; its flash from address 0 (flash header and regions)
//   TiPdBootFlags = 0x0            ; bit 4: it boots region 1 first
//   RealtekScaler = 1              ; a Realtek scaler behind the hub; the Realtek keys need it
//   RealtekFlash = 0x0 scaler.bin  ; "ADDRESS FILE" pieces, as FlashImages, in its 2 MB flash
//   RealtekVersionOffset = 0xFF000 ; where its firmware keeps its version, from the bank's start
//   RealtekVersionLength = 5
//   MStarScaler = 1                ; an MStar scaler (a TSUM_G chip) behind the hub
//   MStarFlash = 0x0 scaler.bin    ; pieces in its 4 MB flash
//   MStarVersionAddress = 0x100    ; where its firmware keeps its version (none without a length)
//   MStarVersionLength = 4
//   Mcu = 1                        ; the Nuvoton microcontroller behind the hub
//   McuAprom = mcu.bin             ; its 64 KB APROM from address 0
//   McuVersionOffset = 0x100       ; where its application keeps its version (none without a
//   McuVersionLength = 2           ; length)
//   McuLoaderVersion = 0x30        ; what its ISP loader's version query answers
//
// Numbers are decimal or "0x" hexadecimal. Each key is read by one entry of a table, so a later
// chip model adds its keys there. The chips behind a hub's I2C bridge are placed in the order
// TI controller, Realtek scaler, MStar scaler, microcontroller.
#include <string>

#include "sim/DockModelSettings.h"
#include "sim/dock/DockDescription.h"

namespace sim {

class DockFile {
public:
    // Reads the dock file at `path` (a path as the platform's files take it) into the dock and the
    // model settings it runs with: the defaults, but where the hardware the file describes needs
    // another pick (see hubSplitsDataWritesByPage). False on a file that cannot be read or is
    // malformed; `error` then says which, naming the section and key, and both are left as they were.
    static bool Read(const std::string& path, DockDescription& dock, DockModelSettings& settings, std::string& error);
};

}  // namespace sim

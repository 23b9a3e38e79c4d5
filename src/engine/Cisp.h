#pragma once
// The hub ISP engine. CISP holds everything the engine knows between calls: the filter-driver
// handle and the hub list, the tool strings and chip kinds of the hubs, the flash-part table and
// the per-hub flash values, the settings of section "KVHub", the last-error text. Its operations
// are spread over several files by concern:
//   Cisp.cpp            construction, destruction, the plain IC-bonding check
//   CispTransport.cpp   opening the filter driver, enumeration and pairing, the senders
//   CispHubSelect.cpp   selecting a hub, its device record and tool string
//   CispIspMode.cpp     ISP mode, the flash's status and write protection, one-request helpers
//   CispSettings.cpp    the settings loader
//   CispFlashTable.cpp  the flash-part table, flash identification and the derived sizes
//   CispHidTransport.cpp  the HID path of the senders
//   CispToolStrings.cpp   the tool-string table built from the hubs' vendor strings
//   CispChipIdentify.cpp  a hub's chip kind (HubInitial and its steps)
//   CispMaskRomSwitch.cpp sending a running hub into its mask-ROM code
//   CispRegionReads.cpp   reads of image fields and flash areas
//   CispNumeric.cpp       the checksum and digit helpers
//   CispHubRequests.cpp   small single-purpose hub requests (EEPROM image, DP1 registers)
//   CispPdBridge.cpp      the Power Delivery bridge sub-commands
//   CispErase.cpp         erasing the flash: the chip, sectors, a range, the part's units, a bank
//   CispBankChecks.cpp    which banks of a hub's flash hold a valid image
//   CispImageMatch.cpp    what an image was built for, and whether it fits the hub
//   CispContainerId.cpp   a fresh container ID
//   CispFirmwareWrite.cpp the hub firmware write and the executor of every write plan
//   CispBankWrite.cpp     the 64 KB bank write and the host-bridge write of kind 11
//   CispWriteVariants.cpp the region write and the whole-flash write
// A failing operation stores its text in the last-error string (success leaves it) and returns
// false, -1 or 255; the CIspEx wrappers return result codes.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "engine/EngineSettings.h"
#include "engine/FlashRecord.h"
#include "engine/HubWritePlan.h"
#include "engine/KvBinInfo.h"
#include "engine/KvFilterProtocol.h"
#include "engine/KvToolString.h"
#include "engine/PdBridge.h"
#include "engine/UsbRequestBuffer.h"
#include "platform/DevicePort.h"
#include "usb/HubToolStrings.h"

namespace kvi {
class HidTransport;
}

// The discovery of the hubs' vendor strings: fills the records and returns how many hubs it
// found, 0 when none (kvi::GetHubInfobyToolString; tests install their own).
using HubToolStringQuery = std::function<int(kvi::ToolStringRecords records)>;

// Chip kind of a hub that could not be identified.
constexpr int CHIP_ID_UNKNOWN = -1;

// One entry of the enumeration table: a usable driver record with its IDs.
struct HubEnumEntry {
    uint8_t paired = 0;
    char containerId[kvflt::kContainerIdCapacity] = {};  // zero-padded text
    char instanceId[kvflt::kInstanceIdCapacity] = {};    // upper case, zero-terminated
    kvflt::KV_USB_DEVICE device;
};

// What the engine derives per hub from the hub's identified flash part.
struct HubFlashState {
    int32_t flashIndex = 0;
    int32_t eraseDelay = 0;     // milliseconds
    int32_t writeDelay = 0;     // milliseconds; slept by SendCommand after each write-code request
    int32_t statusKind = 0;     // byte 23
    int32_t sizeUnit = 0;       // byte 21
    int32_t eraseTimeUnit = 0;  // byte 22
    int32_t rwMethod = 0;       // from the method query
    int32_t extra26 = 0;        // byte 26
    int32_t extra27 = 0;        // byte 27
    int32_t eraseUnit = 0;      // bytes
    int32_t multiTokenWriteSize = 0;
    int32_t multiTokenReadSize = 0;
    int32_t flashSizeKb = 0;
};

class CISP {
public:
    static constexpr int kMaxHubs = 8;
    static constexpr int kEnumTableSize = 32;
    static constexpr int kToolStringCount = 32;
    static constexpr int kMaxFlashParts = 256;
    static constexpr int kFlashRecordSize = 28;
    // More records than this in the driver's list are not believed.
    static constexpr uint32_t kMaxDriverRecords = 4096;

    // Mode, read and write codes; the A codes while a valid XROM image was found.
    static constexpr uint8_t kModeCode = 0x81, kReadCode = 0x82, kWriteCode = 0x83;
    static constexpr uint8_t kModeCodeA = 0xA1, kReadCodeA = 0xA2, kWriteCodeA = 0xA3;
    // The I/O-control request.
    static constexpr uint8_t kIoControlRequest = 0x90;

    // Pipe kinds of GetHubInfo.
    static constexpr int kPipeUsb2 = 2;
    static constexpr int kPipeUsb3 = 3;

    // Reads the settings (LoadSettings) at the end.
    CISP();
    virtual ~CISP();
    CISP(const CISP&) = delete;
    CISP& operator=(const CISP&) = delete;

    // ---- Virtual operations ----
    // The IC-bonding check; not supported by the plain engine.
    virtual kvi::Result CheckIcBonding(int maskRom, const char* boardText, uint8_t boardBonding, const char* imageText,
                                       uint8_t imageType, uint8_t imageBonding);
    // Sends the mode request (enter: wValue 1, leave: wValue 0) through SendCommandEx.
    virtual kvi::Result SetIspMode(bool leave);

    // ---- Filter-driver transport (CispTransport.cpp) ----
    // Chooses the request codes, reopens the driver and enumerates.
    bool OpenDevice();
    // Frees both blocks and the HID transport, closes the handle when open.
    void CloseDevice();
    // Reads and filters the driver's device list into at most 8 hubs.
    bool GetDeviceInfo();
    // Sends one KV_USB_REQUEST of `length` bytes to the current hub; true when sent.
    bool SendCommand(uint8_t* request, uint32_t length);
    // The same as a result code: 0, 0xE0000102, 0xE0000107 or 0xE0002004.
    kvi::Result SendCommandEx(uint8_t* request, uint32_t length);

    // ---- Hub selection (CispHubSelect.cpp) ----
    bool SetHubIndex(int index);
    // Opens the driver first in open-per-command mode; 0 or -1.
    int OpenAndSelectHub(int index);
    // The device record of hub `index` on the side named by `pipeKind` (2 USB 2, 3 USB 3, else
    // the primary record).
    bool GetHubInfo(kvflt::KV_USB_DEVICE& out, int index, int pipeKind);
    // The tool string of hub `index`.
    bool GetKVString(int index, KvToolString& out);
    // Opens (open-per-command), selects hub `index`, checks its record and returns its tool
    // string; closes again in open-per-command mode.
    bool GetKVStringOfHub(int index, KvToolString& out);

    // ---- Tool strings (CispToolStrings.cpp) ----
    // Rebuilds the tool-string table from the discovery's records; the number of hubs taken, 0
    // when none (1 without a rebuild while a mask-code-0600 hub is known).
    int RetrieveHubInfo();
    // Where RetrieveHubInfo gets the hubs' string records (kvi::GetHubInfobyToolString unless
    // replaced); without one no hub is found.
    void SetToolStringQuery(HubToolStringQuery query) { m_toolStringQuery = std::move(query); }

    // ---- Chip identification (CispChipIdentify.cpp) ----
    // Identifies hub `index`: its chip kind (CHIP_ID_UNKNOWN when that fails), stored for the hub
    // with its mask-ROM flag and multi-token mode.
    int HubInitial(int index);
    // The chip kind of a hub in mask-ROM code, by its bcdDevice and bonding digit.
    int GetMaskRomChipKind(const kvflt::KV_USB_DEVICE& record, const KvToolString& tool, int flashIndex, int index);
    // The chip kind of a hub running firmware, by its running part code or the chip tag of its
    // image; `kind` stays as it was when neither names a known chip.
    bool DetermineHubPartNumber(int index, int& kind, const KvToolString& tool);
    // 0 (no bonding digit), 2 or 4.
    static int GetBondingClass(const KvToolString& tool);
    // A bcdDevice that hubs report while they run their mask-ROM code.
    static bool IsMaskRomBcdDevice(uint16_t bcdDevice);
    // The name the identification logs for a kind; null for kinds logged without a name.
    static const char* ChipKindName(int kind);
    // How a part code found in the running ID or in the image's chip tag gives the kind.
    enum class ChipRule { Kv5801, Kv5826, Kv5869, Kv5906, Kv5917, Kv5917Tag, Kv5924 };

    // ---- Mask-ROM switch (CispMaskRomSwitch.cpp) ----
    // 0 switch requested, 1 the hub already runs its mask-ROM code, 255 failure.
    uint8_t SwitchHubToMaskCode(int index);

    // ---- Flash region reads (CispRegionReads.cpp) ----
    // Fields of the image at flash address `base` of the current or the given hub; -1 (or an
    // empty text, or 0 for the size) when they cannot be read.
    int32_t ReadXromFwVersion(uint32_t base);
    int32_t ReadXromCheckSum(int index, uint32_t base, int chipKind);
    std::string ReadXromString(int index, uint32_t base);
    // The image size in bytes (the size byte times 1024); 0 when it cannot be read.
    uint32_t ReadXromImageSize(int index, uint32_t base);
    // Reads `length` bytes at a 16-bit address of the current flash bank.
    bool ReadXrom(uint8_t* data, uint16_t address, int length, int index, bool checkRange);
    // Reads `length` bytes at a 32-bit flash address.
    bool ReadFlashData(uint8_t* data, uint32_t length, uint32_t address, int index);
    // Reads `length` bytes of the bank that the tool string names; area 4 from offset 0x6000 of
    // the bank, any other from offset 0x100.
    bool ReadBankArea(uint8_t* data, uint32_t length, int index, int area);
    // Reads `length` bytes at a 32-bit flash address by the hub's read/write method.
    bool ReadBankData(int index, int flashIndex, uint32_t address, uint32_t length, uint8_t* data);

    // ---- Numeric helpers (CispNumeric.cpp) ----
    // `initial` plus the sum of the bytes, modulo 0x10000 (the hub image checksum).
    static uint16_t ComputeCheckSum(const uint8_t* bytes, size_t length, uint16_t initial);
    // The decimal value of the characters from `first` to `last` inclusive.
    static int32_t DigitsToInt(const uint8_t* bytes, int first, int last);
    // '0'-'9' 0-9, 'a'-'z' and 'A'-'Z' 10-35, anything else 0.
    static int HexDigitValue(char c);

    // ---- Small hub requests (CispHubRequests.cpp) ----
    // True when the selected hub reports an EEPROM image.
    bool QueryEepXrom();
    // The two reads that follow a true QueryEepXrom; false when one failed.
    bool ReadEepXromWords();
    // The DP1 register fix-up of hub `hub`: 1 done, 0 failed.
    int WriteDp1Registers(int hub);

    // ---- Power Delivery bridge (CispPdBridge.cpp) ----
    // Each opens (open-per-command) and selects hub `hub`, sends one sub-command (or a chunked
    // transfer) and closes in open-per-command mode; true when sent and answered. An out value is
    // written only after a successful transfer.
    bool ReadRunningState(int hub, int& state);
    bool SetPdToSink(int hub);
    bool GetPdToSinkStatus(int hub, char& status);
    bool EnterPDISPMode(int hub);
    // Writes `length` bytes into `bank` in chunks of 64; `percent` runs from its value at entry to
    // `endPercent`.
    bool WriteFw(int hub, int bank, const uint8_t* source, int length, uint8_t& percent, uint8_t endPercent);
    // The one-chunk form: 8 bytes.
    bool WriteFw(int hub, int bank, const uint8_t* eightBytes);
    bool PdGetStatus(int hub, int bank, int& status);
    bool ReadFw(int hub, int bank, uint8_t* destination, int length, uint8_t& percent, uint8_t endPercent);
    bool PdHubSoftwareReset(int hub);
    bool PdSelect(int hub, int port);
    bool GetPdIspType(int hub, int& count, int& method);
    bool PdReadTheRunningBlock(int hub, uint8_t& block);
    bool Pd_ReadFirmwareVersion(int hub, uint8_t (&record)[6]);
    // Sends `length` bytes as chunked data writes to the hub selected now (no open, no close);
    // false when a chunk could not be sent (the rest is not sent).
    bool PdSendChunks(const uint8_t* source, int length);
    bool HubGetsFlashControl(int hub);

    // ---- ISP mode, flash status and small requests (CispIspMode.cpp) ----
    // The I/O-control request 0x40 0x90 through SendCommand.
    bool SetIOControl();
    // Switches hub `hub` into (leave false) or out of ISP mode; entering waits for the flash.
    bool ModifyHubIspMode(int hub, bool leave);
    // RDSR: 0 ready, 1 busy, 255 failure.
    uint8_t ReadStatusRegister();
    // Polls the status register until ready; gives up after max(timeout, 1500) ms.
    bool WaitReady(uint32_t timeoutMs);
    // Enters ISP mode with the part's EWSR opcode (byte 8) and waits for the flash; true at once
    // for a part that needs none.
    bool WriteEnableStatus(int flashIndex);
    // Clears the flash's write protection: ISP mode, the part's unprotect opcodes, ISP mode again.
    bool UnprotectFlash(int hub, const kvi::FlashRecord& part);

    // ---- Flash erase (CispErase.cpp) ----
    // Each erase ends with a blank check of part of the erased area and leaves the hub in ISP
    // mode. `progress` (may be null) is the caller's percentage, advanced in small steps. A hub
    // of mask code 0600 cannot read its flash back and is refused before anything is erased.
    bool EraseChip(int hub, uint8_t* progress);
    // Erases `count` units of `unit` bytes with `opcode` from sector `startSector` (4 KB sectors).
    bool EraseSectors(int hub, uint8_t opcode, uint32_t startSector, uint32_t count, uint32_t unit,
                      uint8_t* progress);
    // Erases every 4 KB sector that [start, start + length) touches.
    bool EraseRange(int hub, int flashIndex, uint32_t start, uint32_t length, uint8_t* progress);
    // Erases `count` of the part's own units of `unit` bytes with `opcode`; `selector` moves a
    // kind-11 erase to the units of 64 KB block `selector`.
    bool EraseUnits(int hub, int chipKind, uint8_t opcode, int selector, uint32_t count, uint32_t unit,
                    uint8_t* progress);
    // Erases 32 KB bank `bank` (eight sectors from bank x 0x8000).
    bool EraseBank32K(int hub, int bank);

    // ---- Bank checks (CispBankChecks.cpp) ----
    // The pair code of the XROM regions at 0 and 0x8000 (kinds 7, 9, 12, 14, 15): 1 both invalid,
    // 2 write the first, 4 write the second; 0 when the hub cannot be reached.
    int QueryXromBanks(int hub);
    // Kind 11: sets the XROM bank state (the pair code of the XROM banks at 0 and 0x10000) and
    // returns the combined state of the XROM and HOST banks (0 to 4).
    int QueryXromHostBanks(int hub);
    // The bank query of `chipKind`; 0 for a kind without one.
    int QueryValidBanks(int hub, int chipKind);
    // Kind 11: which of the XROM banks 0-1 and HOST banks 2-3 hold a valid image (the bit mask
    // 0x01/0x02/0x04 | 0x10/0x20/0x40); a valid XROM bank switches to the A request codes.
    int CheckFlashBanks(int hub);
    int XromBankState() const { return m_xromBankState; }
    int CombinedBankState() const { return m_combinedBankState; }
    // The last XROM query found bank 0 valid and bank 1 not.
    bool OnlyBank0Valid() const { return m_onlyBank0Valid != 0; }

    // ---- Image identification and match (CispImageMatch.cpp) ----
    // The chip kind an image of `length` bytes was built for; CHIP_ID_UNKNOWN when none.
    static int GetBinChipType(const uint8_t* image, size_t length);
    // Describes an image: 1 when filled (also with its string info invalid), 0 when it is
    // missing or shorter than the blocks its kind places.
    static int GetBinInfo(const uint8_t* image, size_t length, KvBinInfo* info);
    // The image against the hub of kinds 7, 9, 12: 0 match or accepted, 1 to 4 mismatch.
    int MatchBondingBinFile(int hub, int hubKind, int imageKind, const KvBinInfo& info);
    // The image against a kind-11 hub: 0 match or accepted, 2 to 5 mismatch.
    int Match5869ChipBinFile(int hub, const KvBinInfo& info);
    // Identifies the hub (its kind also to `hubKind`) and matches the image: 0 match.
    int MatchBinFile(int hub, const KvBinInfo& info, int& hubKind);

    // ---- Firmware writes (CispFirmwareWrite.cpp, CispBankWrite.cpp) ----
    // Each refuses, before anything is erased, an image its bank cannot hold and a hub of mask code
    // 0600 (its flash cannot be read back); each writes, reads back, compares, and leaves the hub in
    // ISP mode. `progress` (may be null) receives a percentage.
    //
    // What UpdateHubFirmware refuses before it erases anything, asked of `image` (`length` bytes,
    // of `chipKind`) for `bank`: an image too short for the fields the write patches, a hub whose
    // mask code takes no write, a region the bank cannot hold or the hub cannot address, or a
    // region longer than the image where the image gives its size. False with the last-error text
    // set; nothing is sent.
    bool FirmwareImageFits(int hub, int chipKind, int bank, const uint8_t* image, uint32_t length);
    //
    // Writes hub image `image` of `chipKind` (the caller matched it with the hub) into `bank`:
    // at most the kind's region of the image, with container ID (also put into `image`), serial
    // number, tool stamp (when `toolId` and `date` are given) and checksum. Erase modes: 0 the
    // chip, 1 the 4 KB sectors of the region, 2 the part's own units (from 64 KB block
    // `unitSelector` on kind 11), 3 none.
    bool UpdateHubFirmware(int hub, int chipKind, int bank, uint8_t eraseMode, int unitSelector, uint8_t* image,
                           uint32_t length, uint8_t* progress, const char* toolId, const char* date);
    // The hub firmware write of a signed image for hubs that authenticate what they receive. A hub
    // of authentication kind 1 (or 3 while hub `otherHub` is of kind 1) checks `signature` and
    // `hash` before the last two packets: the write goes on 200 ms after it accepts, and is
    // abandoned (progress 100) when it refuses, gives no verdict within 1500 ms, or cannot be sent
    // them. With `notifyKind2`, a hub of kind 2 (or 3 while the other is of kind 2) is sent them
    // and asked once, and the write goes on whatever it answers. The kinds are those that
    // ReadHubAuthKind stored.
    bool UpdateHubFirmwareSigned(int hub, int otherHub, bool notifyKind2, int chipKind, int bank, uint8_t eraseMode,
                                 int unitSelector, uint8_t* image, uint32_t length, uint8_t* progress,
                                 const char* toolId, const char* date, const uint8_t* signature, const uint8_t* hash);
    // What UpdateHubFirmwareBank refuses before it erases anything, asked of `image` for `bank`:
    // no image, a hub whose mask code takes no write or that is no kind-11 hub, a bank it does not
    // have, a region of 0, longer than the image or beyond 64 KB. Nothing is sent.
    bool FirmwareBankImageFits(int hub, int bank, const uint8_t* image, uint32_t length);
    // Kind 11: writes `image` as given (its size byte sets the region) into 64 KB bank `bank`;
    // `half` halves the progress.
    bool UpdateHubFirmwareBank(int hub, int chipKind, int bank, const uint8_t* image, uint32_t length,
                               uint8_t* progress, bool half);
    // Kind 11: writes host-bridge image `data` (at most 32 KB) into the first 32 KB of 64 KB bank
    // `bank`, with its checksum in the region's last two bytes.
    bool UpdateHostBridgeFirmware(int hub, int bank, const uint8_t* data, uint32_t length, uint8_t* progress);
    // Writes `image` into component region `region` (1 to 14) at its place in the flash: the hub
    // regions (1, 2, 9, 10) with a new container ID and, unless `imageMode` is 6 (as is), the tool
    // stamp and the checksum. Blank packets are not sent. `status` (may be null) follows the phase
    // and ends empty, or with the failure text, which `statusBuffer` (may be null) also receives;
    // `failed` receives the opposite of the result. A signed image (mode 1) carries its signature
    // at 0xB212: before the second-to-last packet the hub checks it against the digest of the
    // image's first 0xB000 bytes, and only an image it accepts is written to the end; the
    // verification message then becomes the status.
    bool UpdateRegionFirmware(int hub, int chipKind, int region, uint8_t* image, uint32_t length, uint8_t* progress,
                              std::string* status, bool* failed, const char* toolId, const char* date,
                              char* statusBuffer, size_t statusSize, int imageMode);
    // Kind 11: writes host image `data` (at most 32 KB) into the first 32 KB of 64 KB bank `bank`
    // as UpdateHostBridgeFirmware does, but erasing in the flash part's own units and with the
    // requests of the hub's read/write method. `status`, `failed` and `statusBuffer` as for
    // UpdateRegionFirmware; the phase texts name the region by "IsSupportHostBridge" and
    // "IsSupportPowerDelivery".
    bool UpdateHostImage(int hub, int bank, uint32_t length, const uint8_t* data, uint8_t* progress,
                         std::string* status, bool* failed, char* statusBuffer, size_t statusSize);
    // Kinds 7, 9 (64 KB) and 16: erases the chip, writes `image` from flash address 0 and reads the
    // whole flash area back; the current flash bank follows each packet's 64 KB window.
    bool UpdateWholeFlash(int hub, const uint8_t* image, uint32_t length, uint8_t* progress);

    // ---- Hub authentication and the scaler's requests (CispAuthentication.cpp) ----
    static constexpr size_t kSignatureSize = 256;
    static constexpr size_t kHashSize = 32;
    static constexpr size_t kPublicKeyTextSize = 530;
    // Outcomes of AuthenticateHubImage.
    static constexpr int kAuthAccepted = 1;
    static constexpr int kAuthRefused = 2;
    static constexpr int kAuthTimedOut = 3;
    static constexpr int kAuthSendFailed = 4;
    // Sends hub `hub` the 256-byte signature in eight pieces, then the 32-byte hash.
    bool sendSignatureAndHash(int hub, const uint8_t* signature, const uint8_t* hash);
    // The hub's verdict: 0 while it still checks (and when it cannot be asked), 2 refused, else
    // its answer (1 accepted).
    int getHubauthorization(int hub);
    // Sends signature and hash, then asks for the verdict every 300 ms: kAuthAccepted,
    // kAuthRefused, kAuthTimedOut (no verdict 1500 ms after the send) or kAuthSendFailed.
    int AuthenticateHubImage(int hub, const uint8_t* signature, const uint8_t* hash);
    bool ToggleFwsendPublicKey(int hub);
    // Reads the scaler's 530-byte public-key text in 17 pieces into `destination`: 1, or 0 when a
    // piece could not be had in three tries.
    int getScalerPublicKey(int hub, uint8_t* destination);
    // 1 with the scaler's result byte in `result`, 0 when it could not be read.
    int getScalerResult(int hub, int& result);
    // The scaler's 6-character firmware version (also in `version`); empty when it cannot be read.
    std::string getScalerFwVersion(std::string& version, int hub);

    // ---- The digest and signature engine, the hash and RSA engines (CispDigestEngines.cpp) ----
    // One request each on the selected hub; a failure logs "fn:<name>() SendCommand ERROR!".
    // Opens the driver first.
    bool EnableSHA256Engine();
    bool WriteDigest(const uint8_t* digest);  // 32 bytes
    bool VerifyDigest(uint8_t& verdict);      // not 0: the digests match
    bool GetDigest();
    bool WriteSignature(const uint8_t* signature);  // 64 bytes
    bool VerifySignature(uint8_t& verdict);
    bool GetSignature();
    bool GetPublicKey();
    bool LoadPublicKeyToHWEngine();
    // The hub compares the (byte-reversed) SHA-256 digest of the image and the extra data, or
    // the signature, with the image it holds: 1 when it matches. Otherwise a kind-11 hub's 32 KB
    // units that `bankState` names are erased and 0 returned.
    int VerifyHubDigest(int hub, const uint8_t* image, const uint8_t* extra, uint32_t imageLength,
                        uint32_t extraLength, int bankState, int chipKind);
    int VerifyHubSignature(int hub, const uint8_t* signature, int bankState, int chipKind);
    // The hub's hash engine over the image's digest and length: 1 when its result could be read.
    int RunHubHashEngine(const uint8_t* image, uint32_t length);
    // The hub's RSA engine over the key and signature behind an image of `length` bytes in a
    // buffer of `bufferSize` bytes (the key text from length + 4, the signature at length + 530);
    // 1 when its verdict could be read. A buffer without them is refused before any request.
    int RunHubRsaEngine(const uint8_t* image, uint32_t length, size_t bufferSize);

    // ---- Keys and the authentication kind (CispHubKeys.cpp) ----
    // Where a hub of `chipKind` keeps its public key: the last 256 bytes of 64 KB bank `bank`
    // (kind 11), 0x16000 (kind 16), else 0.
    static uint32_t HubKeyAddress(int chipKind, int bank);
    // Writes `key` at the key address unless it is there already; the rest of the 4 KB sector that
    // the erase takes is written back. 1 written (or already there), 0 failed.
    int WriteHubPublicKey(int hub, int chipKind, int bank, const uint8_t* key, uint32_t length);
    // The hub's authentication kind (1 to 6) from its vendor string, stored for the hub, with the
    // engine-wide authentication bit; 0 when the hub's tool string cannot be had.
    int ReadHubAuthKind(int hub, bool keepPairing);
    int HubAuthKind(int hub) const;
    int GetHubAuthBit() const { return m_hubAuthBit; }
    // Saves the hub's 530-byte key text from its flash as `folder`'s hub key file; `saved` 1.
    bool SaveHubPublicKeyFile(int hub, int& saved, const std::string& folder);
    // Saves the scaler's key text as `folder`'s scaler key file.
    bool GetScalerPublicKeyData(int hub, const std::string& folder);

    // ---- Container ID (CispContainerId.cpp) ----
    // A fresh GUID as the container ID (with its text under "LongSerialNumber"): 1 made, 0 failed
    // (the previous ID stays).
    int GenerateContainerId();
    const uint8_t* ContainerId() const { return m_containerId; }
    const char* ContainerIdText() const { return m_containerIdText; }

    // ---- Flash-part table and flash identification (CispFlashTable.cpp) ----
    bool LoadFlashTable();
    bool GetFlashIndex(uint8_t& index, int hub);
    // Whether GetFlashIndex puts hub `hub` into ISP mode to ask its part (a hub of mask code 0600 is
    // told its part by the settings file instead): a read made after it leaves ISP mode again.
    bool FlashIndexEntersIspMode(int hub) const { return !IsMaskCode0600(hub); }
    // The IDs the flash part answered at the last GetFlashIndex, where no part of the table
    // matches them; empty when a part matched or the part could not be asked.
    const std::vector<kvi::FlashId>& UnknownFlashPart() const { return m_unknownFlashPart; }
    void SetFlashParameters(int hub, int index);
    void SetMultiTokenSizes(int index, int hub, int chipKind);
    void GetMultiDataSize(int index, int hub);
    int GetWriteChunkSize(int index, int hub, int chipKind);
    int GetReadChunkSize(int chipKind);
    int GetRwMethod(int hub, int index);

    // ---- State ----
    const std::string& LastError() const { return m_lastError; }
    EngineSettings& Settings() { return m_settings; }
    const EngineSettings& Settings() const { return m_settings; }

    // Per hub: the chip kind, the mask-ROM flag and the multi-token mode of the last
    // identification (CHIP_ID_UNKNOWN, false, 0 outside the hubs).
    int ChipKind(int hub) const;
    bool IsHubMaskRom(int hub) const;
    int MultiTokenMode(int hub) const;
    bool ToolStringV5() const { return m_toolStringV5 != 0; }
    // The flash bank that bank-relative reads address.
    int CurrentFlashBank() const { return m_currentFlashBank; }
    const KvToolString& ToolStringEntry(int i) const { return m_toolStrings[static_cast<size_t>(i)]; }

    bool IsDriverOpen() const { return m_hDriver != platform::kInvalidDevice; }
    int CurrentHubIndex() const { return m_currentHub; }
    // The number of hubs of the primary block, 0 without one.
    int HubCount() const;
    const kvflt::KV_USB_DEVICE_ENUM* PrimaryBlock() const { return m_pKvUsbDevEnum.get(); }
    const kvflt::KV_USB_DEVICE_ENUM* AlternateBlock() const { return m_pKvUsbDevEnumAlternate.get(); }
    const HubEnumEntry& EnumEntry(int i) const { return m_enumTable[static_cast<size_t>(i)]; }
    // Upper-case instance ID of hub i's primary side; empty when none.
    const char* HubInstanceId(int i) const { return m_hubInstanceIds[static_cast<size_t>(i)].data(); }

    bool ACodeFlag() const { return m_aCodeFlag != 0; }
    uint8_t ModeCode() const { return m_modeCode; }
    uint8_t ReadCode() const { return m_readCode; }
    uint8_t WriteCode() const { return m_writeCode; }
    void SetACodeFlag(bool on) { m_aCodeFlag = on ? 1 : 0; }

    // True when hub `hub` of the current list was reported as mask code 0600: read-code requests
    // to it are reported as sent without being sent.
    bool IsMaskCode0600(int hub) const;
    bool AnyMaskCode0600() const;

    bool OpenPerCommand() const { return m_openPerCommand != 0; }
    void SetOpenPerCommand(bool on) { m_openPerCommand = on ? 1 : 0; }

    HubFlashState& HubFlash(int hub) { return m_hubFlash[static_cast<size_t>(hub)]; }
    int FlashPartCount() const { return m_flashPartCount; }
    const uint8_t* FlashPart(int index) const { return m_flashTable[static_cast<size_t>(index)].data(); }
    // Entry `index` of the table as a record; zeros outside the table.
    kvi::FlashRecord FlashPartRecord(int index) const;
    // The 64 KB window of the bank-relative reads, and the erase unit the bank erases set.
    void SetCurrentFlashBank(int bank) { m_currentFlashBank = bank; }
    uint8_t EraseUnitOpcode() const { return m_eraseUnitOpcode; }
    uint32_t EraseUnitSize() const { return m_eraseUnitSize; }
    // Bank-relative reads of this kind carry the bank in wValue bits 12-15.
    static bool ReadsCarryBank(int kind) { return kind == 11 || (kind >= 13 && kind <= 16); }
    void SetImageSize(int32_t bytes) { m_imageSize = bytes; }

    const std::string& SettingsPath() const { return m_settingsPath; }
    const std::string& FlashTablePath() const { return m_flashTablePath; }
    bool FlashTableFound() const { return m_flashTableFound != 0; }
    const std::string& WorkingDirectory() const { return m_workingDirectory; }

protected:
    // Stores `text` as the last error.
    void SetLastError(std::string text) { m_lastError = std::move(text); }
    // Stores `text` and logs it (with a line feed) as an error.
    void Fail(const std::string& text);

    // Reads the settings file, starts the log and loads the flash-part table.
    void LoadSettings();
    void ChooseFlashTable(const std::string& programFolder);
    void ReadKvHubSettings();

    // The mode request: enter (wValue 1) or leave (wValue 0) ISP mode.
    kvflt::UsbSetup IspModeSetup(bool leave) const;

    // The request codes of the next open.
    void ChooseRequestCodes();
    // Opens "\\.\kvusbflt"; logs a failure with the platform's error code.
    bool OpenDriverHandle();
    void CloseDriverHandle();
    // Frees both blocks (and with them the hub list).
    void FreeBlocks();
    // The checks that the senders share: an open driver with a hub list (else 0xE0000102), and a
    // current hub inside it (else 0xE0000107).
    kvi::Result CheckDriverReady();
    kvi::Result CheckCurrentHub();
    // Sends `request` to the current hub's primary record without further checks; `error` is the
    // platform's error code of a failure.
    bool SendToCurrentHub(uint8_t* request, uint32_t length, uint32_t& error);
    // The checks and the send with their failure texts; the failure line shows the error code in
    // hexadecimal when `hexErrorLine` is set.
    kvi::Result SendToDriver(uint8_t* request, uint32_t length, bool hexErrorLine);
    // The HID path of the senders ("HIDRule").
    bool SendHidCommand(uint8_t* request, uint32_t length);
    // SendCommand, and once more 20 ms later when that failed.
    bool SendTwice(uint8_t* request, uint32_t length);

    // Identification steps (CispChipIdentify.cpp).
    int KindOfRule(ChipRule rule, int index, int flashIndex, const KvToolString& tool);
    int IdentifyHub(int index);
    bool HubRunsMaskRom(int index, const kvflt::KV_USB_DEVICE& record, KvToolString& tool, bool& hasTool);
    int IdentifyByCode(int index, const kvflt::KV_USB_DEVICE& record, const KvToolString& tool, bool maskRom);
    void LogIdentification(int index, int kind, bool maskRom);
    uint8_t SwitchSelectedHubToMaskCode(int index);
    // Sets the hub's multi-token mode (and its packet sizes when it is on).
    void SetMultiTokenMode(int index, int flashIndex, int kind, bool on);
    // The mode that version and "SupportmultiINOUT" allow.
    bool MultiTokenAllowed(const KvToolString& tool) const;
    int Kind5826Rule(int index, int flashIndex, const KvToolString& tool);
    int Kind11Rule(int index, int flashIndex, const KvToolString& tool);
    void ApplyFirmwareUpdateIo(const KvToolString& tool);
    bool ReadChipTag(const KvToolString& tool, uint8_t (&tag)[64]);

    // Polls the status register every 50 ms until ready; after max(timeout, 1500) ms stores
    // and logs `failText` and fails.
    bool PollReady(uint32_t timeoutMs, const char* failText);
    // Sends the part's unprotect opcodes (bytes 14-17) to the flash.
    bool SendUnprotectOpcodes(const kvi::FlashRecord& part);
    // Sends one opcode alone to the flash.
    bool SendFlashOpcode(uint8_t opcode);

    // Erase steps (CispErase.cpp).
    bool EraseChipSelected(int hub, uint8_t* progress);
    bool EraseSectorsSelected(int hub, uint8_t opcode, uint32_t startSector, uint32_t count, uint32_t unit,
                              uint8_t* progress);
    bool EraseRangeSelected(int hub, int flashIndex, uint32_t start, uint32_t length, uint8_t* progress);
    bool EraseUnitsSelected(int hub, int chipKind, uint8_t opcode, int selector, uint32_t count, uint32_t unit,
                            uint8_t* progress);
    // Closes the driver in open-per-command mode; returns `result`.
    bool ClosedAfter(bool result);
    // False, with a text, for an erase that must not start: a hub whose flash reads are not sent
    // (mask code 0600), less than 1 KB to erase, or units its requests cannot name (`named`).
    bool EraseMayStart(int hub, uint64_t bytes, bool named);
    // ISP mode with the part's unprotect opcodes (when it has any): `opcodesFirst` sends them and
    // then enters ISP mode; otherwise ISP mode, the opcodes, ISP mode again.
    bool EnterIspUnprotected(int hub, const kvi::FlashRecord& part, bool opcodesFirst);
    // Sends one erase request (wLength 0) through SendCommand; "418" stored and `failLine` logged
    // when it fails.
    bool SendEraseRequest(const kvflt::UsbSetup& setup, const char* failLine);
    // The blank check of the last 1 KB before `end`, read in the 64 KB window that holds it.
    bool CheckErasedTail(int hub, uint32_t end, uint8_t* progress);
    // Stores the blank check's outcome for `n` bytes read back.
    bool ErasedOutcome(const uint8_t* data, size_t n, uint8_t* progress);

    // Bank-check steps (CispBankChecks.cpp).
    // The region at `base` holds a valid image tagged `tag`: tag, version (when asked), stored
    // checksum and the region read back. `size` 0 takes the size byte; `limit` is the most the
    // region may hold. Any failed read makes it invalid.
    bool RegionValid(int hub, uint32_t base, const char* tag, int kind, uint32_t size, uint32_t limit,
                     int32_t* version);

    // Image-match steps (CispImageMatch.cpp).
    int MatchBondingSelected(int hub, int hubKind, int imageKind, const KvBinInfo& info);
    int MatchByPartCodes(int hub, int hubKind, int imageKind, const KvBinInfo& info, const KvToolString& board);

    // Authentication steps (CispAuthentication.cpp), on the selected hub.
    // One request of wLength bytes: an OUT request sends `data`, an IN request fills it.
    bool SmallRequest(const kvflt::UsbSetup& setup, uint8_t* data);
    bool SendSignatureAndHashSelected(const uint8_t* signature, const uint8_t* hash);
    int ReadAuthorization();
    // Polls the verdict of a signature and hash just sent.
    int AwaitAuthorization();
    // The authorization step of a signed write: true when the hub accepted the image; the
    // verification message (or the failure) in `verification`.
    bool AuthorizeWrite(const uint8_t* signature, const uint8_t* hash, std::string& verification);
    bool ReadScalerKeyPiece(uint16_t piece, uint8_t* destination);
    bool AuthKindIs(int hub, int otherHub, int kind) const;
    // Digest-engine steps (CispDigestEngines.cpp).
    bool DigestEngineRequest(const char* name, const kvflt::UsbSetup& setup, uint8_t* data);
    // Erases the 32 KB units of a kind-11 hub that a refused image's bank state names.
    bool EraseRefusedUnits(int hub, int chipKind, int bankState);
    // 1 for a verdict that is not 0; otherwise the refused units erased, the failure stored and
    // `failLine` logged, and 0. Closes the driver in open-per-command mode.
    int VerificationOutcome(int hub, int chipKind, int bankState, uint8_t verdict, const char* failLine);
    // Reads register `reg` up to 100 times 1 s apart until it holds `until`; false when it never
    // does or a read fails.
    bool PollEngine(uint16_t reg, uint8_t until);

    // Firmware-write steps (CispFirmwareWrite.cpp, CispBankWrite.cpp).
    // One planned write: its packets, their requests, the working copy they carry.
    struct WriteRun {
        kvi::FlashRecord part;
        const uint8_t* copy = nullptr;
        kvi::HubWritePackets writes;
        kvi::HubWritePackets reads;
        kvi::HubWriteRequests requests;
        bool readyWaitEach = false;  // wait for the flash after each packet (else the write delay)
        bool unprotectEach = false;  // the unprotect sequence before each packet
        bool multiToken = false;
        // The write progress of a multi-token write.
        uint8_t multiTokenWriteProgress = kvi::HubWritePlan::kMultiTokenWriteProgress;
        bool half = false;
        // The current flash bank follows each write packet's 64 KB window.
        bool bankFollowsPacket = false;
        // When given, receives `readBackStatus` before the read-back.
        std::string* status = nullptr;
        std::string readBackStatus;
        // Runs before the second-to-last write packet (before the only one when there is one);
        // false abandons the write.
        std::function<bool()> beforeLastTwo;
    };
    // Writes the run's packets (each sent a second time 20 ms after a failure), reads them back
    // and compares them with the working copy.
    bool RunWritePlan(int hub, const WriteRun& run, uint8_t* progress);
    bool WritePacket(int hub, const WriteRun& run, const kvi::HubWritePacket& packet);
    bool ReadBackPacket(const WriteRun& run, const kvi::HubWritePacket& packet);
    // Stores and logs `text` followed by the request's wIndex; false.
    bool FailPacket(const char* text, const kvflt::UsbSetup& setup);
    uint32_t ReadBackPacketSize(int hub, int kind, uint32_t imageLength);
    // The read-back packet outside multi-token mode: 64 bytes on a USB 2 side, else the kind's.
    uint32_t PlainReadPacketSize(int hub, int kind);
    bool UnprotectsEachPacket(int hub, const kvi::FlashRecord& part, bool byVersion);
    bool FirmwareWriteMayStart(int hub, int kind, int bank, uint32_t region, uint32_t length);
    bool PlaceContainerId(int hub, int kind, int bank, uint8_t* image, const KvToolString* tool);
    void PlaceSerialNumber(int hub, uint8_t* copy);
    void PlaceToolStamp(int hub, int kind, uint8_t* copy, const KvToolString& tool, const char* toolId,
                        const char* date);
    static uint16_t SealRegion(uint8_t* copy, uint32_t region);
    static void PlaceMaskTexts(uint8_t* copy, uint32_t projectAt, uint32_t typeAt, const KvToolString& tool);
    // The hub firmware write, `beforeLastTwo` (may be empty) run before its second-to-last packet.
    bool WriteHubFirmware(int hub, int chipKind, int bank, uint8_t eraseMode, int unitSelector, uint8_t* image,
                          uint32_t length, uint8_t* progress, const char* toolId, const char* date,
                          const std::function<bool()>& beforeLastTwo);
    bool WriteFirmwareSelected(int hub, int chipKind, int bank, uint8_t eraseMode, int unitSelector, uint8_t* image,
                               uint32_t length, std::vector<uint8_t>& copy, uint8_t* progress, const char* toolId,
                               const char* date, const std::function<bool()>& beforeLastTwo);
    kvi::HubWriteForm FirmwareForm(int hub, int hubKind, int bank, const kvi::FlashRecord& part);
    bool EraseFirmwareRegion(int hub, int hubKind, int bank, uint8_t eraseMode, int unitSelector, uint32_t region,
                             const kvi::FlashRecord& part, uint8_t* progress);
    bool BankWriteMayStart(int hub, int bank, uint32_t region, uint32_t length, uint32_t limit);
    bool WriteRegionSelected(int hub, int chipKind, int region, uint8_t* image, uint32_t length, uint8_t* progress,
                             std::string* status, const char* toolId, const char* date, int imageMode,
                             std::string& verification);
    bool PlaceRegionIdentity(int hub, int region, std::vector<uint8_t>& copy, const char* toolId, const char* date,
                             int imageMode);
    bool WriteWholeFlashSelected(int hub, int kind, const std::vector<uint8_t>& copy, uint32_t length,
                                 uint8_t* progress);
    bool WriteHostImageSelected(int hub, int bank, const std::vector<uint8_t>& copy, uint8_t* progress,
                                std::string* status);
    // The region name of the host image's phase texts.
    const char* HostImageName() const;
    // Ends a write that reports its phase in a text: empty on success, else the failure text,
    // copied into `statusBuffer` too (a signed image's `verification` message, when there is one,
    // in their place); `failed` receives the opposite of `written`.
    bool FinishStatusWrite(bool written, std::string* status, bool* failed, char* statusBuffer, size_t statusSize,
                           const std::string& verification = {});
    // Sets the current flash bank and refuses, before anything is erased, a host-region write
    // without data, on a hub of unknown kind or of mask code 0600, to a bank the hub cannot
    // address, or longer than the region.
    bool HostRegionWriteMayStart(int hub, int bank, const uint8_t* data, uint32_t length);
    // The host-bridge write's own ISP-mode request, then the wait for the flash.
    bool EnterHostBridgeIsp(int hub);
    bool WriteBankSelected(int hub, int bank, const std::vector<uint8_t>& copy, uint32_t region, bool host,
                           uint8_t* progress, bool half);

    // DP1 register fix-up steps (CispHubRequests.cpp).
    int FixDp1Registers(int hub);
    bool ReadDp1Register(uint16_t reg, uint8_t& value);
    bool WriteDp1Register(uint16_t reg, uint8_t value);

    // Region-read steps (CispRegionReads.cpp).
    // The request of one packet that reads `size` bytes at flash address `address`.
    using PacketSetup = std::function<kvflt::UsbSetup(uint32_t address, uint16_t size)>;
    // The argument checks of the flash readers: a buffer, a length of at least 1, and (when
    // `knownKind`) an identified hub.
    bool CheckReadArguments(const uint8_t* data, int64_t length, int index, bool knownKind);
    // Selects the hub and identifies its flash part ("446" when that fails); readers and erases.
    bool IdentifyFlash(int index, uint8_t& flashIndex);
    // Fails when [address, address + length) passes `limit`, the end of what the request form
    // can address.
    bool CheckReadLimit(uint64_t address, uint64_t length, uint64_t limit);
    // Clears `data` and reads `length` bytes from `address` in packets of `packet` bytes (a packet
    // never crosses a 64 KB boundary), each sent up to two times; `logValue` puts wValue into the
    // failure line.
    bool ReadPackets(uint8_t* data, uint32_t length, uint32_t address, uint32_t packet, const PacketSetup& setupAt,
                     bool logValue);
    // False, with a text, when read requests to the current hub are not sent (mask code 0600).
    bool ReadsAreSent();
    // One small read of the image at `address` of the current hub; false when it failed.
    bool ReadImageField(uint32_t address, uint16_t length, uint8_t* out);

    // Power Delivery bridge steps (CispPdBridge.cpp).
    // Opens and selects `hub`, sends `request`, closes in open-per-command mode. `failLine` is
    // logged when the transfer fails; `logSelectFailure` adds the unknown-chip line when the hub
    // cannot be selected.
    bool PdTransfer(int hub, kvflt::RequestBuffer& request, const char* failLine, bool logSelectFailure);
    // A chunked transfer of `length` bytes from `source` (write) or into `destination` (read).
    bool PdChunkedTransfer(int hub, uint8_t sub, int bank, const uint8_t* source, uint8_t* destination, int length,
                           uint8_t& percent, uint8_t endPercent);
    bool SendPdChunks(uint8_t sub, int bank, const uint8_t* source, uint8_t* destination, int length,
                      uint8_t& percent, uint8_t endPercent);

    // Enumeration steps.
    bool QueryDeviceCount(uint32_t& count);
    bool QueryDeviceList(uint32_t count, uint32_t& serialNo, std::vector<kvflt::KV_USB_DEVICE>& records);
    void ApplyTypeFixes(std::vector<kvflt::KV_USB_DEVICE>& records, std::vector<uint32_t>& maskCodeHandles);
    bool BuildEnumTable(const std::vector<kvflt::KV_USB_DEVICE>& records, int& entries);
    bool QueryIdText(uint32_t code, uint32_t handle, uint32_t capacity, char* out, const char* errorText);
    void SelectPairedHubs(int entries, kvflt::KV_USB_DEVICE_ENUM& primary, kvflt::KV_USB_DEVICE_ENUM& alternate);
    void SelectSingleSideHubs(int entries, kvflt::KV_USB_DEVICE_ENUM& primary, kvflt::KV_USB_DEVICE_ENUM& alternate);
    void AddHub(const HubEnumEntry& primary, const HubEnumEntry& alternate, kvflt::KV_USB_DEVICE_ENUM& primaryBlock,
                kvflt::KV_USB_DEVICE_ENUM& alternateBlock);

    // ---- Members ----
    std::array<HubEnumEntry, kEnumTableSize> m_enumTable{};
    std::array<KvToolString, kToolStringCount> m_toolStrings{};
    std::string m_lastError;
    std::string m_workingDirectory;
    EngineSettings m_settings;

    std::array<int32_t, kMaxHubs> m_multiTokenMode{};
    std::array<int32_t, kMaxHubs> m_chipKind{};
    std::array<int32_t, kMaxHubs> m_maskRom{};
    std::array<uint8_t, kMaxHubs> m_maskCode0600{};  // per hub of the current list
    int32_t m_toolStringV5 = 0;
    int32_t m_imageSize = 0;  // bytes

    uint8_t m_modeCode = kModeCode;
    uint8_t m_readCode = kReadCode;
    uint8_t m_writeCode = kWriteCode;
    int32_t m_aCodeFlag = 0;

    std::string m_settingsPath;
    std::string m_flashTablePath;
    int32_t m_flashTableFound = 0;

    platform::DeviceHandle m_hDriver = platform::kInvalidDevice;
    std::unique_ptr<kvflt::KV_USB_DEVICE_ENUM> m_pKvUsbDevEnum;
    std::unique_ptr<kvflt::KV_USB_DEVICE_ENUM> m_pKvUsbDevEnumAlternate;
    std::array<std::array<char, kvflt::kInstanceIdCapacity>, kMaxHubs> m_hubInstanceIds{};

    std::array<std::array<uint8_t, kFlashRecordSize>, kMaxFlashParts> m_flashTable{};
    int32_t m_flashPartCount = 0;
    std::vector<kvi::FlashId> m_unknownFlashPart;

    // The container ID in its first 16 bytes; the 16 after it are cleared with each new ID.
    uint8_t m_containerId[32] = {};
    char m_containerIdText[36] = {};

    int32_t m_openPerCommand = 1;
    int32_t m_currentHub = 0;

    std::array<HubFlashState, kMaxHubs> m_hubFlash{};
    int32_t m_currentFlashBank = 0;
    uint8_t m_eraseUnitOpcode = 0;
    uint32_t m_eraseUnitSize = 0;
    int32_t m_xromBankState = 0;
    int32_t m_combinedBankState = 0;
    int32_t m_onlyBank0Valid = 0;
    HubToolStringQuery m_toolStringQuery = kvi::GetHubInfobyToolString;
    // The HID path of the senders; made on its first request, freed by CloseDevice.
    std::unique_ptr<kvi::HidTransport> m_hidTransport;
    std::array<int32_t, kMaxHubs> m_hubAuthKind{};
    int32_t m_hubAuthBit = 0;
    uint16_t m_hostBridgeRegionSize = 0;  // bytes
    int32_t m_hostBridgeWriteSize = 0;
    int32_t m_hostBridgeReadSize = 0;
};

// Erasing a hub's SPI flash: the whole chip, a run of sectors, a byte range, the flash part's own
// erase units, a 32 KB bank. Every erase ends with a blank check that reads part of the erased area
// back and requires 0xFF everywhere; the hub stays in ISP mode for the write that follows.
#include <vector>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/FlashFill.h"
#include "engine/HubFlashAddress.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;
using kvi::HubFlashAddress;
using namespace engine_error;

namespace {

// kSectorEraseOpcode is the opcode for the range and bank erases. kFnErase is the low byte of
// every erase request's value.
constexpr uint32_t kSectorSize = HubFlashAddress::kSectorSize;
constexpr uint8_t kSectorEraseOpcode = 0x20;
constexpr uint8_t kFnErase = 0x01;
// 144 bytes from the start are read after a chip erase. 1024 bytes are the tail read after other
// erases, and 1024 is also the smallest size EraseMayStart accepts.
constexpr uint16_t kHeaderCheckLength = 144;
constexpr uint32_t kTailCheckLength = 1024;
// Reads address a 64 KB window plus a 16-bit offset within it.
constexpr uint32_t kWindowSize = 0x10000;
// Each unit erase request is followed by this 200 ms pause before readiness is polled.
constexpr uint32_t kUnitPauseMs = 200;
constexpr uint32_t kBank32K = 0x8000;
// The number of sectors that EraseBank32K erases to cover one 32 KB bank.
constexpr uint32_t kSectorsPerBank32K = kBank32K / kSectorSize;

// The kind-11 forms of the unit erase.
constexpr int kKindWithUnitForms = 11;
// A hub whose rwMethod is 4 uses the 0xCC request for unit erases.
constexpr int kMethodCc = 4;
constexpr uint8_t kUnitEraseCc = 0xCC;
// In the 0xCC form, the value field is opcode | 0x800 | n. In the normal form, the index is 0x300
// | n for 32 KB units or 0x200 | n for 64 KB units.
constexpr uint16_t kCcUnit32K = 0x800;
constexpr uint16_t kUnit32KCode = 0x300;
constexpr uint16_t kUnit64KCode = 0x200;
constexpr uint32_t kUnit64K = 0x10000;
// Unit selectors whose literal function would be the status write (2) or another request (3).
constexpr int kSelectorStatusWrite = 1;
// For kinds other than 11, units named by position refuse selectors 1 and 2.
constexpr int kSelectorFunction3 = 2;

constexpr const char* kUndeterminedFlash = "Undetermined FLASH type!";
constexpr const char* kErased = "XROM data is been erased!";
constexpr const char* kFlashTypeLine = "Flash type ERROR!\n";
constexpr const char* kMaskCode0600Refused = "Erase refused: a hub of mask code 0600 cannot read its flash back.";
constexpr const char* kNothingToErase = "Erase refused: no whole kilobyte to erase, or units its requests cannot name.";
constexpr const char* kTailOutOfReach = "Blank check refused: the hub's reads name no 64 KB window.";

// A null progress pointer is ignored. The byte counter wraps at 256.
void AddProgress(uint8_t* progress, int step) {
    if (progress != nullptr) *progress = static_cast<uint8_t>(*progress + step);
}

UsbSetup EraseSetup(uint8_t writeCode, uint8_t opcode, uint16_t index) {
    // The value field is the opcode in the high byte and 0x01 in the low byte, so opcode 0x20
    // gives 0x2001. The index names the sector or unit, and there is no data stage.
    return UsbSetup{kRequestTypeVendorOut, writeCode, static_cast<uint16_t>(opcode << 8 | kFnErase), index, 0};
}

// The 32 KB and 64 KB units of a kind-11 hub are named by number; other units by where they lie.
bool UnitsNamedByNumber(int kind, uint32_t unit) {
    // Only kind 11 with exactly 32 KB or 64 KB units uses numbered units.
    return kind == kKindWithUnitForms && (unit == kBank32K || unit == kUnit64K);
}

// The number of unit j: 32 KB units count from 64 KB block `selector` (two per block), 64 KB units
// from unit `selector`.
uint32_t UnitNumber(uint32_t unit, int selector, uint32_t j) {
    // For example, with selector 3 the 32 KB units j = 0, 1 are numbered 6 and 7, and the 64 KB
    // units are numbered 3 and 4.
    return unit == kBank32K ? j + 2u * static_cast<uint32_t>(selector) : static_cast<uint32_t>(selector) + j;
}

// The request that erases unit j at `offset`.
UsbSetup UnitEraseSetup(uint8_t writeCode, int kind, int method, uint32_t unit, uint8_t opcode, uint32_t number,
                        uint32_t offset) {
    // Other kinds name each unit by the sector code of its offset j * unit from the flash start.
    if (kind != kKindWithUnitForms) return EraseSetup(writeCode, opcode, HubFlashAddress::SectorCode(offset));
    const uint16_t n = static_cast<uint16_t>(number);
    if (unit == kBank32K && method == kMethodCc)
        return UsbSetup{kRequestTypeVendorOut, kUnitEraseCc, static_cast<uint16_t>(opcode | kCcUnit32K | n), 0, 0};
    if (unit == kBank32K) return EraseSetup(writeCode, opcode, static_cast<uint16_t>(kUnit32KCode | n));
    if (unit == kUnit64K) return EraseSetup(writeCode, opcode, static_cast<uint16_t>(kUnit64KCode | n));
    // Kind-11 units of other sizes carry no number: the 0xCC form sends only the opcode, and the
    // normal form sends index 0.
    if (method == kMethodCc) return UsbSetup{kRequestTypeVendorOut, kUnitEraseCc, opcode, 0, 0};
    return EraseSetup(writeCode, opcode, 0);
}

}  // namespace

// ---- Shared steps ----

bool CISP::ClosedAfter(bool result) {
    // The result passes through unchanged. The device is closed only when it is opened per
    // command.
    if (OpenPerCommand()) CloseDevice();
    return result;
}

// Three cases are refused through Fail before any flash work: a hub of mask code 0600, a size
// under 1024 bytes, and a range the caller found unnameable.
bool CISP::EraseMayStart(int hub, uint64_t bytes, bool named) {
    if (IsMaskCode0600(hub)) {
        Fail(kMaskCode0600Refused);
        return false;
    }
    if (bytes < kTailCheckLength || !named) {
        Fail(kNothingToErase);
        return false;
    }
    return true;
}

// A part with no unprotect opcodes just enters ISP mode. With opcodes, UnprotectFlash handles the
// part when opcodesFirst is false. Otherwise the opcodes are sent before ISP mode is entered.
bool CISP::EnterIspUnprotected(int hub, const kvi::FlashRecord& part, bool opcodesFirst) {
    if (part.UnprotectCount() != 0 && !opcodesFirst) return UnprotectFlash(hub, part);
    if (part.UnprotectCount() != 0 && !SendUnprotectOpcodes(part)) return false;
    if (ModifyHubIspMode(hub, false)) return true;
    Fail(k445EnterIsp);
    return false;
}

bool CISP::SendEraseRequest(const UsbSetup& setup, const char* failLine) {
    // A failed send sets error 418 and logs the caller's line.
    RequestBuffer request(setup);
    if (SendCommand(request.Bytes(), request.Size())) return true;
    SetLastError(k418EraseFlash);
    Log(kLogError, "%s", failLine);
    return false;
}

// Success also sets the last error text, which serves as the erased notice. Progress advances by 5
// whether or not the read was blank.
bool CISP::ErasedOutcome(const uint8_t* data, size_t n, uint8_t* progress) {
    const bool erased = IsAllFF(data, n);
    if (erased)
        SetLastError(kErased);
    else
        Fail(k442NotErased);
    AddProgress(progress, 5);
    return erased;
}

// For example, end = 0x18000 gives at = 0x17C00, window 1 and offset 0x7C00. Every caller ensures
// end ≥ 1024, so `at` cannot wrap. A window other than 0 needs a chip kind whose reads carry the
// bank.
bool CISP::CheckErasedTail(int hub, uint32_t end, uint8_t* progress) {
    // The last kilobyte of what was erased, in the 64 KB window that holds it (the window becomes
    // the engine's current flash bank, as the bank erases set it).
    const uint32_t at = end - kTailCheckLength;
    const uint32_t window = at / kWindowSize;
    if (window != 0 && !ReadsCarryBank(ChipKind(hub))) {
        Fail(kTailOutOfReach);
        return false;
    }
    // The window is stored as the current bank before ReadXrom is called.
    m_currentFlashBank = static_cast<int32_t>(window);
    std::vector<uint8_t> data(kTailCheckLength);
    // The offset within the window is below 0x10000, so the 16-bit cast keeps it whole.
    if (!ReadXrom(data.data(), static_cast<uint16_t>(at % kWindowSize), kTailCheckLength, hub, false)) return false;
    return ErasedOutcome(data.data(), data.size(), progress);
}

// ---- The whole chip ----

bool CISP::EraseChip(int hub, uint8_t* progress) { return ClosedAfter(EraseChipSelected(hub, progress)); }

bool CISP::EraseChipSelected(int hub, uint8_t* progress) {
    AddProgress(progress, 1);
    // An unknown chip kind is refused after one progress step and before the hub is selected.
    if (ChipKind(hub) == CHIP_ID_UNKNOWN) {
        SetLastError(kUndeterminedFlash);
        Log(kLogError, "Undetermined FLASH type!\n");
        return false;
    }
    // The fixed arguments leave only the mask-code-0600 check in effect.
    if (!EraseMayStart(hub, kTailCheckLength, true) || OpenAndSelectHub(hub) != 0) return false;
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(hub, flashIndex)) return false;
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    AddProgress(progress, 1);
    // Whether the opcodes come before ISP mode follows the part's own flag.
    if (!EnterIspUnprotected(hub, part, part.UnprotectBeforeIsp())) return false;
    if (!WriteEnableStatus(flashIndex)) {
        Fail(k415WriteFlashStatus);
        return false;
    }
    Log(kLogInfo, "Write status ok\n");
    AddProgress(progress, 1);
    if (!SendEraseRequest(EraseSetup(m_writeCode, part.ChipEraseOpcode(), 0), "418 Error:Erase FLASH failed!\n"))
        return false;
    // The wait for readiness uses the hub's configured erase delay.
    if (!WaitReady(static_cast<uint32_t>(HubFlash(hub).eraseDelay))) return false;
    AddProgress(progress, 3);
    // The check reads the first 144 bytes of bank 0.
    uint8_t data[kHeaderCheckLength] = {};
    if (!ReadBankArea(data, sizeof data, hub, 0)) {
        Fail(k405ReadXrom);
        return false;
    }
    return ErasedOutcome(data, sizeof data, progress);
}

// ---- Sectors ----

bool CISP::EraseSectors(int hub, uint8_t opcode, uint32_t startSector, uint32_t count, uint32_t unit,
                        uint8_t* progress) {
    return ClosedAfter(EraseSectorsSelected(hub, opcode, startSector, count, unit, progress));
}

bool CISP::EraseSectorsSelected(int hub, uint8_t opcode, uint32_t startSector, uint32_t count, uint32_t unit,
                                uint8_t* progress) {
    // The high bits of startSector name the 64 KB block, and the low 4 bits times `unit` give the
    // offset within it. For example, 0x23 with unit 0x1000 and count 8 gives block 2, m = 0x3000
    // and end = 0x2B000.
    const uint64_t block = startSector >> 4;
    uint64_t m = uint64_t{startSector & 0xF} * unit;
    const uint64_t end = block * kWindowSize + m + uint64_t{count} * unit;
    // The whole range must end within HubFlashAddress::kReach.
    if (!EraseMayStart(hub, uint64_t{count} * unit, end <= HubFlashAddress::kReach)) return false;
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(hub, flashIndex)) return false;
    AddProgress(progress, 1);
    if (OpenAndSelectHub(hub) != 0) return false;
    if (!ModifyHubIspMode(hub, false)) {
        Fail(k445EnterIsp);
        return false;
    }
    AddProgress(progress, 1);
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    // Unprotecting before every sector happens only when the part has unprotect opcodes and
    // nonzero ReUnprotectBits.
    const bool unprotectEach = part.UnprotectCount() != 0 && part.ReUnprotectBits() != 0;
    for (uint32_t j = 0; j < count; ++j, m += unit) {
        if (unprotectEach && !UnprotectFlash(hub, part)) return false;
        if (!WriteEnableStatus(flashIndex)) {
            Fail(k415WriteFlashStatus);
            return false;
        }
        Log(kLogError, "Write status ok\n");
        AddProgress(progress, 1);
        // `end` is at most kReach, so each address fits in 32 bits.
        const uint32_t address = static_cast<uint32_t>(block * kWindowSize + m);
        if (!SendEraseRequest(EraseSetup(m_writeCode, opcode, HubFlashAddress::SectorCode(address)), kFlashTypeLine))
            return false;
        if (!WaitReady(static_cast<uint32_t>(HubFlash(hub).eraseDelay))) return false;
    }
    return CheckErasedTail(hub, static_cast<uint32_t>(end), progress);
}

// ---- A byte range ----

bool CISP::EraseRange(int hub, int flashIndex, uint32_t start, uint32_t length, uint8_t* progress) {
    return ClosedAfter(EraseRangeSelected(hub, flashIndex, start, length, progress));
}

bool CISP::EraseRangeSelected(int hub, int flashIndex, uint32_t start, uint32_t length, uint8_t* progress) {
    // The range is widened to whole sectors. For a sector size of 0x1000, start 0x1234 with length
    // 0x100 gives first 0x1000 and end 0x2000.
    const uint64_t first = start / kSectorSize * kSectorSize;
    const uint64_t end = (uint64_t{start} + length + kSectorSize - 1) / kSectorSize * kSectorSize;
    AddProgress(progress, 1);
    // A zero length counts as 0 bytes and is refused, as is any widened span under 1024 bytes.
    if (!EraseMayStart(hub, length == 0 ? 0 : end - first, end <= HubFlashAddress::kReach)) return false;
    if (OpenAndSelectHub(hub) != 0) return false;
    AddProgress(progress, 1);
    // Here the status write is done once, before the loop, not before each sector.
    if (!WriteEnableStatus(flashIndex)) {
        Fail(k415WriteFlashStatus);
        return false;
    }
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    const bool unprotect = part.UnprotectCount() != 0;
    for (uint64_t a = first; a < end; a += kSectorSize) {
        // The opcodes come before the first sector, and with bit 7 set before every sector.
        const bool unprotectNow = unprotect && (a == first || part.UnprotectBeforeIsp());
        // opcodesFirst is the inverse of the part's flag here, unlike the chip and unit erases.
        if (unprotectNow && !EnterIspUnprotected(hub, part, !part.UnprotectBeforeIsp())) return false;
        const UsbSetup erase =
            EraseSetup(m_writeCode, kSectorEraseOpcode, HubFlashAddress::SectorCode(static_cast<uint32_t>(a)));
        if (!SendEraseRequest(erase, kFlashTypeLine)) return false;
        if (!WaitReady(static_cast<uint32_t>(HubFlash(hub).eraseDelay))) return false;
        AddProgress(progress, 1);
    }
    return CheckErasedTail(hub, static_cast<uint32_t>(end), progress);
}

// ---- The part's own units ----

bool CISP::EraseUnits(int hub, int chipKind, uint8_t opcode, int selector, uint32_t count, uint32_t unit,
                      uint8_t* progress) {
    return ClosedAfter(EraseUnitsSelected(hub, chipKind, opcode, selector, count, unit, progress));
}

bool CISP::EraseUnitsSelected(int hub, int chipKind, uint8_t opcode, int selector, uint32_t count, uint32_t unit,
                              uint8_t* progress) {
    // The hub's rwMethod is used only for an index within the hub table; otherwise the method is
    // 0.
    const int method = hub >= 0 && hub < kMaxHubs ? HubFlash(hub).rwMethod : 0;
    const bool byNumber = UnitsNamedByNumber(chipKind, unit);
    // For example, numbered 32 KB units with selector 3 and count 2 give first 0x30000 and end
    // 0x40000, and the units sent are 6 and 7. Units named by position count from offset 0.
    const uint64_t first = byNumber ? uint64_t{static_cast<uint32_t>(selector)} * kUnit64K : 0;
    const uint64_t end = first + uint64_t{count} * unit;
    // The blank check reads within the first megabyte, which bounds every unit. A 64 KB unit is
    // never sent in the 0xCC form, which carries no unit number; on other kinds the selector never
    // turns the erase into another request.
    const bool named = selector >= 0 && end <= HubFlashAddress::kReach &&
                       (byNumber ? !(unit == kUnit64K && method == kMethodCc)
                                 : chipKind == kKindWithUnitForms ||
                                       (selector != kSelectorStatusWrite && selector != kSelectorFunction3));
    if (!EraseMayStart(hub, uint64_t{count} * unit, named)) return false;
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(hub, flashIndex)) return false;
    AddProgress(progress, 1);
    if (OpenAndSelectHub(hub) != 0) return false;
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    // ISP mode and unprotecting happen once, before the first unit.
    if (!EnterIspUnprotected(hub, part, part.UnprotectBeforeIsp())) return false;
    for (uint32_t j = 0; j < count; ++j) {
        if (!WriteEnableStatus(flashIndex)) {
            Fail(k415WriteFlashStatus);
            return false;
        }
        Log(kLogInfo, "Write status ok\n");
        AddProgress(progress, 1);
        const UsbSetup erase =
            UnitEraseSetup(m_writeCode, chipKind, method, unit, opcode, UnitNumber(unit, selector, j), j * unit);
        if (!SendEraseRequest(erase, kFlashTypeLine)) return false;
        platform::Clock().Sleep(kUnitPauseMs);
        // A busy flash ignores the next unit's erase: each unit is waited for.
        if (!PollReady(static_cast<uint32_t>(HubFlash(hub).eraseDelay), k447EraseTimeout)) return false;
    }
    return CheckErasedTail(hub, static_cast<uint32_t>(end), progress);
}

// ---- A 32 KB bank ----

bool CISP::EraseBank32K(int hub, int bank) {
    // Bank n starts at n * 32 KB. The bank must be non-negative and end within reach.
    const uint64_t start = uint64_t{static_cast<uint32_t>(bank)} * kBank32K;
    if (!EraseMayStart(hub, kBank32K, bank >= 0 && start + kBank32K <= HubFlashAddress::kReach)) return false;
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(hub, flashIndex)) return false;
    // The status write here precedes the sector erase, which repeats it per sector.
    if (!WriteEnableStatus(flashIndex)) {
        SetLastError(k415WriteFlashStatus);
        Log(kLogError, "Write status ERROR!\n");
        return false;
    }
    Log(kLogInfo, "Write status ok\n");
    // Besides the unit opcode and size, the 64 KB window holding this bank (bank / 2) is recorded
    // in shared state.
    m_eraseUnitOpcode = FlashPartRecord(flashIndex).EraseUnitOpcode();
    m_currentFlashBank = bank / 2;
    m_eraseUnitSize = kBank32K;
    const uint32_t startSector = static_cast<uint32_t>(start / kSectorSize);
    // EraseSectors selects the hub, closes it when per-command, and runs the tail check. No
    // progress counter is passed.
    if (EraseSectors(hub, kSectorEraseOpcode, startSector, kSectorsPerBank32K, kSectorSize, nullptr)) {
        Log(kLogInfo, "erase ok\n");
        return true;
    }
    // Any failure of the sector erase ends with error 419.
    Fail(k419EraseByBlock);
    return false;
}

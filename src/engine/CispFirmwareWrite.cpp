// Writing one hub firmware image into one bank of an older hub's flash: the working copy (the
// image padded to its region, with container ID, serial number, tool stamp and checksum), the
// checks that refuse a write before anything is erased, the erase, and the one executor that
// writes a plan's packets, reads them back and compares. The hub stays in ISP mode.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/HubFlashAddress.h"
#include "engine/HubWritePlan.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;
using namespace engine_error;
using kvi::HubWritePlan;

namespace {

// Byte of the image that, together with the chip kind, gives the region size through
// HubWritePlan::RegionSize.
constexpr uint32_t kSizeByteOffset = HubWritePlan::kSizeByteOffset;
// Where the 16-byte container ID goes for every kind except 12; kind 12 uses 0x1B5 when
// longSerialNumber is 1 and 0x1A3 otherwise.
constexpr uint32_t kContainerIdOffset = 0x1C0;
constexpr uint32_t kKind12IdLong = 0x1B5;
constexpr uint32_t kKind12IdShort = 0x1A3;
constexpr size_t kContainerIdBytes = 16;
// Flag byte for the serial descriptor: set to kSerialPresent when a descriptor is placed, and to
// kSerialAbsent when long serials are on but the ID text is empty.
constexpr uint32_t kSerialFlag = 0x100;
constexpr uint32_t kSerialDescriptor = 0x180;
// The explicit serial clears the bytes from 0x180 up to, but not including, this offset: 15 bytes.
constexpr uint32_t kSerialClearEnd = 0x18F;
constexpr uint8_t kSerialPresent = 0xAA;
constexpr uint8_t kSerialAbsent = 0x55;
// ID text longer than this leaves the long-serial flag and descriptor untouched.
constexpr size_t kMaxIdText = 32;
// Pause before the single retry of a packet write that waits for the flash to be ready.
constexpr uint32_t kRetryPauseMs = 20;
// Below this bcdUSB, plain read-back uses 64-byte packets.
constexpr uint32_t kUsb3 = 0x0300;
// Every field the write patches lies below this: an image must reach it.
constexpr uint32_t kPatchedFieldsEnd = 0x280;
// Opcode given to EraseSectors in erase mode 1.
constexpr uint8_t kSectorErase = 0x20;
// Protection-mode bits that, when any is set, can make each write packet be preceded by an
// unprotect.
constexpr uint8_t kReUnprotectBits = 0x60;

constexpr const char* kImageShort = "Write refused: the image is too short for its fields.";
constexpr const char* kNoReadBack = "Write refused: no packet size to read the region back with.";

// Where the tool stamp's four fields go by chip kind: tool identification, date, MASK project,
// MASK type.
struct StampPlaces {
    // Offsets into the working copy.
    uint32_t tool, date, project, type;
};
// Kind 11 and kind 12 have their own places; every other kind shares the last set. For example,
// kind 12 puts the tool ID at 0x21B and the date at 0x22E.
StampPlaces StampPlacesOf(int kind) {
    if (kind == 11) return {0x261, 0x274, 0x242, 0x249};
    if (kind == 12) return {0x21B, 0x22E, 0x1FC, 0x203};
    return {0x241, 0x254, 0x222, 0x229};
}

// Big-endian: 0x1234 is stored as 0x12 and then 0x34.
void StoreBe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}

// Tells whether m_containerId still holds no ID; n of 0 gives true.
bool AllZero(const uint8_t* bytes, size_t n) {
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

// ---- The executor ----

bool CISP::FailPacket(const char* text, const UsbSetup& setup) {
    // Always returns false, so callers can write `return FailPacket(...)` or `ok ||
    // FailPacket(...)`. The request's wIndex is added in hex to the last-error text and to the
    // log.
    const std::string line = WithHex(text, setup.wIndex);
    SetLastError(line);
    Log(kLogError, "%s %04x\n", line.c_str(), setup.wIndex);
    return false;
}

// Data for the packet starts at the packet's offset in the working copy. Without readyWaitEach the
// packet goes through SendTwice. With readyWaitEach it is sent once, retried once after 20 ms, and
// then the hub's write delay is waited out.
bool CISP::WritePacket(int hub, const WriteRun& run, const kvi::HubWritePacket& packet) {
    if (run.unprotectEach && !UnprotectFlash(hub, run.part)) return false;
    const UsbSetup setup = HubWritePlan::PacketSetup(run.requests, true, packet);
    RequestBuffer request(setup, run.copy + packet.offset);
    // FailPacket runs only when SendTwice fails, and it returns false.
    if (!run.readyWaitEach) return SendTwice(request.Bytes(), request.Size()) || FailPacket(k421WriteData, setup);
    if (SendCommandEx(request.Bytes(), request.Size()) != kvi::kOk) {
        platform::Clock().Sleep(kRetryPauseMs);
        if (SendCommandEx(request.Bytes(), request.Size()) != kvi::kOk) return FailPacket(k421WriteData, setup);
    }
    // writeDelay comes from the flash record through SetFlashParameters, so GetFlashIndex must
    // have found the part first.
    return WaitReady(static_cast<uint32_t>(HubFlash(hub).writeDelay));
}

// The reply lands in the request buffer's data area. Only packet.length bytes are compared with
// the same offset of the working copy, so bytes the write never sent are still checked against the
// copy's contents.
bool CISP::ReadBackPacket(const WriteRun& run, const kvi::HubWritePacket& packet) {
    const UsbSetup setup = HubWritePlan::PacketSetup(run.requests, false, packet);
    RequestBuffer request(setup);
    if (!SendTwice(request.Bytes(), request.Size())) return FailPacket(k422ReadData, setup);
    if (std::memcmp(request.Data(), run.copy + packet.offset, packet.length) != 0)
        return FailPacket(k423Compare, setup);
    return true;
}

// All writes go out first, then all reads; the first failure stops the run. The hook runs just
// before the last two writes: with 5 writes it runs before index 3, with 1 write before index 0,
// and with 0 writes never.
bool CISP::RunWritePlan(int hub, const WriteRun& run, uint8_t* progress) {
    // A write that cannot be read back is never taken for done.
    if (run.reads.empty()) {
        Fail(kNoReadBack);
        return false;
    }
    const uint32_t writes = static_cast<uint32_t>(run.writes.size());
    const uint32_t hookAt = writes >= 2 ? writes - 2 : 0;
    for (uint32_t i = 0; i < writes; ++i) {
        // The bank is the packet's absolute address divided by the 64 KB bank size, so a region
        // crossing a bank boundary switches banks partway through.
        if (run.bankFollowsPacket)
            m_currentFlashBank = static_cast<int32_t>((run.requests.base + run.writes[i].offset) / HubWritePlan::kBank64K);
        // An empty std::function is skipped. A hook returning false ends the run before that
        // packet is written.
        if (i == hookAt && run.beforeLastTwo && !run.beforeLastTwo()) return false;
        if (!WritePacket(hub, run, run.writes[i])) return false;
        if (progress != nullptr)
            *progress =
                HubWritePlan::WriteProgress(i, writes, run.multiToken, run.half, run.multiTokenWriteProgress);
    }
    // The status changes between the two phases, so an observer sees when read-back starts.
    if (run.status != nullptr) *run.status = run.readBackStatus;
    const uint32_t reads = static_cast<uint32_t>(run.reads.size());
    for (uint32_t j = 0; j < reads; ++j) {
        if (!ReadBackPacket(run, run.reads[j])) return false;
        if (progress != nullptr) *progress = HubWritePlan::ReadProgress(j, reads, run.multiToken, run.half);
    }
    return true;
}

// hidRule reads the image back as one packet of its full length. Multi-token mode uses the hub's
// multiTokenReadSize, set by SetMultiTokenSizes. Otherwise the plain size is used.
uint32_t CISP::ReadBackPacketSize(int hub, int kind, uint32_t imageLength) {
    if (m_settings.hidRule) return imageLength;
    if (MultiTokenMode(hub) != 0) return static_cast<uint32_t>(HubFlash(hub).multiTokenReadSize);
    return PlainReadPacketSize(hub, kind);
}

uint32_t CISP::PlainReadPacketSize(int hub, int kind) {
    kvflt::KV_USB_DEVICE record;
    // A hub whose info cannot be read falls through to the kind's chunk size.
    if (GetHubInfo(record, hub, 0) && record.bcdUSB < kUsb3) return 64;
    return static_cast<uint32_t>(GetReadChunkSize(kind));
}

// With no re-unprotect bits this is never true. With byVersion false it is always true. With
// byVersion true it holds only when the tool string is missing or its version is below '3'.
bool CISP::UnprotectsEachPacket(int hub, const kvi::FlashRecord& part, bool byVersion) {
    if ((part.ProtectionMode() & kReUnprotectBits) == 0) return false;
    if (!byVersion) return true;
    KvToolString tool;
    return !GetKVString(hub, tool) || tool.Version < '3';
}

// ---- Refusals before anything is erased ----

bool CISP::FirmwareWriteMayStart(int hub, int kind, int bank, uint32_t region, uint32_t length) {
    // The mask-code check comes before any bank or size rule.
    if (IsMaskCode0600(hub)) {
        Fail(kWriteRefusedMaskCode0600);
        return false;
    }
    const bool lowBanks = HubWritePlan::HasLowBanks(kind);
    // Kinds with low banks accept bank 0 or 1, kind 11 accepts banks 0 to 15, and every other kind
    // accepts only bank 0.
    const bool bankNamed = lowBanks ? bank == 0 || bank == 1 : kind == 11 ? bank >= 0 && bank < 16 : bank == 0;
    const uint32_t start = HubWritePlan::BankStart(kind, bank);
    // Kinds whose size comes from the image must hold the whole region.
    const bool sizedByImage = ReadsCarryBank(kind);
    // The region must cover every patched field, stay within the kind's bank limit and fit in
    // flash from the bank's start. Image-sized kinds also need an image at least as long as the
    // region.
    const bool fits = region >= kPatchedFieldsEnd && region <= HubWritePlan::BankLimit(kind) &&
                      (!sizedByImage || region <= length) && kvi::HubFlashAddress::Reaches(start, region);
    if (!bankNamed || !fits) {
        Fail(kWriteRefusedBank);
        return false;
    }
    return true;
}

bool CISP::FirmwareImageFits(int hub, int chipKind, int bank, const uint8_t* image, uint32_t length) {
    // The null and length check must come before image[kSizeByteOffset] is read.
    if (image == nullptr || length < kPatchedFieldsEnd) {
        Fail(kImageShort);
        return false;
    }
    const uint32_t region = HubWritePlan::RegionSize(chipKind, image[kSizeByteOffset]);
    // The region is sized with the caller's chipKind, while bank rules use the kind detected on
    // the hub.
    return FirmwareWriteMayStart(hub, ChipKind(hub), bank, region, length);
}

// ---- The working copy ----

bool CISP::PlaceContainerId(int hub, int kind, int bank, uint8_t* image, const KvToolString* tool) {
    // With vzt, a uuidCustomer of 0 generates an ID unless only bank 0 is valid and bank 0 is the
    // target. A value of 1 takes the ID read from flash when that read succeeds. Any other value
    // leaves the image's ID bytes as they are.
    if (m_settings.vzt) {
        const int digit = tool != nullptr ? HexDigitValue(tool->Bonding1()) : 0;
        const uint32_t sourceBase = (digit & 0x10) != 0 ? 0x8000 : 0;
        if (m_settings.uuidCustomer == 0 && !(OnlyBank0Valid() && bank == 0) && GenerateContainerId() == 0) {
            Log(kLogError, "%s", k417ContainerId);
            Log(kLogError, "SetVztContainIdType fail");
            return false;
        }
        uint8_t id[kContainerIdBytes] = {};
        // If the read fails, m_containerId keeps whatever ID it already held, and that ID is
        // placed.
        if (m_settings.uuidCustomer == 1 && ReadFlashData(id, sizeof id, sourceBase + kContainerIdOffset, hub))
            std::memcpy(m_containerId, id, sizeof id);
        if (m_settings.uuidCustomer == 0 || m_settings.uuidCustomer == 1)
            std::memcpy(image + kContainerIdOffset, m_containerId, kContainerIdBytes);
        return true;
    }
    // Hubs after the first share this run's ID; one is made when the run has none yet.
    const bool reuse = m_settings.sameGuid && hub != 0 && !AllZero(m_containerId, kContainerIdBytes);
    if (!reuse && GenerateContainerId() == 0) {
        Fail(k417ContainerId);
        return false;
    }
    const uint32_t at = kind != 12 ? kContainerIdOffset : m_settings.longSerialNumber == 1 ? kKind12IdLong : kKind12IdShort;
    // The ID goes into the caller's image, not the working copy. WriteFirmwareSelected copies the
    // image only after this call, and the ID reaches flash that way.
    std::memcpy(image + at, m_containerId, kContainerIdBytes);
    return true;
}

// With long serials on, the container-ID text becomes the descriptor. A nonempty explicit serial
// then overrides it, but only on hub 0.
void CISP::PlaceSerialNumber(int hub, uint8_t* copy) {
    const size_t idText = strnlen(m_containerIdText, sizeof m_containerIdText);
    if (m_settings.longSerialNumber == 1 && idText <= kMaxIdText) {
        copy[kSerialFlag] = idText == 0 ? kSerialAbsent : kSerialPresent;
        if (idText != 0) {
            // The length byte is 2*n+2: 10 characters give 22. Only the n raw characters follow
            // it.
            copy[kSerialDescriptor] = static_cast<uint8_t>(2 * idText + 2);
            std::memcpy(copy + kSerialDescriptor + 1, m_containerIdText, idText);
        }
    }
    const std::string& serial = m_settings.serialNumber;
    if (hub != 0 || serial.empty()) return;
    copy[kSerialFlag] = kSerialPresent;
    // Clears the old descriptor bytes so a shorter serial leaves no tail from the image.
    std::memset(copy + kSerialDescriptor, 0, kSerialClearEnd - kSerialDescriptor);
    copy[kSerialDescriptor] = static_cast<uint8_t>(2 * serial.size() + 2);
    std::memcpy(copy + kSerialDescriptor + 1, serial.data(), serial.size());
}

void CISP::PlaceToolStamp(int hub, int kind, uint8_t* copy, const KvToolString& tool, const char* toolId,
                          const char* date) {
    // Bounded by the field size because the fields need not be NUL-terminated.
    std::string project(tool.StaticStr.MaskID, strnlen(tool.StaticStr.MaskID, sizeof tool.StaticStr.MaskID));
    std::string type(tool.StaticStr.MaskType, strnlen(tool.StaticStr.MaskType, sizeof tool.StaticStr.MaskType));
    Log(kLogInfo, "Hub_%02d: MASK project = %s, MASK type = %s\n", hub, project.c_str(), type.c_str());
    const StampPlaces at = StampPlacesOf(kind);
    // At most 7 tool-ID bytes and 12 date bytes are copied, with no terminator.
    std::memcpy(copy + at.tool, toolId, strnlen(toolId, 7));
    std::memcpy(copy + at.date, date, strnlen(date, 12));
    PlaceMaskTexts(copy, at.project, at.type, tool);
}

void CISP::PlaceMaskTexts(uint8_t* copy, uint32_t projectAt, uint32_t typeAt, const KvToolString& tool) {
    // The fields' characters only: 7 of the project, 6 of the type.
    std::memcpy(copy + projectAt, tool.StaticStr.MaskID, sizeof tool.StaticStr.MaskID - 1);
    std::memcpy(copy + typeAt, tool.StaticStr.MaskType, sizeof tool.StaticStr.MaskType - 1);
}

// The sum covers region-2 bytes and is stored big-endian in the last two. For a region of 0x8000
// it covers 0x0000 to 0x7FFD and is stored at 0x7FFE. It must run after every other patch.
uint16_t CISP::SealRegion(uint8_t* copy, uint32_t region) {
    const uint16_t sum = ComputeCheckSum(copy, region - 2, 0);
    StoreBe16(copy + region - 2, sum);
    Log(kLogInfo, "checksum = %04x\n", sum);
    return sum;
}

// ---- The hub firmware write ----

bool CISP::UpdateHubFirmware(int hub, int chipKind, int bank, uint8_t eraseMode, int unitSelector, uint8_t* image,
                             uint32_t length, uint8_t* progress, const char* toolId, const char* date) {
    // Same write with no hook before the last two packets.
    return WriteHubFirmware(hub, chipKind, bank, eraseMode, unitSelector, image, length, progress, toolId, date, {});
}

bool CISP::WriteHubFirmware(int hub, int chipKind, int bank, uint8_t eraseMode, int unitSelector, uint8_t* image,
                            uint32_t length, uint8_t* progress, const char* toolId, const char* date,
                            const std::function<bool()>& beforeLastTwo) {
    // The bank is recorded before any check, so a refused write still leaves it set.
    m_currentFlashBank = bank;
    if (progress != nullptr) *progress = 0;
    if (ChipKind(hub) == CHIP_ID_UNKNOWN) {
        Log(kLogError, "Hub %d is unknown type!\n", hub);
        return false;
    }
    if (!FirmwareImageFits(hub, chipKind, bank, image, length)) return false;
    const uint32_t region = HubWritePlan::RegionSize(chipKind, image[kSizeByteOffset]);
    // Filled with 0xFF so the bytes past the image, when the image is shorter than the region,
    // hold the erased value.
    std::vector<uint8_t> copy(HubWritePlan::CopySize(chipKind, region), 0xFF);
    if (OpenAndSelectHub(hub) != 0) return false;
    const bool written = WriteFirmwareSelected(hub, chipKind, bank, eraseMode, unitSelector, image, length, copy,
                                               progress, toolId, date, beforeLastTwo);
    // The hub is closed whatever the write's outcome, and that outcome is returned.
    return ClosedAfter(written);
}

bool CISP::WriteFirmwareSelected(int hub, int chipKind, int bank, uint8_t eraseMode, int unitSelector, uint8_t* image,
                                 uint32_t length, std::vector<uint8_t>& copy, uint8_t* progress, const char* toolId,
                                 const char* date, const std::function<bool()>& beforeLastTwo) {
    const int hubKind = ChipKind(hub);
    const uint32_t region = HubWritePlan::RegionSize(chipKind, image[kSizeByteOffset]);
    KvToolString tool;
    const bool hasTool = GetKVString(hub, tool);
    if (!hasTool) Log(kLogInfo, "Hub_%02d has no tool string infomation.\n", hub);
    // The ID must be placed before the copy below is taken.
    if (!PlaceContainerId(hub, chipKind, bank, image, hasTool ? &tool : nullptr)) return false;
    // A longer image is cut to the region, and a shorter one is padded with 0xFF.
    const uint32_t taken = std::min(length, region);
    std::memcpy(copy.data(), image, taken);
    PlaceSerialNumber(hub, copy.data());
    // The stamp is skipped when the hub has no tool string or when either text is null.
    if (toolId != nullptr && date != nullptr && hasTool) PlaceToolStamp(hub, chipKind, copy.data(), tool, toolId, date);
    SealRegion(copy.data(), region);
    uint8_t flashIndex = 0;
    if (!GetFlashIndex(flashIndex, hub)) {
        Fail(k446FlashType);
        return false;
    }
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    // A part that programs through its own opcode cannot name a 64 KB bank above the first.
    if (part.IsAai() && hubKind == 11 && bank > 0) {
        Fail(kWriteRefusedBank);
        return false;
    }
    const uint32_t dataSize = static_cast<uint32_t>(GetWriteChunkSize(flashIndex, hub, hubKind));
    Log(kLogInfo, "flash type = %d, datasize = %d\n", flashIndex, dataSize);
    // The flash status is set up before the erase. A failure here erases nothing.
    if (!WriteEnableStatus(flashIndex)) {
        SetLastError(k415WriteFlashStatus);
        Log(kLogError, "Write status ERROR!\n");
        return false;
    }
    Log(kLogInfo, "Write status ok\n");
    if (!EraseFirmwareRegion(hub, hubKind, bank, eraseMode, unitSelector, region, part, progress)) return false;
    Log(kLogInfo, "erase ok\n");
    // The hub is opened and selected again after the erase, before packets go out.
    if (OpenAndSelectHub(hub) != 0) return false;
    const bool multiToken = MultiTokenMode(hub) != 0;
    // hidRule sends the image as one packet of its full length. Multi-token mode uses the hub's
    // multiTokenWriteSize. Otherwise the part's write chunk size is used.
    const uint32_t packet = m_settings.hidRule ? length
                            : multiToken       ? static_cast<uint32_t>(HubFlash(hub).multiTokenWriteSize)
                                               : dataSize;
    WriteRun run;
    run.part = part;
    run.copy = copy.data();
    // Only the `taken` bytes are planned as writes, but read-back covers the whole region,
    // including the 0xFF padding and the checksum.
    run.writes = HubWritePlan::FirmwarePackets(chipKind, region, taken, packet);
    run.reads = HubWritePlan::EvenPackets(region, ReadBackPacketSize(hub, hubKind, length));
    run.requests = HubWritePlan::FirmwareRequests(FirmwareForm(hub, hubKind, bank, part));
    // Firmware writes always use the wait-and-retry path of WritePacket.
    run.readyWaitEach = true;
    run.unprotectEach = UnprotectsEachPacket(hub, part, true);
    run.multiToken = multiToken;
    run.beforeLastTwo = beforeLastTwo;
    return RunWritePlan(hub, run, progress);
}

// The mask-ROM flag needs both a mask-ROM hub and a MaskID containing "5826102"; a missing tool
// string clears it.
kvi::HubWriteForm CISP::FirmwareForm(int hub, int hubKind, int bank, const kvi::FlashRecord& part) {
    KvToolString tool;
    kvi::HubWriteForm form;
    form.hubKind = hubKind;
    form.method = HubFlash(hub).rwMethod;
    form.bank = bank;
    form.part = part;
    form.maskRom5826102 =
        IsHubMaskRom(hub) && GetKVString(hub, tool) &&
        std::string(tool.StaticStr.MaskID, strnlen(tool.StaticStr.MaskID, sizeof tool.StaticStr.MaskID))
                .find("5826102") != std::string::npos;
    form.writeCode = m_writeCode;
    form.readCode = m_readCode;
    return form;
}

bool CISP::EraseFirmwareRegion(int hub, int hubKind, int bank, uint8_t eraseMode, int unitSelector, uint32_t region,
                               const kvi::FlashRecord& part, uint8_t* progress) {
    // Mode 0 erases the chip, mode 1 erases 4 KB-style sectors from the bank start, and mode 2
    // erases the part's own units. Any other mode erases nothing and reports success.
    switch (eraseMode) {
        case 0:
            if (EraseChip(hub, progress)) return true;
            Log(kLogError, "%s", k418EraseFlash);
            return false;
        case 1: {
            // Every sector the region touches, from the bank's start.
            const uint32_t start = HubWritePlan::BankStart(hubKind, bank);
            // Rounds up: a region one byte over a sector multiple takes one more sector.
            const uint32_t sectors = (region + HubWritePlan::kSectorSize - 1) / HubWritePlan::kSectorSize;
            // The first sector index is the bank start divided by the sector size. No progress
            // pointer is passed in this mode.
            if (EraseSectors(hub, kSectorErase, start / HubWritePlan::kSectorSize, sectors, HubWritePlan::kSectorSize,
                             nullptr))
                return true;
            Log(kLogError, "%s", k420EraseBySector);
            return false;
        }
        case 2: {
            Log(kLogInfo, "SectorErase Erase\n");
            // Kept in members for the erase helpers to use.
            m_eraseUnitOpcode = part.EraseUnitOpcode();
            m_eraseUnitSize = part.EraseUnitBytes();
            const uint32_t unit = m_eraseUnitSize;
            // A part with no erase-unit size is refused here, before any division by it.
            if (unit != 0 && EraseUnits(hub, hubKind, part.EraseUnitOpcode(), unitSelector, (region + unit - 1) / unit,
                                        unit, progress))
                return true;
            Fail(k420EraseBySector);
            return false;
        }
        default:
            return true;
    }
}

// Further firmware writes on the write plan's skeleton, which no update flow calls: a component
// region of the larger hubs and a kind-11 host image, both with their phase texts, and the whole
// flash of kinds 7, 9 and 16. Each reads back what it wrote and compares it; the hub stays in ISP
// mode.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Sha2.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/FlashFill.h"
#include "engine/HubFlashAddress.h"
#include "engine/HubWritePlan.h"

using namespace kvflt;
using namespace engine_error;
using kvi::HubWritePlan;

namespace {

// The image byte at this offset gives the region size in KB. For example, 0x20 gives 32 × 1024 =
// 0x8000 bytes.
constexpr uint32_t kSizeByteOffset = HubWritePlan::kSizeByteOffset;
constexpr uint32_t kKb = 1024;
constexpr uint32_t kBank64K = HubWritePlan::kBank64K;
// The byte at 0x100 of the copy picks the identity layout for regions 9 and 10.
constexpr uint32_t kMarkerOffset = 0x100;
constexpr uint8_t kAlternativeMarker = 0xA5;
// imageMode 1 hashes and signs the image and authorizes before the last two packets. Mode 6 skips
// identity texts and sealing and only logs the checksum.
constexpr int kSignedMode = 1;
constexpr int kAsIsMode = 6;
// The signature's 256 bytes start at 0xB212, so a signed image needs at least 0xB312 bytes.
constexpr uint32_t kSignatureOffset = 0xB212;
constexpr uint32_t kSignatureLength = 256;
// The signed span of a signed image: the digest covers its first 0xB000 bytes.
constexpr size_t kSignedSpan = 0xB000;

constexpr const char* kRegionUnknown = "Write refused: no such region.";
constexpr const char* kUnitsCannotCover =
    "Write refused: the flash part's erase unit cannot be named in whole 32 KB or 64 KB units.";

// The host image fills 0x8000 bytes. Its copy buffer is 0x100 bytes longer, and that tail stays
// 0xFF.
constexpr uint32_t kHostRegion = 0x8000;
constexpr uint32_t kHostCopy = 0x8100;
constexpr uint32_t kUnit64K = 0x10000;

struct RegionPlace {
    uint32_t address;
    const char* name;
};

// Regions 1 to 14.
constexpr RegionPlace kRegions[] = {
    {0, "HUB"},          {0x8000, "HUB"},    {0x10000, "PD"},      {0x1A000, "PD"},
    {0x24000, "SD Reader"}, {0x2A000, "SD Reader"}, {0x30000, "Sim Card Reader"}, {0x36000, "Sim Card Reader"},
    {0, "HUB"},          {0xB000, "HUB"},    {0x16000, "PD"},      {0x23000, "PD"},
    {0x30000, "Device"}, {0x38000, "Device"},
};

// Where a hub region's identity data goes: container ID, tool identification, date, MASK
// project, MASK type.
struct IdentityPlaces {
    // These are byte offsets into the region copy.
    uint32_t id, tool, date, project, type;
};
IdentityPlaces IdentityPlacesOf(int region, uint8_t marker) {
    // Regions 1 and 2 always use this layout. For example, region 9 with marker 0xA5 instead puts
    // the ID at 0x1C0 and the tool text at 0x201.
    if (region <= 2) return {0x1C0, 0x241, 0x254, 0x222, 0x229};
    if (marker == kAlternativeMarker) return {0x1C0, 0x201, 0x214, 0x1E2, 0x1E9};
    return {0x1E0, 0x271, 0x284, 0x252, 0x259};
}

// These are the four table entries named "HUB": index 1 at 0, 2 at 0x8000, 9 at 0 and 10 at
// 0xB000.
bool IsHubRegion(int region) { return region == 1 || region == 2 || region == 9 || region == 10; }

void SetStatus(std::string* status, const std::string& text) {
    // A null status pointer makes status updates a no-op.
    if (status != nullptr) *status = text;
}

}  // namespace

// ---- A component region ----

bool CISP::UpdateRegionFirmware(int hub, int chipKind, int region, uint8_t* image, uint32_t length,
                                uint8_t* progress, std::string* status, bool* failed, const char* toolId,
                                const char* date, char* statusBuffer, size_t statusSize, int imageMode) {
    std::string verification;
    // verification is filled only by the signed-image authorization step.
    const bool written = WriteRegionSelected(hub, chipKind, region, image, length, progress, status, toolId, date,
                                             imageMode, verification);
    return FinishStatusWrite(written, status, failed, statusBuffer, statusSize, verification);
}

bool CISP::FinishStatusWrite(bool written, std::string* status, bool* failed, char* statusBuffer,
                             size_t statusSize, const std::string& verification) {
    // A signed image's verification message stands in for the outcome's own text.
    const std::string text = !verification.empty() ? verification : written ? std::string() : LastError();
    SetStatus(status, text);
    if (statusBuffer != nullptr && statusSize != 0) {
        // The text is cut to fit with a NUL. For example, statusSize 8 and a 12-character text
        // copy 7 characters.
        const size_t n = std::min(text.size(), statusSize - 1);
        std::memcpy(statusBuffer, text.data(), n);
        statusBuffer[n] = 0;
    }
    if (failed != nullptr) *failed = !written;
    return ClosedAfter(written);
}

bool CISP::WriteRegionSelected(int hub, int chipKind, int region, uint8_t* image, uint32_t length,
                               uint8_t* progress, std::string* status, const char* toolId, const char* date,
                               int imageMode, std::string& verification) {
    // Regions run from 1 to 14, and the image must reach past the size byte so it can be read.
    if (region < 1 || region > static_cast<int>(std::size(kRegions)) || image == nullptr ||
        length <= kSizeByteOffset) {
        Fail(kRegionUnknown);
        return false;
    }
    // A signed image carries its signature at 0xB212: one without it is refused before anything else.
    if (imageMode == kSignedMode && length < kSignatureOffset + kSignatureLength) {
        Fail(kWriteRefusedBank);
        return false;
    }
    const RegionPlace place = kRegions[region - 1];
    // The region size comes from the caller's image, not from the region table.
    const uint32_t size = image[kSizeByteOffset] * kKb;
    uint8_t digest[kHashSize] = {};
    uint8_t signature[kSignatureSize] = {};
    if (imageMode == kSignedMode) {
        // The digest covers the caller's image as supplied, before copying, identity placement or
        // sealing.
        Sha256(image, kSignedSpan, digest);
        std::memcpy(signature, image + kSignatureOffset, kSignatureSize);
    }
    if (IsMaskCode0600(hub)) {
        Fail(kWriteRefusedMaskCode0600);
        return false;
    }
    // The minimum is 0x100 + 2 KB = 2304 bytes, so a size byte of 2 (2048 bytes) is refused and 3
    // (3072) passes the size test.
    if (size < kMarkerOffset + 2 * kKb || !kvi::HubFlashAddress::Reaches(place.address, size)) {
        Fail(kWriteRefusedBank);
        return false;
    }
    SetStatus(status, "Initializing...");
    if (OpenAndSelectHub(hub) != 0) return false;
    // The copy is padded with 0xFF up to the region size; image bytes beyond the size are dropped.
    std::vector<uint8_t> copy(size, 0xFF);
    std::memcpy(copy.data(), image, std::min(length, size));
    if (IsHubRegion(region) && !PlaceRegionIdentity(hub, region, copy, toolId, date, imageMode)) return false;
    if (imageMode != kAsIsMode)
        SealRegion(copy.data(), size);
    else
        Log(kLogInfo, "checksum = %04x\n", ComputeCheckSum(copy.data(), size - 2, 0));
    // The bank is the address's upper 16 bits. For example, region 4 at 0x1A000 uses bank 1.
    m_currentFlashBank = static_cast<int32_t>(place.address >> 16);
    uint8_t flashIndex = 0;
    if (!GetFlashIndex(flashIndex, hub)) {
        SetLastError(k446FlashType);
        Log(kLogError, "Get FLASH failed!");
        return false;
    }
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    // AAI parts refuse any region that ends beyond 64 KB, which covers every region starting at
    // 0x10000 or above.
    if (part.IsAai() && place.address + size > kBank64K) {
        Fail(kWriteRefusedBank);
        return false;
    }
    if (!EraseRange(hub, flashIndex, place.address, size, nullptr)) {
        Log(kLogError, "%s", k420EraseBySector);
        return false;
    }
    Log(kLogInfo, "erase ok\n");
    // The erase's blank check reads in the window of the range's end: the write's is the region's.
    m_currentFlashBank = static_cast<int32_t>(place.address >> 16);
    if (OpenAndSelectHub(hub) != 0) return false;
    const bool multiToken = MultiTokenMode(hub) != 0;
    // Under the HID rule, the packet size is the whole image length.
    const uint32_t writeSize = m_settings.hidRule ? length
                               : multiToken       ? static_cast<uint32_t>(HubFlash(hub).multiTokenWriteSize)
                                                  : static_cast<uint32_t>(GetWriteChunkSize(flashIndex, hub, chipKind));
    WriteRun run;
    run.part = part;
    run.copy = copy.data();
    run.writes = HubWritePlan::EvenPackets(size, writeSize);
    // Blank packets need no programming: the erase left them so.
    if (!multiToken) {
        // This applies only outside multi-token mode, where each packet is planned separately.
        std::erase_if(run.writes, [&](const kvi::HubWritePacket& p) { return IsAllFF(copy.data() + p.offset, p.length); });
    }
    run.reads = HubWritePlan::EvenPackets(size, ReadBackPacketSize(hub, chipKind, length));
    run.requests = HubWritePlan::WideRequests(part, place.address, m_writeCode, m_readCode);
    run.readyWaitEach = true;
    run.multiToken = multiToken;
    run.status = status;
    run.readBackStatus = std::string("Verifying firmware on ") + place.name + "...";
    if (imageMode == kSignedMode)
        run.beforeLastTwo = [&] { return AuthorizeWrite(signature, digest, verification); };
    SetStatus(status, std::string("Updating firmware on ") + place.name + "...");
    if (!RunWritePlan(hub, run, progress)) return false;
    if (progress != nullptr) *progress = 100;
    return true;
}

bool CISP::PlaceRegionIdentity(int hub, int region, std::vector<uint8_t>& copy, const char* toolId, const char* date,
                               int imageMode) {
    // The container ID is generated even for as-is images, which then return before placing
    // anything.
    if (GenerateContainerId() == 0) {
        Log(kLogError, "%s", k417ContainerId);
        return false;
    }
    if (imageMode == kAsIsMode) return true;
    const IdentityPlaces at = IdentityPlacesOf(region, copy[kMarkerOffset]);
    std::memcpy(copy.data() + at.id, m_containerId, 16);
    // At most 7 tool bytes and 12 date bytes are copied, without a terminator; bytes past them
    // keep the image's content.
    if (toolId != nullptr) std::memcpy(copy.data() + at.tool, toolId, strnlen(toolId, 7));
    if (date != nullptr) std::memcpy(copy.data() + at.date, date, strnlen(date, 12));
    KvToolString tool;
    // A hub without a tool string still succeeds; only the MASK texts are left out.
    if (!GetKVString(hub, tool)) {
        Log(kLogInfo, "Hub_%02d has no tool string infomation.\n", hub);
        return true;
    }
    PlaceMaskTexts(copy.data(), at.project, at.type, tool);
    return true;
}

// ---- A host image ----

const char* CISP::HostImageName() const {
    const bool bridge = m_settings.isSupportHostBridge != 0;
    const bool pd = m_settings.isSupportPowerDelivery != 0;
    if (bridge && !pd) return "Host Bridge";
    if (pd && !bridge) return "Power Delivery";
    // When both flags are set, or neither is, the combined name is used.
    return "Host Bridge or Power Delivery";
}

bool CISP::UpdateHostImage(int hub, int bank, uint32_t length, const uint8_t* data, uint8_t* progress,
                           std::string* status, bool* failed, char* statusBuffer, size_t statusSize) {
    bool written = false;
    if (HostRegionWriteMayStart(hub, bank, data, length)) {
        SetStatus(status, std::string("Initializing ") + HostImageName() + " ...");
        m_hostBridgeRegionSize = static_cast<uint16_t>(kHostRegion);
        std::vector<uint8_t> copy(kHostCopy, 0xFF);
        std::memcpy(copy.data(), data, length);
        // The seal covers only the 0x8000-byte region, not the extra tail.
        SealRegion(copy.data(), kHostRegion);
        if (progress != nullptr) *progress = 0;
        // If selecting the hub fails, written stays false and FinishStatusWrite reports the last
        // error.
        written = OpenAndSelectHub(hub) == 0 && WriteHostImageSelected(hub, bank, copy, progress, status);
    }
    return FinishStatusWrite(written, status, failed, statusBuffer, statusSize);
}

bool CISP::WriteHostImageSelected(int hub, int bank, const std::vector<uint8_t>& copy, uint8_t* progress,
                                  std::string* status) {
    uint8_t flashIndex = 0;
    if (!GetFlashIndex(flashIndex, hub)) {
        Fail(k446FlashType);
        return false;
    }
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    const int kind = ChipKind(hub);
    // The part's units erase the bank from its start: two of 32 KB, or one that is larger. Units
    // the requests cannot name by number would erase elsewhere, and smaller ones would not cover
    // the region.
    const uint32_t unit = part.EraseUnitBytes();
    // For example, a part with 4 KB units fails with kUnitsCannotCover, and an AAI part asked for
    // bank 1 fails with kWriteRefusedBank.
    if ((unit != kHostRegion && unit != kUnit64K) || (part.IsAai() && bank > 0)) {
        Fail(part.IsAai() && bank > 0 ? kWriteRefusedBank : kUnitsCannotCover);
        return false;
    }
    m_eraseUnitOpcode = part.EraseUnitOpcode();
    m_eraseUnitSize = unit;
    // A 64 KB unit erases the region in one step, and 32 KB units take two.
    if (!EraseUnits(hub, kind, part.EraseUnitOpcode(), bank, unit > kHostRegion ? 1 : 2, unit, nullptr)) {
        Fail(k419EraseByBlock);
        return false;
    }
    Log(kLogInfo, "erase ok\n");
    if (OpenAndSelectHub(hub) != 0) return false;
    if (!ModifyHubIspMode(hub, false)) {
        Fail(k445EnterIsp);
        return false;
    }
    // The ready poll waits using the hub's eraseDelay before any packet is written.
    if (!PollReady(static_cast<uint32_t>(HubFlash(hub).eraseDelay), k443ReadRdsr)) return false;
    const bool multiToken = MultiTokenMode(hub) != 0;
    // In multi-token mode the host bridge's own sizes; the packets cover the region exactly.
    const uint32_t writeSize = multiToken ? static_cast<uint32_t>(m_hostBridgeWriteSize)
                                          : static_cast<uint32_t>(GetWriteChunkSize(flashIndex, hub, kind));
    WriteRun run;
    run.part = part;
    run.copy = copy.data();
    // Write and read packets both cover exactly the 0x8000-byte region.
    run.writes = HubWritePlan::EvenPackets(kHostRegion, writeSize);
    run.reads = HubWritePlan::EvenPackets(
        kHostRegion, multiToken ? static_cast<uint32_t>(m_hostBridgeReadSize) : PlainReadPacketSize(hub, kind));
    run.requests = HubWritePlan::FirmwareRequests(FirmwareForm(hub, kind, bank, part));
    run.unprotectEach = UnprotectsEachPacket(hub, part, false);
    run.multiToken = multiToken;
    run.multiTokenWriteProgress = 0;
    run.status = status;
    run.readBackStatus = std::string("Verifying ") + HostImageName() + " firmware...";
    SetStatus(status, std::string("Updating ") + HostImageName() + " firmware on hub" + std::to_string(hub));
    return RunWritePlan(hub, run, progress);
}

// ---- The whole flash ----

bool CISP::UpdateWholeFlash(int hub, const uint8_t* image, uint32_t length, uint8_t* progress) {
    const int kind = ChipKind(hub);
    if (kind == CHIP_ID_UNKNOWN) {
        Log(kLogError, "Hub %d is unknown type!\n", hub);
        return false;
    }
    // Only kinds 7, 9 and 16 are written; every other kind is refused with a log entry only.
    if (kind != 7 && kind != 9 && kind != 16) {
        Log(kLogError, "Does not support this Hub type!\n");
        return false;
    }
    // Kind 16 uses a copy of 0x16212 bytes and the others 64 KB; the image may not exceed it.
    const uint32_t copySize = kind == 16 ? 0x16212 : 0x10000;
    if (image == nullptr || length == 0 || length > copySize || IsMaskCode0600(hub)) {
        // When the hub is mask-flagged, that refusal takes precedence over a bad image.
        Fail(IsMaskCode0600(hub) ? kWriteRefusedMaskCode0600 : kWriteRefusedBank);
        return false;
    }
    std::vector<uint8_t> copy(copySize, 0xFF);
    std::memcpy(copy.data(), image, length);
    if (OpenAndSelectHub(hub) != 0) return false;
    return ClosedAfter(WriteWholeFlashSelected(hub, kind, copy, length, progress));
}

bool CISP::WriteWholeFlashSelected(int hub, int kind, const std::vector<uint8_t>& copy, uint32_t length,
                                   uint8_t* progress) {
    uint8_t flashIndex = 0;
    if (!GetFlashIndex(flashIndex, hub)) {
        Fail(k446FlashType);
        return false;
    }
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    // Kind 16's copy exceeds 64 KB, so an AAI part on such a hub is always refused.
    if (part.IsAai() && copy.size() > kBank64K) {
        Fail(kWriteRefusedBank);
        return false;
    }
    // The status register is write-enabled before the chip erase.
    if (!WriteEnableStatus(flashIndex)) {
        Fail(k415WriteFlashStatus);
        return false;
    }
    if (!EraseChip(hub, progress)) return false;
    if (OpenAndSelectHub(hub) != 0) return false;
    const bool multiToken = MultiTokenMode(hub) != 0;
    const uint32_t packet = multiToken ? static_cast<uint32_t>(HubFlash(hub).multiTokenWriteSize)
                                       : static_cast<uint32_t>(GetWriteChunkSize(flashIndex, hub, kind));
    WriteRun run;
    run.part = part;
    run.copy = copy.data();
    // Writes cover only the image's length, while read-back spans the whole copy, whose 0xFF tail
    // is checked against the erased flash.
    run.writes = HubWritePlan::EvenPackets(length, packet);
    run.reads = HubWritePlan::EvenPackets(static_cast<uint32_t>(copy.size()), ReadBackPacketSize(hub, kind, length));
    run.requests = HubWritePlan::WideRequests(part, 0, m_writeCode, m_readCode);
    run.readyWaitEach = true;
    run.unprotectEach = UnprotectsEachPacket(hub, part, true);
    run.multiToken = multiToken;
    run.bankFollowsPacket = true;
    return RunWritePlan(hub, run, progress);
}

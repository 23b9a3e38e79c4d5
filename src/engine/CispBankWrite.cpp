// The kind-11 writes of one 64 KB bank: the hub image as given (bank 0 or 1) and the 32 KB
// host-bridge image with its own checksum (banks 1 to 3). Both erase the 4 KB sectors they write,
// send their packets with the write delay after each, read them back and compare; the hub stays
// in ISP mode.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/HubWritePlan.h"

using namespace kvflt;
using namespace engine_error;
using kvi::HubWritePlan;

namespace {

constexpr uint32_t kSizeByteOffset = HubWritePlan::kSizeByteOffset;
constexpr uint32_t kKb = 1024;
constexpr uint32_t kBank64K = HubWritePlan::kBank64K;
constexpr uint32_t kHostRegion = 0x8000;
// The host-bridge copy is 256 bytes longer than its 32 KB region, and anything past the image
// stays 0xFF.
constexpr uint32_t kHostCopy = 0x8100;
constexpr int kBankKind = 11;
// A bank index must lie in 0 to 15.
constexpr int kBanks = 16;
// The sector-erase opcode is handed to EraseSectors for both kinds of bank write.
constexpr uint8_t kSectorErase = 0x20;

constexpr const char* kAllocate = "Allocate memory ERROR!";
constexpr const char* kBankFlashType = "Mismatched FLASH type!";
constexpr const char* kBankErase = "Erase FLASH by Block failed!";
constexpr const char* kOpenDevice = "Open Device ERROR!";

// For these chip kinds EnterHostBridgeIsp sends wIndex 0, and for all others 1.
bool InIspModeWithIndexZero(int kind) {
    return kind == 2 || kind == 7 || kind == 9 || kind == 11 || kind == 14 || kind == 15;
}

}  // namespace

// A hub whose mask code is 0600 is refused first. The region must be nonzero and no larger than
// either the image length or the limit: a size byte of 48 gives 49152 bytes, which passes a 64 KB
// limit only if the image holds at least 49152 bytes.
bool CISP::BankWriteMayStart(int hub, int bank, uint32_t region, uint32_t length, uint32_t limit) {
    if (IsMaskCode0600(hub)) {
        Fail(kWriteRefusedMaskCode0600);
        return false;
    }
    // Only a kind-11 hub keeps its images in 64 KB banks.
    if (ChipKind(hub) != kBankKind || bank < 0 || bank >= kBanks || region == 0 || region > length ||
        region > limit) {
        Fail(kWriteRefusedBank);
        return false;
    }
    return true;
}

bool CISP::FirmwareBankImageFits(int hub, int bank, const uint8_t* image, uint32_t length) {
    // The image must reach the size byte at kSizeByteOffset, otherwise its region size cannot be
    // read. The error text used here is the allocation message.
    if (image == nullptr || length <= kSizeByteOffset) {
        SetLastError(kAllocate);
        Log(kLogError, "Allocate memory ERROR!\n");
        return false;
    }
    // The size byte counts kilobytes: 64 gives exactly 65536, the largest region allowed, and 65
    // or more is refused.
    return BankWriteMayStart(hub, bank, image[kSizeByteOffset] * kKb, length, kBank64K);
}

bool CISP::UpdateHubFirmwareBank(int hub, int chipKind, int bank, const uint8_t* image, uint32_t length,
                                 uint8_t* progress, bool half) {
    static_cast<void>(chipKind);  // the hub's own kind decides
    KvToolString tool;
    // The tool string is read before selection and is used only to log that it is missing.
    const bool hasTool = GetKVString(hub, tool);
    // The bank is recorded before any check, so a refused write still leaves it set.
    m_currentFlashBank = bank;
    if (progress != nullptr) *progress = 0;
    if (ChipKind(hub) == CHIP_ID_UNKNOWN) {
        Log(kLogError, "Hub %d is unknown type!\n", hub);
        return false;
    }
    if (!FirmwareBankImageFits(hub, bank, image, length)) return false;
    const uint32_t region = image[kSizeByteOffset] * kKb;
    // Since the region is no larger than the image length, the memcpy below fills the whole copy
    // from the image.
    std::vector<uint8_t> copy(region, 0xFF);
    if (OpenAndSelectHub(hub) != 0) return false;
    if (!hasTool) Log(kLogInfo, "Hub_%02d has no tool string infomation.\n", hub);
    std::memcpy(copy.data(), image, region);
    return ClosedAfter(WriteBankSelected(hub, bank, copy, region, false, progress, half));
}

bool CISP::HostRegionWriteMayStart(int hub, int bank, const uint8_t* data, uint32_t length) {
    m_currentFlashBank = bank;
    // The packet sizes are only logged here. A nonzero multi-token mode does not change the checks
    // that follow.
    if (MultiTokenMode(hub) != 0)
        Log(kLogInfo, "hostBridgemultiTokenWriteSize = %d. hostBridgemultiTokenReadSize = %d \n",
            m_hostBridgeWriteSize, m_hostBridgeReadSize);
    if (data == nullptr) {
        Fail(k406DataBufferNull);
        return false;
    }
    // HubInitial identifies the hub again and stores its kind, so BankWriteMayStart checks the
    // kind it has just found.
    if (HubInitial(hub) == CHIP_ID_UNKNOWN) {
        Log(kLogError, "Hub %d is unknown type!\n", hub);
        return false;
    }
    // Region, length and limit are all 0x8000, so only the mask-code, chip-kind and bank-range
    // checks can refuse here. The image length is checked next.
    if (!BankWriteMayStart(hub, bank, kHostRegion, kHostRegion, kHostRegion)) return false;
    // The image must fit its 32 KB region: the checksum takes the region's last two bytes.
    if (length > kHostRegion) {
        Fail(kWriteRefusedBank);
        return false;
    }
    return true;
}

bool CISP::UpdateHostBridgeFirmware(int hub, int bank, const uint8_t* data, uint32_t length, uint8_t* progress) {
    if (!HostRegionWriteMayStart(hub, bank, data, length)) return false;
    m_hostBridgeRegionSize = static_cast<uint16_t>(kHostRegion);
    // The image's length bytes (at most 0x8000) overwrite the front of an all-0xFF buffer. The
    // rest of the region stays 0xFF before SealRegion works on its first 0x8000 bytes.
    std::vector<uint8_t> copy(kHostCopy, 0xFF);
    if (progress != nullptr) *progress = 0;
    // This path opens and selects the hub in two steps instead of calling OpenAndSelectHub.
    if (OpenPerCommand() && !OpenDevice()) {
        Fail(kOpenDevice);
        return false;
    }
    if (!SetHubIndex(hub)) {
        Fail(kHubIndex);
        return ClosedAfter(false);
    }
    std::memcpy(copy.data(), data, length);
    SealRegion(copy.data(), kHostRegion);
    return ClosedAfter(WriteBankSelected(hub, bank, copy, kHostRegion, true, progress, false));
}

bool CISP::WriteBankSelected(int hub, int bank, const std::vector<uint8_t>& copy, uint32_t region, bool host,
                             uint8_t* progress, bool half) {
    // The steps run in this order: flash part, part check, chunk size, status write (hub images
    // only), sector erase, hub reselection, host-bridge ISP entry (host images only), then the
    // packet plan.
    uint8_t flashIndex = 0;
    if (!GetFlashIndex(flashIndex, hub)) {
        if (host)
            Fail(k446FlashType);
        else
            Fail(kBankFlashType);
        return false;
    }
    const kvi::FlashRecord part = FlashPartRecord(flashIndex);
    // A part that programs through its own opcode names no bank above the first.
    if (part.IsAai() && bank > 0) {
        Fail(kWriteRefusedBank);
        return false;
    }
    const uint32_t dataSize = static_cast<uint32_t>(GetWriteChunkSize(flashIndex, hub, kBankKind));
    Log(kLogInfo, "flash type = %d, datasize = %d\n", flashIndex, dataSize);
    // Host-bridge writes skip the status write and its log.
    if (!host && !WriteEnableStatus(flashIndex)) {
        SetLastError(k415WriteFlashStatus);
        Log(kLogError, "Write status ERROR!\n");
        return false;
    }
    if (!host) Log(kLogInfo, "Write status ok\n");
    m_eraseUnitOpcode = part.EraseUnitOpcode();
    // Both kinds of write record a 32 KB erase unit, although the erase below works in 4 KB
    // sectors.
    m_eraseUnitSize = kHostRegion;
    // Every 4 KB sector the region touches.
    const uint32_t sectors = (region + HubWritePlan::kSectorSize - 1) / HubWritePlan::kSectorSize;
    // Bank k starts at sector k × 16, since 64 KB divided by 4 KB is 16. A 32 KB region in bank 2
    // erases sectors 32 to 39.
    const uint32_t startSector = static_cast<uint32_t>(bank) * kBank64K / HubWritePlan::kSectorSize;
    if (!EraseSectors(hub, kSectorErase, startSector, sectors, HubWritePlan::kSectorSize, nullptr)) {
        Fail(host ? k419EraseByBlock : kBankErase);
        return false;
    }
    Log(kLogInfo, "erase ok\n");
    // The hub is opened and selected again after the erase, before any packet is written.
    if (OpenAndSelectHub(hub) != 0) return false;
    if (host && !EnterHostBridgeIsp(hub)) return false;
    const bool multiToken = MultiTokenMode(hub) != 0;
    // The host-bridge image reads back in the plain packets whatever the mode.
    const uint32_t readSize = multiToken && !host ? static_cast<uint32_t>(HubFlash(hub).multiTokenReadSize)
                                                  : PlainReadPacketSize(hub, kBankKind);
    WriteRun run;
    run.part = part;
    run.copy = copy.data();
    run.writes = HubWritePlan::EvenPackets(region, dataSize);
    run.reads = HubWritePlan::EvenPackets(region, readSize);
    run.requests = HubWritePlan::BankRequests(part, bank, m_writeCode, m_readCode);
    run.unprotectEach = UnprotectsEachPacket(hub, part, !host);
    run.multiToken = multiToken;
    // Only a host-bridge write resets the multi-token write progress to 0.
    if (host) run.multiTokenWriteProgress = 0;
    run.half = half;
    return RunWritePlan(hub, run, progress);
}

bool CISP::EnterHostBridgeIsp(int hub) {
    const uint16_t index = InIspModeWithIndexZero(ChipKind(hub)) ? 0 : 1;
    // The ISP entry is an out request with value 1 on m_modeCode. After it, the chip is polled
    // until it is ready, with the hub's erase delay as the wait.
    RequestBuffer request({kRequestTypeVendorOut, m_modeCode, 0x0001, index, 0});
    if (!SendCommand(request.Bytes(), request.Size())) {
        Fail(k445EnterIsp);
        return false;
    }
    return PollReady(static_cast<uint32_t>(HubFlash(hub).eraseDelay), k443ReadRdsr);
}

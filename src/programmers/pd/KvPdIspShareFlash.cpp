/*
 * Writes a Power Delivery image file into the hub's shared flash through the engine's vendor
 * requests. Isp checks the file's size and checksum, stamps a new checksum and identifies the
 * flash part. It then erases, writes and verifies in that order, raising progress to 40, 80 and
 * 100. The erase covers whole 4 KB sectors from kImageAddress, while the write and the verify move
 * through the image in kBlockSize blocks. Each of those requests opens and selects the hub, and
 * closes it again when the engine opens per command.
 */
#include "programmers/pd/KvPdIspShareFlash.h"

#include <algorithm>
#include <span>

#include "core/Log.h"
#include "engine/IspEx.h"
#include "engine/UsbRequestBuffer.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/pd/KvPdCtrl.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr const char* kLabel = "PD ISP";
constexpr const char* kIspName = "kvi::KvPdIspShareFlash::Isp";
// Erase opcode handed to the engine's sector erase.
constexpr uint8_t kSectorEraseOpcode = 0x20;
constexpr uint32_t kSectorSize = 0x1000;
// Vendor request codes: VerifyFlash reads blocks back with 0x82, WriteFlash writes them with 0x83.
constexpr uint8_t kReadCode = 0x82;
constexpr uint8_t kWriteCode = 0x83;
// wValue of the data requests: address bits 16-19 in bits 12-15, the image's 64 KB window.
constexpr uint16_t kImageWindow = 0x1000;
constexpr uint32_t kSettleBeforeDoneMs = 1000;

// Bytes left from offset, capped at kBlockSize, and offset must lie below length. With a length of
// two and a half blocks, the third block is half a block.
uint16_t BlockLength(uint32_t offset, uint32_t length) {
    return static_cast<uint16_t>(std::min(KvPdIspShareFlash::kBlockSize, length - offset));
}

}  // namespace

// The engine is the shared CIspEx instance.
KvPdIspShareFlash::KvPdIspShareFlash() : IspCtrl(ProgrammerKind::KvPd), m_engine(CIspEx::GetInstance()) {}

// Rounded up to whole sectors: 5000 bytes give 2 sectors, so 8192 bytes from kImageAddress, and 0
// gives an empty region.
FlashRegion KvPdIspShareFlash::ImageRegion(uint32_t length) {
    const uint32_t sectors = (length + kSectorSize - 1) / kSectorSize;
    return {kImageAddress, sectors * kSectorSize};
}

Result KvPdIspShareFlash::Isp(const KvDevice*, IspItem* item) {
    Log(kTraceText, "%s\n", kIspName);
    // A null item stops before any file is loaded.
    if (item == nullptr) return kNoImage;
    Result r = LoadFile(item->FwPath, 0);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    const uint32_t length = FileSize();
    // Sizes below 2 or above kMaxImageSize are refused before the checksum is looked at.
    if (length < 2 || length > kMaxImageSize) return LogStepFailure(kIspName, __LINE__, kImageInvalid);
    // The file is the whole image: its own checksum must hold before it is stamped anew.
    r = RefuseDamagedImage(FileData(), length);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    Log(kTraceText, "%s\n", "kvi::KvPdIspShareFlash::UpdateCheckSum");
    KvPdCtrl::StampChecksum(FileData());
    const int hub = m_engine->CurrentHubIndex();
    uint8_t part = 0;
    // From here the hub is in ISP mode; IdentifyFlashPart undoes that itself when it refuses.
    r = IdentifyFlashPart(hub, part);
    if (r != kOk) return LogStepFailure(kIspName, __LINE__, r);
    Progress(40, 100, kLabel);
    Record().percent = 40;
    DebugPrint(kInfoText, "Erase PD flash...");
    r = EraseFlash(hub, length);
    if (r != kOk) return LogStepFailure(kIspName, __LINE__, r);
    Progress(80, 100, kLabel);
    Record().percent = 80;
    DebugPrint(kInfoText, "Write PD flash...");
    r = WriteFlash(hub, length);
    if (r == kOk) r = VerifyFlash(hub, length);
    if (r != kOk) return LogStepFailure(kIspName, __LINE__, r);
    Progress(100, 100, kLabel);
    Log(kInfoText, "\n");
    Record().percent = 100;
    // The done event waits one second and goes out only when a callback function is set.
    if (Record().function != nullptr) {
        platform::Clock().Sleep(kSettleBeforeDoneMs);
        RaiseEvent(kCbComponentDone, &Record());
    }
    // Success is reported with its own code, kDoneSharedFlashPd, not kOk.
    return kDoneSharedFlashPd;
}

// Identifying the part puts the hub into ISP mode: every refusal before the erase takes it out again.
Result KvPdIspShareFlash::IdentifyFlashPart(int hub, uint8_t& part) {
    part = 255;
    Result r = kOk;
    if (!m_engine->GetFlashIndex(part, hub)) {
        Log(kLogError, "Mismatched FLASH type!");
        // When the engine holds a name for the unmatched part, it is shown to the user.
        if (!m_engine->UnknownFlashPart().empty()) SayUnknownFlashPart(m_engine->UnknownFlashPart());
        r = kFlashReadFailed;
    } else if (part >= m_engine->FlashPartCount()) {
        r = kFail;
    } else if (!CISP::ReadsCarryBank(m_engine->ChipKind(hub)) && !CISP::ReadsCarryBank(m_engine->HubInitial(hub))) {
        // The blank check and the verify read the controllers' area above the first 64 KB: a hub
        // whose reads cannot name it is refused before anything is erased.
        Log(kLogError, "The hub cannot read its flash above 64 KB!\n");
        r = kEraseFailed;
    }
    // When the hub cannot be taken out of ISP mode again, the user is told to re-plug it.
    if (r != kOk && !m_engine->ModifyHubIspMode(hub, true)) DebugPrint(kErrorText, kReplugLine);
    return r;
}

// The sectors the image fills, from the image's address, whatever unit the part erases otherwise.
Result KvPdIspShareFlash::EraseFlash(int hub, uint32_t length) {
    Log(kTraceText, "%s\n", "kvi::KvPdIspShareFlash::EraseFlash");
    const FlashRegion region = ImageRegion(length);
    // The start and length are given in sectors: 5000 bytes give sector kImageAddress / 4096 and a
    // count of 2.
    if (!m_engine->EraseSectors(hub, kSectorEraseOpcode, region.address / kSectorSize, region.length / kSectorSize,
                                kSectorSize, nullptr)) {
        Log(kLogError, "Erase FLASH by Sector failed!");
        return kEraseFailed;
    }
    return kOk;
}

Result KvPdIspShareFlash::WriteFlash(int hub, uint32_t length) {
    Log(kTraceText, "%s\n", "kvi::KvPdIspShareFlash::WriteFlash");
    const std::span<const uint8_t> image = FileData();
    for (uint32_t at = 0; at < length; at += kBlockSize) {
        const uint16_t n = BlockLength(at, length);
        // wIndex is the low 16 bits of the offset within the image, and kImageWindow places that
        // offset in the image's window.
        kvflt::RequestBuffer request({kvflt::kRequestTypeVendorOut, kWriteCode, kImageWindow, static_cast<uint16_t>(at), n},
                                     image.data() + at);
        // OpenAndSelectHub reports success as 0. The device is closed before the result is looked
        // at, whether the request failed or not.
        const bool sent = m_engine->OpenAndSelectHub(hub) == 0 && m_engine->SendCommand(request.Bytes(), request.Size());
        if (m_engine->OpenPerCommand()) m_engine->CloseDevice();
        if (sent) continue;
        // The address logged is the offset within the image.
        Log(kLogError | kLogEcho, "Write data failed! address %04x", static_cast<unsigned>(at));
        return kWriteFailed;
    }
    return kOk;
}

// Every byte written is read back and compared.
Result KvPdIspShareFlash::VerifyFlash(int hub, uint32_t length) {
    Log(kTraceText, "VerifyFlash.\n");
    DebugPrint(kInfoText, "Verify PD flash...");
    const std::span<const uint8_t> image = FileData();
    for (uint32_t at = 0; at < length; at += kBlockSize) {
        const uint16_t n = BlockLength(at, length);
        kvflt::RequestBuffer request({kvflt::kRequestTypeVendorIn, kReadCode, kImageWindow, static_cast<uint16_t>(at), n});
        // A hub that cannot be opened and selected gives kDeviceNotInList.
        Result r = m_engine->OpenAndSelectHub(hub) == 0 ? m_engine->SendRequest(request.Bytes(), request.Size())
                                                         : kDeviceNotInList;
        if (m_engine->OpenPerCommand()) m_engine->CloseDevice();
        if (r != kOk) return LogStepFailure("kvi::KvPdIspShareFlash::WriteFlash", __LINE__, r);
        // The n bytes read back are compared with the same span of the stamped image.
        if (!std::equal(image.begin() + at, image.begin() + at + n, request.Data())) {
            Log(kLogError | kLogEcho, "Verify flash failed!\n");
            return kVerifyFailed;
        }
    }
    return kOk;
}

}  // namespace kvi

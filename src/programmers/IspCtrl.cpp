/*
 * Gives the programmer base its defaults and shared helpers: chip operations return kNotSupported
 * or pass, the hub-flash questions find nothing written or refused, and LoadFile reads an image
 * file into the owned buffer behind zeroed headroom. The check helpers report through the
 * inherited DebugPrint.
 */
#include "programmers/IspCtrl.h"

#include <array>
#include <cstdint>

#include "core/Log.h"
#include "engine/HubImageChecksum.h"
#include "programmers/ImageFile.h"

namespace kvi {

std::string_view ProgrammerKindName(ProgrammerKind kind) {
    // Ordered as the ProgrammerKind enumerators, so a kind's numeric value indexes its name.
    static constexpr std::array<std::string_view, kProgrammerKindCount> kNames = {
        "kvi::KvHubCtrl",         "kvi::KvPdCtrl",    "kvi::TiPdCtrl",
        "kvi::RealtekScalerCtrl", "CMStarScalerCtrl", "kvi::NuvotonMcuCtrl",
    };
    const auto index = static_cast<size_t>(kind);
    // A value outside the six kinds, as from a cast, gives an empty name instead of reading past
    // the array.
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

void IspCtrl::SetCallback(const CallbackRecord* record) { SetCallbackRecord(record); }

Result IspCtrl::GetBinFwVersion(const KvDevice*, IspItem*) { return kNotSupported; }
Result IspCtrl::ReadVersion(const KvDevice*, IspItem*) { return kNotSupported; }
Result IspCtrl::DumpFlash(const KvDevice*, IspItem*) { return kNotSupported; }
Result IspCtrl::EraseFlash(const KvDevice*, IspItem*) { return kNotSupported; }
Result IspCtrl::Isp(const KvDevice*, IspItem*) { return kNotSupported; }
Result IspCtrl::Reset(const KvDevice*, IspItem*) { return kNotSupported; }
Result IspCtrl::CheckImage(const KvDevice*, IspItem*) { return kOk; }
Result IspCtrl::EndCheckWithoutUpdate(const KvDevice*, IspItem*) { return kOk; }
// Judgement defaults to loading the file, so a programmer that overrides GetBinFwVersion alone
// gets its file judged too.
Result IspCtrl::JudgeImageFile(const KvDevice* device, IspItem* item) { return GetBinFwVersion(device, item); }

Result IspCtrl::GuardOtherImages(const KvDevice*, IspItem*) { return kOk; }

bool IspCtrl::MayWriteWhereOthersKeep(const KvDevice&, const IspItem&) { return false; }

Result IspCtrl::ReachInHubFlash(const KvDevice&, const IspItem&, bool, HubFlashReach& reach) {
    reach = {};
    return kOk;
}

Result IspCtrl::GuardHubFirmware(const KvDevice&, const HubFlashReach&) { return kOk; }

int IspCtrl::ChipIndexOf(const IspItem&) const { return 0; }

Result IspCtrl::RefuseDamagedImage(std::span<const uint8_t> file, uint32_t imageSize, const char* image) {
    const FileChecksum checksum = HubImageChecksum::JudgeFile(file, imageSize);
    if (!checksum.Damaged()) return kOk;
    DebugPrint(kErrorText,
               "Image refused: the file stores the checksum 0x%04X for its %u-byte %s, but its bytes sum to "
               "0x%04X: the file is damaged.",
               checksum.stored, imageSize, image, checksum.computed);
    return kImageInvalid;
}

void IspCtrl::NotePaddedImage(uint32_t fileLength, uint32_t imageSize) {
    // E.g. a 0x8000-byte file for a 0x10000-byte image is noted; a file as long as its image is
    // not.
    if (fileLength >= imageSize) return;
    DebugPrint(kInfoText,
               "Image not checked: the file holds %u bytes, fewer than its %u-byte bank image; it is written padded "
               "with 0xFF and sealed with a checksum of the tool's own.",
               fileLength, imageSize);
}

void IspCtrl::SayUnknownFlashPart(const std::vector<FlashId>& ids) {
    DebugPrint(kErrorText, "The hub's flash part (%s) is not one the flash table knows; nothing was written.",
               FlashIdsText(ids).c_str());
}

Result IspCtrl::LoadFile(const std::wstring& path, uint32_t headroom) {
    ImageFile file;
    Result r = file.Open(path);
    if (Failed(r)) return r;
    // Zeroed only once the file opened, so an open failure keeps the earlier load while a later
    // failure leaves none.
    m_fileSize = 0;
    uint32_t size = 0;
    r = file.Size(size);
    if (Failed(r)) return r;
    if (size == 0) return kImageTooShort;
    // Summed in 64 bits so the check cannot wrap: a 0x1000-byte file with 0x200 headroom needs
    // 0x1200 bytes.
    const uint64_t needed = uint64_t{size} + headroom;
    if (needed > UINT32_MAX) return kImageTooLarge;
    if (m_image.Size() < needed) {
        if (!m_image.Allocate(static_cast<size_t>(needed), 0)) return kFail;
    } else {
        // A buffer already large enough is reused, zeroed whole so nothing of an earlier load
        // remains.
        m_image.Fill(0);
    }
    r = file.ReadAt(0, m_image.Bytes().subspan(headroom, size));
    if (Failed(r)) return r;
    // Set only after a full read, so FileData never spans a partly read file.
    m_fileSize = size;
    m_headroom = headroom;
    return kOk;
}

}  // namespace kvi

// The MStar scaler programmer: settings, the update with its write and verify, and the transfers
// through the hub.
#include "programmers/mstar/MStarScalerCtrl.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/IniFile.h"
#include "engine/IspEx.h"
#include "engine/KvFilterProtocol.h"
#include "platform/Console.h"
#include "platform/DebugOutput.h"
#include "platform/Host.h"

using kvi::Result;

namespace {

// The settings-file section that ReadSettings takes RecoveryMode and MStar_Scaler from.
constexpr const char* kSection = "Scaler";
// 0x1000000 bytes is 16 MiB; CheckImage refuses any image whose end would pass it.
constexpr uint32_t kAddressSpace = 0x1000000;  // 24-bit flash addresses
// Passed to ReadFlashPage as the chunk size for each 4096-byte sector read during verify.
constexpr uint32_t kReadChunk = 64;
constexpr uint32_t kRecoveryPatchOffset = 0xF800;
constexpr uint8_t kRecoveryPatchByte = 0xCC;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

struct ChipName {
    const char* name;
    int type;
};
// ChipTypeOf matches these names exactly, so a different case or a trailing space gives kTypeNone.
// Type 51 is kTypeMst9u and 7 is kTypeTsumG.
constexpr ChipName kChipNames[] = {{"MST9U", 51}, {"TSUM_CD", 10}, {"TSUM_2", 12}, {"TSUM_V", 1},
                                   {"TSUM_B", 13}, {"TSUM_U", 8},  {"TSUM_G", 7}};

// Every named chip except MST9U (51) falls in these ranges. For those chips, Isp sets m_tsum, and
// IspAttempt then runs the register 6 and 7 steps.
bool IsTsum(int type) { return (type >= 1 && type <= 8) || (type >= 10 && type <= 14); }

// The tail patch a RecoveryMode asks for.
enum class TailPatch { None, RecoveryByte, LastTwoBytes };
// Mode 3 patches one byte, modes 2, 4 and 6 the last two bytes, and every other mode nothing.
TailPatch TailPatchOf(int mode) {
    if (mode == 3) return TailPatch::RecoveryByte;
    if (mode == 2 || mode == 4 || mode == 6) return TailPatch::LastTwoBytes;
    return TailPatch::None;
}

// The 64-bit product keeps done * 100 from overflowing. total is never 0 here because CheckImage
// refuses empty images before the loops run.
uint32_t Percent(uint64_t done, uint64_t total) { return static_cast<uint32_t>(done * 100 / total); }

// Longer text is cut to 95 characters by snprintf. The flush makes a carriage-return progress line
// show at once.
void PrintOut(const char* format, uint32_t a, uint32_t b, uint32_t c) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c);
    platform::Console().Write(line);
    platform::Console().Flush();
}

void PrintError(const char* format, uint32_t address) {
    char line[96];
    std::snprintf(line, sizeof line, format, address);
    platform::Console().WriteError(line);
}

}  // namespace

CMStarScalerCtrl::CMStarScalerCtrl() : CMStarScalerCtrl(-1, 0) {}

// m_request is allocated with nothrow and zero-filled. If allocation fails it stays null, and Isp
// and Transfer then return failure instead of throwing.
CMStarScalerCtrl::CMStarScalerCtrl(int hubIndex, int busChoice)
    : kvi::IspCtrl(kvi::ProgrammerKind::MStarScaler),
      m_engine(CIspEx::GetInstance()),
      m_request(new (std::nothrow) uint8_t[kRequestBufferSize]()),
      m_hubIndex(hubIndex),
      m_busChoice(busChoice) {}

CMStarScalerCtrl::~CMStarScalerCtrl() = default;

// Reports success without reading anything, as does ReadVersion below.
Result CMStarScalerCtrl::GetBinFwVersion(const kvi::KvDevice*, kvi::IspItem*) { return kvi::kOk; }
Result CMStarScalerCtrl::ReadVersion(const kvi::KvDevice*, kvi::IspItem*) { return kvi::kOk; }

int CMStarScalerCtrl::ChipTypeOf(const std::string& name) {
    for (const ChipName& chip : kChipNames) {
        if (name == chip.name) return chip.type;
    }
    return kTypeNone;
}

// The result counts 4 KB sectors. Mode 2, for example, gives 256, a base of 256 * 4096 = 0x100000;
// modes 1 and 5 give 0x200000, modes 4 and 6 give 0x80000, and any other mode starts at 0.
uint32_t CMStarScalerCtrl::StartSectorOf(int recoveryMode) {
    switch (recoveryMode) {
        case 1: case 5: return 512;
        case 2: case 3: return 256;
        case 4: case 6: return 128;
        default: return 0;
    }
}

Result CMStarScalerCtrl::ReadSettings() {
    char path[kIniValueSize] = {};
    // The type is reset first, so a missing settings file leaves kTypeNone behind.
    m_chipType = kTypeNone;
    if (!IniFile::FindSettingsFile(path, sizeof path)) return kvi::kFileOpenFailed;
    const IniFile ini(path);
    // A missing RecoveryMode reads as 0, which means start sector 0 and no tail patch.
    m_recoveryMode = static_cast<int32_t>(ini.GetInt("RecoveryMode", kSection, 0));
    char name[kIniValueSize] = {};
    ini.GetString("MStar_Scaler", kSection, name);
    m_chipType = ChipTypeOf(name);
    // An unknown chip name is reported with the same code as a missing file.
    return m_chipType == kTypeNone ? kvi::kFileOpenFailed : kvi::kOk;
}

// An image is refused before the scaler is touched when it has nothing to write, is too short
// for its tail patch or would run past the 24-bit flash addresses.
Result CMStarScalerCtrl::CheckImage(uint32_t length, uint32_t startSector) const {
    if (length == 0) return kvi::kImageInvalid;
    if (TailPatchOf(m_recoveryMode) == TailPatch::LastTwoBytes && length < 2) return kvi::kImageInvalid;
    // The sum is done in 64 bits so it cannot wrap. With mode 1 the base is 0x200000: an image of
    // 0xE00000 bytes ends exactly at 0x1000000 and passes, while one byte more is refused.
    const uint64_t base = uint64_t{startSector} * kSectorSize;
    return base + length > kAddressSpace ? kvi::kImageInvalid : kvi::kOk;
}

void CMStarScalerCtrl::PatchTail(uint8_t* image, uint32_t length) const {
    switch (TailPatchOf(m_recoveryMode)) {
        case TailPatch::RecoveryByte:
            // Only an image longer than 0xF800 bytes gets the byte; a shorter one is left as it
            // is.
            if (length > kRecoveryPatchOffset) image[kRecoveryPatchOffset] = kRecoveryPatchByte;
            break;
        case TailPatch::LastTwoBytes:
            // CheckImage has already refused lengths below 2 for these modes.
            image[length - 2] = 0xAA;
            image[length - 1] = 0x55;
            break;
        case TailPatch::None:
            break;
    }
}

Result CMStarScalerCtrl::LoadImage(const kvi::IspItem& item) {
    Result r = LoadFile(item.FwPath, 0);
    // A too-short file is reported as an invalid image.
    if (r == kvi::kImageTooShort) return kvi::kImageInvalid;
    if (kvi::Failed(r)) return r;
    // The settings are read after the file, and CheckImage then uses FileSize and the new
    // RecoveryMode.
    r = ReadSettings();
    if (kvi::Failed(r)) return r;
    return CheckImage(FileSize(), StartSectorOf(m_recoveryMode));
}

Result CMStarScalerCtrl::JudgeImageFile(const kvi::KvDevice* device, kvi::IspItem* item) {
    if (item == nullptr) return kvi::kNoImage;
    const Result r = GetBinFwVersion(device, item);
    // GetBinFwVersion always returns kOk here, so the result is LoadImage's.
    return r == kvi::kOk ? LoadImage(*item) : r;
}

Result CMStarScalerCtrl::Isp(const kvi::KvDevice* device, kvi::IspItem* item) {
    if (item == nullptr) return kvi::kNoImage;
    Result r = LoadImage(*item);
    if (kvi::Failed(r)) return r;
    const uint32_t startSector = StartSectorOf(m_recoveryMode);
    const uint32_t length = FileSize();
    // Checked after LoadImage, so image and settings errors are reported before this one.
    if (m_engine == nullptr || !m_request) return kvi::kMStarUpdateFailed;
    m_hubIndex = m_engine->CurrentHubIndex();
    m_staging.clear();
    // Must be set before EnterIspMode, because IspAttempt reads m_tsum.
    m_tsum = IsTsum(m_chipType);
    // The steps run in this order, and the first one that fails ends the update with
    // kMStarUpdateFailed.
    if (m_chipType == kTypeNone || !EnterIspMode(device) || !GetFlashType() || !EraseSectors(length, startSector)) {
        return kvi::kMStarUpdateFailed;
    }
    uint8_t* image = FileData().data();
    // The loaded file data is patched in place, so VerifyImage compares the flash against the
    // patched bytes.
    PatchTail(image, length);
    const uint32_t base = startSector * kSectorSize;
    r = WriteImage(image, length, base);
    // A piece that could not be written ends the update at once.
    if (kvi::Failed(r)) return r;
    // The verify result is kept until the event and ExitIspMode have run, and is returned whatever
    // it was.
    r = VerifyImage(image, length, base);
    if (Record().function != nullptr) RaiseEvent(kCbComponentDone, &Record());
    ExitIspMode();
    return r;
}

Result CMStarScalerCtrl::WriteImage(const uint8_t* image, uint32_t length, uint32_t base) {
    // Each 4096-byte piece is filled with 0xFF before the image is copied in, so a short last
    // piece is padded. A 10000-byte image goes out as 4096, 4096 and then 1808 bytes plus 2288
    // bytes of 0xFF.
    std::array<uint8_t, kSectorSize> piece{};
    uint32_t shown = 0;
    for (uint32_t offset = 0; offset < length; offset += kSectorSize) {
        const uint32_t n = std::min(kSectorSize, length - offset);
        std::fill(piece.begin(), piece.end(), uint8_t{0xFF});
        std::copy_n(image + offset, n, piece.begin());
        if (!WriteFlashPage(piece.data(), base + offset)) {
            PrintError("\n[Scaler] Write data [%u] failed!\n", base + offset);
            return kvi::kWriteFailed;
        }
        // A short last piece prints the final 100% line with a newline and skips the progress
        // report.
        if (n < kSectorSize) {
            PrintOut("\r[Scaler] Write Data----%u/%u(100%%).\n", length, length, 0);
            continue;
        }
        const uint32_t written = offset + n;
        // Writing fills the first half of the progress range: 8192 of 10000 bytes reports 4096 of
        // 10000.
        Progress(written / 2, length, "Write data");
        // A line is printed only when the whole percentage changes.
        if (Percent(written, length) != shown) {
            shown = Percent(written, length);
            PrintOut("\r[Scaler] Write Data----%u/%u(%u%%).", written, length, shown);
        }
    }
    return kvi::kOk;
}

Result CMStarScalerCtrl::VerifyImage(const uint8_t* image, uint32_t length, uint32_t base) {
    std::array<uint8_t, kSectorSize> piece{};
    uint32_t shown = 0;
    for (uint32_t offset = 0; offset < length; offset += kSectorSize) {
        const uint32_t n = std::min(kSectorSize, length - offset);
        // The whole sector is read even for a short last piece, but only its first n bytes are
        // compared, so the 0xFF padding is never checked.
        if (!ReadFlashPage(piece.data(), kSectorSize, kReadChunk, base + offset)) {
            PrintError("\n[Scaler] Read data [%u] failed!\n", base + offset);
            return kvi::kFlashReadFailed;
        }
        if (!std::equal(piece.begin(), piece.begin() + n, image + offset)) {
            PrintError("\n[Scaler] Verify data [%u] failed!\n", base + offset);
            return kvi::kDataMismatch;
        }
        const uint32_t verified = offset + n;
        // Verifying fills the second half of the range: with 10000 bytes, the end reports 5000 +
        // 5000 = 10000.
        Progress(length / 2 + verified / 2, length, "Verify Data");
        if (Percent(verified, length) != shown) {
            shown = Percent(verified, length);
            PrintOut("\r[Scaler] Verify Data----%u/%u(%u%%).", verified, length, shown);
        }
    }
    return kvi::kOk;
}

// ---- transfers ----

bool CMStarScalerCtrl::Transfer(bool in, uint8_t request, uint16_t value, const uint8_t* data, uint16_t length,
                                uint8_t* reply) {
    // The header plus data must fit the 1040-byte request buffer.
    if (m_engine == nullptr || !m_request || kvflt::kRequestHeaderSize + length > kRequestBufferSize) return false;
    uint8_t* buffer = m_request.get();
    // The header and data area are zeroed on each call so bytes from an earlier request do not go
    // out.
    std::fill_n(buffer, kvflt::kRequestHeaderSize + length, uint8_t{0});
    // wIndex is always 0.
    kvflt::WriteSetup(buffer, {in ? kVendorIn : kVendorOut, request, value, 0, length});
    if (!in && data != nullptr && length != 0) std::memcpy(buffer + kvflt::kRequestDataOffset, data, length);
    // For an IN request, the reply buffer's current contents go into the data area as well. After
    // a successful SendCommand that area is copied back into `reply`, and a failed send leaves
    // `reply` untouched.
    if (in && reply != nullptr && length != 0) std::memcpy(buffer + kvflt::kRequestDataOffset, reply, length);
    if (!m_engine->SendCommand(buffer, kvflt::kRequestHeaderSize + length)) return false;
    if (in && reply != nullptr && length != 0) std::memcpy(reply, buffer + kvflt::kRequestDataOffset, length);
    return true;
}

// Text longer than 255 characters is cut off before it reaches the debug output.
void CMStarScalerCtrl::Debug(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::DebugOutput().Write(text);
}

// The Power Delivery programmer: settings, the image and its checks, and the choice of path.
#include "programmers/pd/KvPdCtrl.h"

#include <cstdio>

#include "core/IniFile.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "programmers/pd/KvPdIspShareFlash.h"
#include "programmers/ProgrammerLog.h"
#include "usb/UsbDevInfo.h"

namespace kvi {
namespace {

// The settings-file section that holds every key ReadSettings reads.
constexpr const char* kSection = "KVHub";
// The value used when DelayTimeAfterEraseBlock is missing from the settings.
constexpr uint32_t kDefaultDelayAfterEraseMs = 500;
// The size digits sit four bytes into the signature (249 + 4), at bytes 253 and 254.
constexpr uint32_t kSizeDigitsOffset = 253;
constexpr uint32_t kChecksumBytes = 2;

// A device enumerated as a Billboard function is reached over WinUSB. A null device counts as not
// reached that way, so the bridge path is taken.
bool ReachedByWinUsb(const KvDevice* device) {
    return device != nullptr && device->Info().AccessKind == kAccessBillboard;
}

// Only three sizes pass, 32, 48 and 64 KB, written as ASCII digit pairs.
bool ValidSizeDigits(uint8_t tens, uint8_t ones) {
    return (tens == '3' && ones == '2') || (tens == '4' && ones == '8') || (tens == '6' && ones == '4');
}

}  // namespace

// Settings are read once here. The engine instance is taken once and kept for the GetPdIspType
// calls.
KvPdCtrl::KvPdCtrl() : IspCtrl(ProgrammerKind::KvPd), m_engine(CIspEx::GetInstance()) { ReadSettings(); }

KvPdCtrl::~KvPdCtrl() = default;

void KvPdCtrl::ReadSettings() {
    char path[kFlashTablePathSize] = {};
    // Without a settings file, every field keeps its in-class default.
    if (!IniFile::FindSettingsFile(path, sizeof path)) return;
    const IniFile ini(path);
    auto value = [&](const char* key, int32_t def) { return static_cast<int32_t>(ini.GetInt(key, kSection, def)); };
    // Each flag changes only for its one non-default value: ReadADC=2 leaves m_readAdc false, and
    // BlockOldSetPdToSinkFail=5 leaves it true.
    if (value("ReadADC", 0) == 1) m_readAdc = true;
    if (value("BlockOldSetPdToSinkFail", 1) == 0) m_blockOldSinkFail = false;
    if (value("SkipSetPdToSinkProcess", 0) == 1) m_skipSetPdToSink = true;
    if (value("SkipPdSlaveAddressChecking", 0) == 1) m_skipSlaveAddressCheck = true;
    m_delayBeforeSinkS = static_cast<uint32_t>(value("DelayTimeBeforePDSetToSink", 0));
    m_delayBeforeEnterIspMs = static_cast<uint32_t>(value("DelayTimeBeforePDEnterISP", 0));
    m_delayAfterEraseMs = static_cast<uint32_t>(value("DelayTimeAfterEraseBlock", kDefaultDelayAfterEraseMs));
}

// ---- the image ----

bool KvPdCtrl::CheckImageSignature(std::span<const uint8_t> bytes) {
    // The signature is bytes 249 to 255: 'D' or 'S', then "SPI", two size digits and 'K', as in
    // "DSPI48K".
    if (bytes.size() < kSignatureEnd) return false;
    const uint8_t* s = bytes.data() + kSignatureOffset;
    return (s[0] == 'D' || s[0] == 'S') && s[1] == 'S' && s[2] == 'P' && s[3] == 'I' && ValidSizeDigits(s[4], s[5]) &&
           s[6] == 'K';
}

uint32_t KvPdCtrl::SignedImageLength(std::span<const uint8_t> bytes) {
    if (bytes.size() < kSignatureEnd) return 0;
    // The digits are not checked here; GetBinFwVersion checks the signature before calling this.
    // "32" gives 32 × 1024 = 32768, and "64" gives 65536, exactly the cap.
    const uint32_t tens = bytes[kSizeDigitsOffset] - uint32_t{'0'};
    const uint32_t ones = bytes[kSizeDigitsOffset + 1] - uint32_t{'0'};
    const uint32_t length = (10 * tens + ones) * 1024;
    return length > kMaxImageSize ? kMaxImageSize : length;
}

uint32_t KvPdCtrl::EncodeVersion(uint16_t value, bool fiveDigits) {
    char text[8] = {};
    // At least four decimal digits, zero-padded: 42 gives "0042" and so 0x0042. 65535 needs five
    // characters plus the terminator, which fits the 8-byte buffer.
    std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(value));
    // From 10000 on, all five digits are taken only when allowed, otherwise the first four: 12345
    // gives 0x12345 with fiveDigits and 0x1234 without.
    const int digits = fiveDigits && value >= 10000 ? 5 : 4;
    uint32_t code = 0;
    for (int i = 0; i < digits; ++i) code = code << 4 | static_cast<uint32_t>(text[i] - '0');
    return code;
}

void KvPdCtrl::StampChecksum(std::span<uint8_t> image) {
    // An image shorter than two bytes is left untouched.
    if (image.size() < kChecksumBytes) return;
    const size_t end = image.size() - kChecksumBytes;
    // The sum covers bytes 0 to size-3 and is stored high byte then low byte in the last two.
    const uint16_t sum = CISP::ComputeCheckSum(image.data(), end, 0);
    image[end] = static_cast<uint8_t>(sum >> 8);
    image[end + 1] = static_cast<uint8_t>(sum);
}

bool KvPdCtrl::ChecksumHolds(std::span<const uint8_t> image) {
    // An image too short to hold a checksum fails the check.
    if (image.size() < kChecksumBytes) return false;
    const size_t end = image.size() - kChecksumBytes;
    const uint16_t sum = CISP::ComputeCheckSum(image.data(), end, 0);
    return image[end] == static_cast<uint8_t>(sum >> 8) && image[end + 1] == static_cast<uint8_t>(sum);
}

// The signature first, then the length it declares (a length that holds the slave-address byte):
// a file of another chip (a hub's, TI's controller's) is told as no image of this controller, and a
// cut one by its length, not by whatever byte lies where the slave address would be.
Result KvPdCtrl::GetBinFwVersion(const KvDevice*, IspItem* item) {
    if (item == nullptr) return kNoImage;
    const Result r = LoadFile(item->FwPath, 0);
    if (Failed(r)) return r;
    const std::span<const uint8_t> image = FileData();
    if (!CheckImageSignature(image)) {
        return RefuseImage(*this, "the file is no image of the hub maker's Power Delivery controller: its bytes %u to "
                                  "%u hold no signature such as \"DSPI32K\"",
                           kSignatureOffset, kSignatureEnd - 1);
    }
    // Matching this length also guarantees at least 32 KB, since only 32, 48 and 64 pass the
    // signature, so the reads at bytes 32720 to 32722 below stay inside the file.
    const uint32_t declared = SignedImageLength(image);
    if (declared != image.size()) {
        return RefuseImage(*this, "the file holds %zu bytes, its header declares a Power Delivery image of %u bytes",
                           image.size(), declared);
    }
    if (!m_skipSlaveAddressCheck) {
        const uint8_t slave = image[kSlaveAddressOffset];
        if (slave != kSlaveAddressPort0 && slave != kSlaveAddressPort1) {
            return RefuseImage(*this, "the file names no Power Delivery controller: its byte %u holds 0x%02X, where "
                                      "0x%02X names controller 0 and 0x%02X controller 1",
                               kSlaveAddressOffset, slave, kSlaveAddressPort0, kSlaveAddressPort1);
        }
        // The slave byte picks the controller: 0x61 gives PdIndex 1 and 0x21 gives 0.
        item->PdIndex = slave == kSlaveAddressPort1 ? 1 : 0;
    } else if (item->PdIndex < 0 || item->PdIndex > 1) {
        return kImageInvalid;
    }
    // The file's own checksum is checked here, before its version is taken.
    if (Failed(RefuseDamagedFile())) return kImageInvalid;
    // The version is bytes 32720-32721, big-endian, turned into the decimal-digit form with a
    // fifth digit allowed.
    const uint16_t raw = static_cast<uint16_t>(image[kVersionOffset] << 8 | image[kVersionOffset + 1]);
    item->Version = EncodeVersion(raw, true);
    return kOk;
}

// A blank controller 1 answers the scan with no version, as a missing one does; the setting that
// skips the slave-address byte lets the file through, to the controller the item names itself.
Result KvPdCtrl::JudgeImageFile(const KvDevice* device, IspItem* item) {
    // Taken before GetBinFwVersion overwrites PdIndex from the slave byte, so the hint below can
    // name the controller the item named itself.
    const int32_t itemsOwn = item != nullptr ? item->PdIndex : 0;
    const Result r = GetBinFwVersion(device, item);
    // When r is kOk the item is non-null, because GetBinFwVersion returns kNoImage for a null
    // item.
    if (r != kOk || device == nullptr || m_skipSlaveAddressCheck) return r;
    constexpr uint8_t kController0Alone = 0x01;
    // Only a file for controller 1, on a device whose scan reported controller 0 alone, is
    // refused; every other case passes.
    if (item->PdIndex != 1 || device->PdPortsReported() != kController0Alone) return kOk;
    const Result refused = RefuseImage(*this,
                                       "the file names Power Delivery controller 1 (its byte %u holds 0x%02X), but the "
                                       "scan found controller 0 alone behind this hub",
                                       kSlaveAddressOffset, kSlaveAddressPort1);
    // The hint is printed after the refusal's text; the refusal's code is what is returned.
    DebugPrint(kErrorText,
               "A blank controller 1 gives the scan no version either: \"SkipPdSlaveAddressChecking=1\" in the "
               "settings file's [KVHub] section lets the file through unread, and the update then writes it into "
               "controller %d, the one this item names.",
               itemsOwn);
    return refused;
}

// ---- the slots by path ----

Result KvPdCtrl::ReadVersion(const KvDevice* device, IspItem* item) {
    if (item == nullptr) return kFail;
    if (ReachedByWinUsb(device)) return ReadVersion_Billboard(*device, *item);
    return ReadVersion_I2c(*item);
}

Result KvPdCtrl::DumpFlash(const KvDevice* device, IspItem*) {
    Log(kTraceText, "%s\n", "kvi::KvPdCtrl::DumpFlash");
    // Over WinUSB nothing is asked. Through the bridge only the method query runs, and even a
    // successful query ends in kNotSupported.
    if (ReachedByWinUsb(device)) return kNotSupported;
    int count = 0, type = 0;
    const Result r = m_engine->GetPdIspType(count, type);
    if (Failed(r)) return LogStepFailure("kvi::KvPdCtrl::DumpFlash", __LINE__, r);
    return kNotSupported;
}

Result KvPdCtrl::EraseFlash(const KvDevice* device, IspItem* item) {
    if (item == nullptr) return kFail;
    if (ReachedByWinUsb(device)) return Erase_Billboard(*device);
    return EraseFlash_I2c(*item);
}

Result KvPdCtrl::Isp(const KvDevice* device, IspItem* item) {
    const char* name = "kvi::KvPdCtrl::Isp";
    Log(kTraceText, "%s\n", name);
    if (item == nullptr) return kNoImage;
    if (ReachedByWinUsb(device)) return Isp_Billboard(*device, *item);
    int count = 0, type = 0;
    // The bridge names the update method. I2C goes through this class and the shared flash through
    // KvPdIspShareFlash, which gets this programmer's callback record; any other value fails with
    // kPdFirmwareFailed.
    const Result r = m_engine->GetPdIspType(count, type);
    if (Failed(r)) return LogStepFailure(name, __LINE__, r);
    if (type == pd_bridge::kMethodI2c) return Isp_I2c(*item);
    if (type != pd_bridge::kMethodShareMemory) return kPdFirmwareFailed;
    KvPdIspShareFlash shared;
    shared.SetCallback(&Record());
    return shared.Isp(device, item);
}

Result KvPdCtrl::ReachInHubFlash(const KvDevice& device, const IspItem& item, bool ask, HubFlashReach& reach) {
    // Cleared first, so every early kOk return leaves no writes.
    reach = {};
    if (ReachedByWinUsb(&device)) return kOk;
    if (ask) {
        int count = 0, type = 0;
        const Result r = m_engine->GetPdIspType(count, type);
        if (Failed(r)) return LogStepFailure("kvi::KvPdCtrl::ReachInHubFlash", __LINE__, r);
        // Only the shared-flash method writes into the hub's flash.
        if (type != pd_bridge::kMethodShareMemory) return kOk;
    }
    // The file is loaded only so its size can give the region.
    const Result r = LoadFile(item.FwPath, 0);
    if (Failed(r)) return r;
    reach.writes.push_back({KvPdIspShareFlash::ImageRegion(FileSize()), ComponentType::PD, true});
    // Without `ask`, the range rests on the file alone, so it is marked unsettled.
    reach.unsettled = !ask;
    return kOk;
}

Result KvPdCtrl::Reset(const KvDevice* device, IspItem* item) {
    if (item == nullptr) return kFail;
    if (ReachedByWinUsb(device)) return Reset_Billboard(*device, *item);
    return Reset_I2c(*item);
}

}  // namespace kvi

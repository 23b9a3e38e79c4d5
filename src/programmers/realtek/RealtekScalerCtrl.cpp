// The Realtek scaler programmer: settings, the image's version and the update.
#include "programmers/realtek/RealtekScalerCtrl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/TextUtil.h"
#include "engine/IspEx.h"
#include "programmers/ImageFile.h"
#include "programmers/ProgrammerLog.h"
#include "programmers/realtek/Crc8.h"

namespace kvi {
namespace {

constexpr const char* kSection = "Scaler";
// Cast to the narrower fields, this default becomes 0xFFFF or 0xFF, the unset markers of
// RealtekWriteProtect, so a missing key leaves its step skipped.
constexpr int32_t kUnset = 0x7FFFFFFF;
constexpr uint32_t kErrorEcho = kLogError | kLogEcho;
constexpr uint32_t kMaxVersionBytes = 8;
// Write pieces must divide this page size, so that no piece crosses a page.
constexpr uint32_t kPage = 256;
constexpr const char* kIspName = "kvi::RealtekScalerCtrl::Isp";

// A JEDEC ID written as six hexadecimal digits ("C22016"); nothing else is one.
bool ParseJedecId(const std::string& text, RealtekScalerCtrl::FlashId& id) {
    // Fewer than six digits also pass: "2016" becomes 0x002016 and the ID {0x00, 0x20, 0x16}.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    id = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return true;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Spaces and tabs at both ends are cut, e.g. " C22016\t" gives "C22016"; an all-blank field
    // gives an empty string.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// The engine instance is fetched once and the settings are read once, at construction.
RealtekScalerCtrl::RealtekScalerCtrl() : IspCtrl(ProgrammerKind::RealtekScaler), m_engine(CIspEx::GetInstance()) {
    ReadSettings();
}

RealtekScalerCtrl::~RealtekScalerCtrl() = default;

uint32_t RealtekScalerCtrl::BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// ---- settings ----

void RealtekScalerCtrl::ReadSettings() {
    char path[kIniValueSize] = {};
    // Without a settings file every setting keeps its documented default.
    if (!IniFile::FindSettingsFile(path, sizeof path)) return;
    const IniFile ini(path);
    auto get = [&ini](const char* key, int32_t def) { return ini.GetInt(key, kSection, def); };
    m_i2cWriteLength = static_cast<uint16_t>(get("I2cWriteLength", 256));
    m_writeProtect.HwWpGpio = static_cast<uint16_t>(get("HwWpGpio", kUnset));
    m_writeProtect.HwWpGpioReserved = static_cast<uint8_t>(get("HwWpGpioReserved", kUnset));
    m_writeProtect.HwWpGpioValue = static_cast<uint8_t>(get("HwWpGpioValue", kUnset));
    m_writeProtect.HwWpPin = static_cast<uint16_t>(get("HwWpPin", kUnset));
    m_writeProtect.HwWpPinReserved = static_cast<uint8_t>(get("HwWpPinReserved", kUnset));
    m_writeProtect.HwWpPinValue = static_cast<uint8_t>(get("HwWpPinValue", kUnset));
    m_layout.FwUserCodeAddress = get("FwUserCodeAddress", 0);
    m_layout.FwVersionAddress = get("FwVersionAddress", 0xFF000);
    m_layout.FwVersionLength = static_cast<uint8_t>(get("FwVersionLength", 5));
    m_layout.FwIndicatorAddress = get("FwIndicatorAddress", 0);
    m_layout.FwIndicatorValue = static_cast<uint16_t>(get("FwIndicatorValue", 0));
    m_newDifferBank = get("NewDifferBank", 0) != 0;

    char ids[kIniValueSize] = {};
    ini.GetString("ExtraFlashSwWp", kSection, ids);
    const std::string list(ids);
    // The bound `from <= list.size()` visits the field after the last comma too; empty fields, as
    // from "C22016," or an empty value, are skipped. "C22016, EF4017" gives two entries.
    for (size_t from = 0; from <= list.size();) {
        const size_t comma = std::min(list.find(',', from), list.size());
        const std::string name = Trimmed(list.substr(from, comma - from));
        from = comma + 1;
        RealtekStatusProtection entry;
        if (name.empty()) continue;
        if (!ParseJedecId(name, entry.jedecId)) {
            Log(kLogError, "%s: \"%s\" is no JEDEC ID\n", "kvi::RealtekScalerCtrl::ReadSettings", name.c_str());
            continue;
        }
        // Each listed ID names its own settings section holding its opcodes and masks; a missing
        // key turns kUnset into 0xFF.
        auto byte = [&](const char* key) { return static_cast<uint8_t>(ini.GetInt(key, name.c_str(), kUnset)); };
        entry.readOpcode = byte("SwWpReadCmd");
        entry.writeOpcode = byte("SwWpWriteCmd");
        entry.keepMask = byte("SwWpByteReserved");
        entry.setMask = byte("SwWpByteValue");
        m_statusProtections.push_back(entry);
    }
}

// ---- image version ----

Result RealtekScalerCtrl::GetBinFwVersion(const KvDevice*, IspItem* item) {
    if (item == nullptr) return kNoImage;
    ImageFile file;
    if (Failed(file.Open(item->FwPath))) {
        std::string path;
        WideToNarrow(item->FwPath, path);
        DebugPrint(kErrorEcho, "%s Unable to open file[%s]!", "kvi::RealtekScalerCtrl::GetBinFwVersion", path.c_str());
        return kFileOpenFailed;
    }
    uint32_t size = 0;
    Result r = file.Size(size);
    if (Failed(r)) return r;
    // The version's offset must not lie past the file's end, and at most eight version bytes fit
    // the buffer.
    if (size < m_layout.FwVersionAddress || m_layout.FwVersionLength > kMaxVersionBytes) return kNotSupported;
    uint8_t bytes[kMaxVersionBytes] = {};
    size_t done = 0;
    // Bytes past the end of the file count as 0.
    r = file.ReadSomeAt(m_layout.FwVersionAddress, std::span<uint8_t>(bytes, m_layout.FwVersionLength), done);
    if (Failed(r)) return r;
    // Only the first four bytes count, zero-padded: with length 2, bytes 01 02 give 0x01020000;
    // with length 5 the fifth byte is ignored.
    item->Version = BigEndian32(bytes);
    return kOk;
}

// ---- the update ----

Result RealtekScalerCtrl::Isp(const KvDevice*, IspItem* item) {
    Log(kLogTrace, "%s\n", kIspName);
    if (item == nullptr) return kNoImage;
    // Alteration flags 0 mark the second pass, which skips the layout checks because nothing is
    // written.
    const bool secondPass = item->AlterFlags == 0;
    // A start that is not a block's start would be written over blocks the update never erased,
    // and a write length the FIFO cannot take would loop or cross a page.
    if (!secondPass && (m_layout.FwUserCodeAddress % kBlockSize != 0 || m_i2cWriteLength == 0 ||
                        m_i2cWriteLength > kPage || kPage % m_i2cWriteLength != 0)) {
        return LogStepFailure(kIspName, __LINE__, kScalerBadArgument);
    }
    if (m_engine == nullptr) return LogStepFailure(kIspName, __LINE__, kFail);
    // Both passes send this mode request first, and its failure ends either pass.
    Result r = m_engine->VendorRequest(0x40, CISP::kModeCode, 0x0001, 0, nullptr, 0);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    if (secondPass) return NewDifferBankAfterIsp();
    return FirstPass(*item);
}

Result RealtekScalerCtrl::PrepareDualBank(uint32_t size, bool& dualBank) {
    bool silent = false;
    const Result r = NewDifferBankBeforeIsp(silent);
    // A mailbox that never answers: the update goes on single-bank.
    dualBank = !silent;
    if (silent) return kOk;
    // Otherwise the scaler may well have a second bank; single-bank, the update would write the
    // bank the scaler runs.
    if (Failed(r)) return r;
    DebugPrint(kInfoText, "User Flag Address = 0x%X (Bank %u)", m_userFlagAddress, m_userFlagAddress >> 16);
    DebugPrint(kInfoText, "Start bank = %u", m_startBank);
    // Banks used are ((size - 1) >> 16) + 1, e.g. 0x18000 bytes use 2 banks.
    DebugPrint(kInfoText, "FW size = %u, will use %d bank", size, static_cast<int>(((size - 1) >> 16) + 1));
    // The image starts at the start bank's first byte, e.g. bank 2 gives 0x20000, so it is
    // block-aligned.
    m_layout.FwUserCodeAddress = static_cast<uint32_t>(m_startBank) << 16;
    return kOk;
}

Result RealtekScalerCtrl::FirstPass(IspItem& item) {
    Result r = LoadFile(item.FwPath, 0);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    const uint32_t size = FileSize();
    // The mailbox is asked only when the NewDifferBank setting is on.
    bool dualBank = m_newDifferBank;
    if (dualBank) {
        r = PrepareDualBank(size, dualBank);
        if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    }
    // The image must fit between its start and the end of the 24-bit space; min keeps a start past
    // that space from wrapping, leaving room 0. A start of 0xFF0000 leaves 0x10000 bytes.
    if (size > kAddressSpace - std::min(m_layout.FwUserCodeAddress, kAddressSpace)) {
        return LogStepFailure(kIspName, __LINE__, kImageInvalid);
    }
    r = EnterIspMode();
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    // The scaler answers where its mailbox never did (not a dock gone from the bus): it has no
    // second bank, and the later updates of this programmer are single-bank too.
    if (!dualBank) m_newDifferBank = false;
    // The old version is reported only when a callback is registered, and a failed read does not
    // stop the update.
    if (Record().function != nullptr) ReportFlashVersion();
    FlashId id{};
    r = UnprotectFlash(id);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    // The flag's sector is erased before the image blocks, so the flag stays cleared while the new
    // image is written and is set again only by MarkImage. 0x3F000 gives bank 3, sector 15.
    if (dualBank && m_userFlagAddress != 0) {
        r = EraseFlashSector(static_cast<uint8_t>(m_userFlagAddress >> 16),
                             static_cast<uint8_t>((m_userFlagAddress >> 12) & 0xF));
        if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    }
    // The write runs only after every block erased, and either failure ends the update with
    // protection still off.
    r = EraseImageBlocks(size);
    if (Succeeded(r)) r = WriteImage(FileData().data(), size);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    if (dualBank && m_userFlagAddress != 0) {
        // In dual-bank mode the mailbox's flag address and kDualBankIndicator replace the
        // configured indicator in m_layout, which keeps them afterwards.
        m_layout.FwIndicatorAddress = m_userFlagAddress;
        m_layout.FwIndicatorValue = kDualBankIndicator;
    }
    r = MarkImage(FileData().data(), size);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    // `id` from UnprotectFlash selects the part's status protection to switch back on; the reset
    // runs only if that succeeded.
    r = SwitchFlashSoftwareWriteProtection(id, true);
    if (Succeeded(r)) r = ResetMcu();
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    // Dual-bank updates instead expect a second call with alteration flags 0 after the
    // microcontroller restarts.
    if (!dualBank) return kDoneChipRestarted;
    DebugPrint(kInfoText, "Wait for MCU reset");
    return kDoneWaitScalerMcu;
}

// The version in the flash before the update, reported as event 4.
Result RealtekScalerCtrl::ReportFlashVersion() {
    // The version is read from its offset within the image in flash, so after PrepareDualBank it
    // comes from the start bank.
    if (m_layout.FwVersionLength > kMaxVersionBytes) return kNotSupported;
    uint8_t bytes[kMaxVersionBytes] = {};
    const Result r = ReadFlashData(m_layout.FwUserCodeAddress + m_layout.FwVersionAddress, bytes,
                                   m_layout.FwVersionLength);
    if (Failed(r)) return r;
    IspItem before;
    before.Type = ComponentType::Scaler;
    before.Version = BigEndian32(bytes);
    RaiseEvent(kCbVersionRead, &before);
    return kOk;
}

Result RealtekScalerCtrl::UnprotectFlash(FlashId& id) {
    // Each step runs only when every earlier one succeeded; the ID read here is used again to
    // switch protection back on.
    Result r = SetDefaultValue();
    if (Succeeded(r)) r = AcquireFlashId(id);
    if (Succeeded(r)) r = DisableFlashHardwareWriteProtection();
    if (Succeeded(r)) r = SwitchFlashSoftwareWriteProtection(id, false);
    return r;
}

Result RealtekScalerCtrl::EraseImageBlocks(uint32_t size) {
    // One 64 KB block per started 64 KB of image, from the start bank on: 0x18000 bytes at bank 2
    // erase banks 2 and 3.
    uint8_t bank = static_cast<uint8_t>(m_layout.FwUserCodeAddress >> 16);
    for (uint32_t erased = 0; erased < size; erased += kBlockSize, ++bank) {
        DebugPrint(kInfoText, "Erase Scaler block %hhu...", bank);
        const Result r = EraseFlashBlock(bank);
        if (Failed(r)) return r;
        DebugPrint(kLogTrace, "Erase block %hhu done.", bank);
    }
    return kOk;
}

Result RealtekScalerCtrl::CheckCrc(uint32_t start, uint32_t length, const uint8_t* data, uint8_t& hardware,
                                   uint8_t& software) {
    // The host CRC covers the buffer; the scaler's covers the same flash range, with an inclusive
    // end address.
    software = Crc8::Compute(std::span<const uint8_t>(data, length));
    const Result r = ReadHwCrc(start, start + length - 1, hardware);
    if (Failed(r)) return r;
    return hardware == software ? kOk : kScalerCrcMismatch;
}

Result RealtekScalerCtrl::WriteImage(const uint8_t* image, uint32_t size) {
    const uint32_t base = m_layout.FwUserCodeAddress;
    DebugPrint(kInfoText, "Writing Scaler FW data...");
    ResetProgress();
    uint8_t hardware = 0, software = 0;
    // The last piece may be shorter: 600 bytes with length 256 go as 256, 256 and 88.
    for (uint32_t offset = 0; offset < size; offset += m_i2cWriteLength) {
        const uint32_t length = std::min<uint32_t>(m_i2cWriteLength, size - offset);
        Result r = WriteFlashData(base + offset, image + offset, length);
        if (Failed(r)) return r;
        // The first piece is CRC-checked right after its write, so a path that loses data stops
        // after one piece instead of the whole image.
        if (offset == 0) {
            r = CheckCrc(base, length, image, hardware, software);
            if (r == kScalerCrcMismatch) {
                DebugPrint(kErrorEcho, "%s CRC not match at %x, HW:%02X, SW:%02X!", kIspName, offset, hardware,
                           software);
            }
            if (Failed(r)) return r;
        }
        Progress(offset, size, "Write data");
    }
    DebugPrint(kInfoText, "Write done.");
    // The whole image is then checked once more in one CRC over its flash range.
    const Result r = CheckCrc(base, size, image, hardware, software);
    if (r == kScalerCrcMismatch) DebugPrint(kErrorEcho, "%s CRC not match, HW:%02X, SW:%02X!", kIspName, hardware, software);
    return r;
}

Result RealtekScalerCtrl::MarkImage(const uint8_t* image, uint32_t size) {
    const auto readBack = [this, image, size] { return CheckPiecesArrived(image, size); };
    // Without an indicator address or value there is only the read-back; otherwise the read-back
    // runs inside WriteFwIndicator between the flag sector's erase and its check.
    if (m_layout.FwIndicatorAddress == 0 || m_layout.FwIndicatorValue == 0) return readBack();
    DebugPrint(kInfoText, "Write User Flag...");
    ResetProgress();
    return WriteFwIndicator(readBack);
}

Result RealtekScalerCtrl::CheckPiecesArrived(const uint8_t* image, uint32_t size) {
    for (uint32_t offset = 0; offset < size; offset += m_i2cWriteLength) {
        const uint32_t end = std::min<uint32_t>(offset + m_i2cWriteLength, size);
        uint32_t at = offset;
        while (at < end && image[at] == 0xFF) ++at;
        if (at == end) continue;  // an erased piece reads back as itself
        uint8_t held = 0;
        // One byte read per piece keeps the read-back short, relative to the image's start
        // address.
        const Result r = ReadFlashData(m_layout.FwUserCodeAddress + at, &held, 1);
        if (Failed(r)) return r;
        if (held != image[at]) {
            DebugPrint(kErrorEcho, "%s data not written at %x!", kIspName, at);
            return kDataMismatch;
        }
    }
    return kOk;
}

}  // namespace kvi

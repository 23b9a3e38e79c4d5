// Identifying a hub's chip kind: whether it runs its mask-ROM code, then the kind by its bcdDevice
// (mask-ROM code), by the part code of its running firmware, or by the chip tag of its image.
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"

using namespace kvflt;
using namespace engine_error;

namespace {

// Together with bcdDevice 0x0610, a bcdUSB below 0x0300 makes IdentifyByCode write the DP1
// registers.
constexpr uint16_t kBcdUsb3 = 0x0300;
constexpr uint16_t kDp1BcdDevice = 0x0610;
constexpr const char* kPartNumberFailed = "Determine hub part number failed!";

// Both ends of a range are included.
struct BcdRange {
    uint16_t first, last;
    bool Holds(uint16_t b) const { return b >= first && b <= last; }
};

// bcdDevice values of hubs in their mask-ROM code.
constexpr BcdRange kMaskRomBcd[] = {{0x0164, 0x0164}, {0x0400, 0x0402}, {0x0500, 0x0502}, {0x0510, 0x0511},
                                    {0x0520, 0x0521}, {0x0600, 0x0602}, {0x0610, 0x0619}, {0x0650, 0x0654},
                                    {0x0700, 0x0701}, {0x0800, 0x0800}};

using ChipRule = CISP::ChipRule;

struct ChipCode {
    std::string_view code;
    ChipRule rule;
};

// In the order the rules are tried: the first rule whose code is found wins.
constexpr ChipCode kRunningCodes[] = {
    {"5801", ChipRule::Kv5801}, {"5813", ChipRule::Kv5801}, {"5826", ChipRule::Kv5826},
    {"5839", ChipRule::Kv5826}, {"5869", ChipRule::Kv5869}, {"6869", ChipRule::Kv5869},
    {"5906", ChipRule::Kv5906}, {"5917", ChipRule::Kv5917}, {"5924", ChipRule::Kv5924},
};
// The 64 tag bytes are searched in this order. KVI5917 alone maps to Kv5917Tag, which forces
// multi-token mode on.
constexpr ChipCode kTagCodes[] = {
    {"KVI5801", ChipRule::Kv5801}, {"KVI5813", ChipRule::Kv5801},    {"KVI5826", ChipRule::Kv5826},
    {"KVI5839", ChipRule::Kv5826}, {"KVI5917", ChipRule::Kv5917Tag}, {"KVI5869", ChipRule::Kv5869},
    {"KVI6869", ChipRule::Kv5869}, {"QRB5869", ChipRule::Kv5869},
};

// Parts whose chip tag always lies in bank 0.
constexpr std::string_view kBank0Parts[] = {"6869001", "6869102", "5869001", "5869102", "5869203", "5869304",
                                            "5869405", "5869506", "5869607", "5869708", "5869809"};

// The chip tag is 64 bytes read at offset 0x01D0. wValue 0x1000 selects bank 1 and 0 selects bank
// 0, and bonding bit 0x10 picks between them.
constexpr uint16_t kChipTagOffset = 0x01D0;
constexpr uint16_t kChipTagSize = 64;
constexpr uint16_t kBank1Value = 0x1000;
constexpr int kBondingBank1Bit = 0x10;

// Text stops at the first NUL or at the field's size, so a full field without a terminator is
// still bounded.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The code may appear anywhere in the text, not only at its start, and the first entry in array
// order that matches wins.
std::optional<ChipRule> FindRule(std::string_view text, std::span<const ChipCode> codes) {
    for (const ChipCode& c : codes)
        if (Contains(text, c.code)) return c.rule;
    return std::nullopt;
}

// Kinds 7 and 9 by the bonding digit d: bit 2 (version up to '1') or bit 3 (above) set gives 7.
int Kind5826ByBonding(int d, char version) {
    if (d == 0) return 7;
    const int bit = version <= '1' ? 0x04 : 0x08;
    return (d & bit) != 0 ? 7 : 9;
}

// d 9 has bit 0x08 set and gives 14; d 3 gives 15.
int Kind5917ByBonding(int d) { return (d & 0x08) != 0 ? 14 : 15; }

// The kind of a hub in mask-ROM code by its bcdDevice, bonding digit d and version; `eligible`
// tells whether the kind may use multi-token packets.
int MaskRomKind(uint16_t b, int d, char version, bool& eligible) {
    eligible = true;
    if (BcdRange{0x0500, 0x051F}.Holds(b)) {
        eligible = d != 0;
        return Kind5826ByBonding(d, version);
    }
    if (BcdRange{0x0520, 0x05FF}.Holds(b)) return Kind5917ByBonding(d);
    if (BcdRange{0x0600, 0x064F}.Holds(b)) return 11;
    if (b == 0x0164 || BcdRange{0x0650, 0x06FF}.Holds(b)) return 12;
    if (BcdRange{0x0800, 0x0801}.Holds(b)) return 16;
    eligible = false;
    if (BcdRange{0x0400, 0x04FF}.Holds(b)) return 2;
    if (BcdRange{0x0700, 0x07FF}.Holds(b)) return 13;
    return 0;
}

}  // namespace

// ---- Per-hub state ----

int CISP::ChipKind(int hub) const {
    // A hub index outside 0 to kMaxHubs−1 reads as CHIP_ID_UNKNOWN instead of indexing the array.
    return hub >= 0 && hub < kMaxHubs ? m_chipKind[static_cast<size_t>(hub)] : CHIP_ID_UNKNOWN;
}

bool CISP::IsHubMaskRom(int hub) const {
    return hub >= 0 && hub < kMaxHubs && m_maskRom[static_cast<size_t>(hub)] != 0;
}

int CISP::MultiTokenMode(int hub) const {
    return hub >= 0 && hub < kMaxHubs ? m_multiTokenMode[static_cast<size_t>(hub)] : 0;
}

bool CISP::IsMaskRomBcdDevice(uint16_t bcdDevice) {
    for (const BcdRange& r : kMaskRomBcd)
        if (r.Holds(bcdDevice)) return true;
    return false;
}

// Kinds with no name here, 13 and 16 among them, give nullptr, and LogIdentification then skips
// the name line.
const char* CISP::ChipKindName(int kind) {
    switch (kind) {
        case CHIP_ID_UNKNOWN: return "CHIP_ID_UNKNOWN";
        case 2: return "CHIP_ID_KV5801_SPI";
        case 7: return "CHIP_ID_KV5826_SPI";
        case 9: return "CHIP_ID_KV5826_TYPE_C";
        case 11: return "CHIP_ID_KV5869_SPI";
        case 12: return "CHIP_ID_KV5871_SPI";
        case 14: return "CHIP_ID_KV5917_SPI";
        case 15: return "CHIP_ID_KV5917_TYPE_C";
        default: return nullptr;
    }
}

// A zero digit gives 0. Versions below '2' test bit 0 of d and later ones bit 1: version '1' with
// d 3 gives 4, version '2' with d 1 gives 2.
int CISP::GetBondingClass(const KvToolString& tool) {
    const int d = HexDigitValue(tool.Bonding1());
    if (d == 0) return 0;
    const int bits = tool.Version < '2' ? d : d >> 1;
    return (bits & 1) != 0 ? 4 : 2;
}

// ---- HubInitial ----

int CISP::HubInitial(int index) {
    // What an earlier identification found of a part speaks of no part here.
    m_unknownFlashPart.clear();
    // The kind is stored only for an index in range, but it is returned either way.
    const int kind = IdentifyHub(index);
    if (index >= 0 && index < kMaxHubs) m_chipKind[static_cast<size_t>(index)] = kind;
    if (OpenPerCommand()) CloseDevice();
    return kind;
}

// A failed selection returns CHIP_ID_UNKNOWN without setting a last error. Otherwise the hub
// record comes first, then the mask-ROM decision, then the kind.
int CISP::IdentifyHub(int index) {
    if (OpenAndSelectHub(index) != 0) return CHIP_ID_UNKNOWN;
    KV_USB_DEVICE record;
    if (!GetHubInfo(record, index, 0)) {
        SetLastError(k425HubInfo);
        return CHIP_ID_UNKNOWN;
    }
    KvToolString tool;
    bool hasTool = false;
    const bool maskRom = HubRunsMaskRom(index, record, tool, hasTool);
    const int kind = IdentifyByCode(index, record, tool, maskRom);
    if (kind == CHIP_ID_UNKNOWN) SetLastError(kPartNumberFailed);
    LogIdentification(index, kind, maskRom);
    return kind;
}

// With a tool string, a DynamicStr starting with 'M' decides mask-ROM code, and a version above
// '4' sets m_toolStringV5. Without one, the bcdDevice table decides.
bool CISP::HubRunsMaskRom(int index, const KV_USB_DEVICE& record, KvToolString& tool, bool& hasTool) {
    RetrieveHubInfo();
    hasTool = GetKVString(index, tool);
    if (!hasTool) return IsMaskRomBcdDevice(record.bcdDevice);
    Log(kLogInfo, "Bond Option is %x\n", static_cast<unsigned>(static_cast<uint8_t>(tool.Bonding1())));
    m_toolStringV5 = tool.Version > '4' ? 1 : 0;
    return tool.DynamicStr[0] == 'M';
}

int CISP::IdentifyByCode(int index, const KV_USB_DEVICE& record, const KvToolString& tool, bool maskRom) {
    m_maskRom[static_cast<size_t>(index)] = 0;
    // QueryEepXrom runs only when the setting is 1, and it runs before the mask-ROM branch, so
    // mask-ROM hubs are queried too.
    const bool eepImage = m_settings.supportEepXRom == 1 && QueryEepXrom();
    if (record.bcdDevice == kDp1BcdDevice && record.bcdUSB < kBcdUsb3) WriteDp1Registers(index);
    if (maskRom) {
        m_maskRom[static_cast<size_t>(index)] = 1;
        uint8_t flashIndex = 0;
        if (!GetFlashIndex(flashIndex, index)) {
            SetLastError(k446FlashType);
            return CHIP_ID_UNKNOWN;
        }
        return GetMaskRomChipKind(record, tool, flashIndex, index);
    }
    // An EEPROM image leaves the kind unknown, so IdentifyHub reports kPartNumberFailed.
    if (eepImage) {
        ReadEepXromWords();
        return CHIP_ID_UNKNOWN;
    }
    int kind = CHIP_ID_UNKNOWN;
    // The bool from DetermineHubPartNumber is not used: the kind stays CHIP_ID_UNKNOWN unless a
    // rule matched.
    DetermineHubPartNumber(index, kind, tool);
    return kind;
}

void CISP::LogIdentification(int index, int kind, bool maskRom) {
    // Hub numbers are logged one-based.
    Log(kLogInfo, maskRom ? "hub %d is running mask rom code\n" : "hub %d is running external code\n", index + 1);
    if (const char* name = ChipKindName(kind)) Log(kLogInfo, "hub %d is %s\n", index + 1, name);
}

// ---- Multi-token mode ----

bool CISP::MultiTokenAllowed(const KvToolString& tool) const {
    return tool.Version >= '3' && m_settings.supportMultiInOut != 0;
}

// Packet sizes are computed only when the mode is turned on; turning it off leaves earlier sizes
// in place.
void CISP::SetMultiTokenMode(int index, int flashIndex, int kind, bool on) {
    if (index < 0 || index >= kMaxHubs) return;
    m_multiTokenMode[static_cast<size_t>(index)] = on ? 1 : 0;
    if (on) SetMultiTokenSizes(flashIndex, index, kind);
}

// ---- Hubs in mask-ROM code ----

int CISP::GetMaskRomChipKind(const KV_USB_DEVICE& record, const KvToolString& tool, int flashIndex, int index) {
    bool eligible = false;
    const int kind = MaskRomKind(record.bcdDevice, HexDigitValue(tool.Bonding1()), tool.Version, eligible);
    SetMultiTokenMode(index, flashIndex, kind, eligible && MultiTokenAllowed(tool));
    return kind;
}

// ---- Hubs running firmware ----

bool CISP::DetermineHubPartNumber(int index, int& kind, const KvToolString& tool) {
    uint8_t flashIndex = 0;
    if (!GetFlashIndex(flashIndex, index)) {
        SetLastError(k446FlashType);
        return false;
    }
    ApplyFirmwareUpdateIo(tool);
    const std::string_view running = FieldText(tool.StaticStr.RunningHubID);
    Log(kLogError, "kvStr.StaticStr.RunningHubID = %.*s\n", static_cast<int>(running.size()), running.data());
    // The running ID is searched first, and the chip tag is read only when no code matches there.
    // A failed tag read returns false with the kind unchanged.
    std::optional<ChipRule> rule = FindRule(running, kRunningCodes);
    if (!rule) {
        uint8_t tag[kChipTagSize] = {};
        if (!ReadChipTag(tool, tag)) return false;
        rule = FindRule(std::string_view(reinterpret_cast<const char*>(tag), sizeof tag), kTagCodes);
    }
    // Finding no rule still returns true, with kind left as the caller set it.
    if (rule) kind = KindOfRule(*rule, index, flashIndex, tool);
    return true;
}

int CISP::KindOfRule(ChipRule rule, int index, int flashIndex, const KvToolString& tool) {
    const int d = HexDigitValue(tool.Bonding1());
    switch (rule) {
        // Kind 2 always turns multi-token mode off, whatever the tool string's version.
        case ChipRule::Kv5801: SetMultiTokenMode(index, flashIndex, 2, false); return 2;
        case ChipRule::Kv5826: return Kind5826Rule(index, flashIndex, tool);
        case ChipRule::Kv5869: return Kind11Rule(index, flashIndex, tool);
        // Kind 13 leaves the hub's multi-token mode as an earlier identification set it.
        case ChipRule::Kv5906: return 13;
        case ChipRule::Kv5917:
            SetMultiTokenMode(index, flashIndex, Kind5917ByBonding(d), MultiTokenAllowed(tool));
            return Kind5917ByBonding(d);
        case ChipRule::Kv5917Tag:
            // Its packet sizes are computed too: a mode without sizes would leave them at 0.
            SetMultiTokenMode(index, flashIndex, Kind5917ByBonding(d), true);
            return Kind5917ByBonding(d);
        case ChipRule::Kv5924: SetMultiTokenMode(index, flashIndex, 16, MultiTokenAllowed(tool)); return 16;
    }
    // This is reached only for a rule value that no case names.
    return CHIP_ID_UNKNOWN;
}

int CISP::Kind5826Rule(int index, int flashIndex, const KvToolString& tool) {
    const int d = HexDigitValue(tool.Bonding1());
    const int kind = Kind5826ByBonding(d, tool.Version);
    // A zero bonding digit leaves the mode as it was.
    if (d != 0) SetMultiTokenMode(index, flashIndex, kind, MultiTokenAllowed(tool));
    return kind;
}

int CISP::Kind11Rule(int index, int flashIndex, const KvToolString& tool) {
    SetMultiTokenMode(index, flashIndex, 11, MultiTokenAllowed(tool));
    return 11;
}

// A vendor string with '1' at position 2: the hub's firmware-update I/O is switched on when it
// reads 1.
void CISP::ApplyFirmwareUpdateIo(const KvToolString& tool) {
    if (tool.VendorStr[2] != '1') return;
    // A one-byte read of the I/O state, and only a reply of 1 leads to the enable request. A
    // failure of the enable request is ignored.
    RequestBuffer query({kRequestTypeVendorIn, kIoControlRequest, 0, 0, 1});
    if (!SendCommand(query.Bytes(), query.Size()) || query.Data()[0] != 1) return;
    RequestBuffer enable({kRequestTypeVendorOut, kIoControlRequest, 1, 0, 0});
    SendCommand(enable.Bytes(), enable.Size());
}

// The 64 bytes of the image's chip tag, every 0 turned into 0xFF.
bool CISP::ReadChipTag(const KvToolString& tool, uint8_t (&tag)[64]) {
    // A one-byte probe read goes first, and it must succeed before the tag read is sent.
    RequestBuffer probe({kRequestTypeVendorIn, m_readCode, 0, 0, 1});
    if (!SendTwice(probe.Bytes(), probe.Size())) {
        SetLastError(k422ReadData);
        return false;
    }
    const std::string_view maskId = FieldText(tool.StaticStr.MaskID);
    // The bonding bit chooses bank 1, but a mask ID containing any of the listed part numbers
    // forces bank 0.
    bool bank1 = (HexDigitValue(tool.Bonding1()) & kBondingBank1Bit) != 0;
    for (std::string_view part : kBank0Parts)
        if (Contains(maskId, part)) bank1 = false;
    RequestBuffer read(
        {kRequestTypeVendorIn, m_readCode, bank1 ? kBank1Value : uint16_t{0}, kChipTagOffset, kChipTagSize});
    if (!SendTwice(read.Bytes(), read.Size())) {
        // The error text carries the tag offset in hex, and the log line repeats it.
        const std::string text = WithHex(k422ReadData, kChipTagOffset);
        SetLastError(text);
        Log(kLogError, "%s %04x\n", text.c_str(), kChipTagOffset);
        return false;
    }
    for (size_t i = 0; i < sizeof tag; ++i) tag[i] = read.Data()[i] == 0 ? 0xFF : read.Data()[i];
    return true;
}

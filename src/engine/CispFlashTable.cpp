// The engine's flash-part table: loading it, identifying a hub's flash part, and the per-hub values
// and packet sizes derived from the part.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/Log.h"
#include "core/NumberText.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/FlashRecord.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Profile.h"

namespace {

// The V2 section is always read first. The older section name is tried only when it comes back
// empty and no separate table file was found.
constexpr const char* kFlashSectionV2 = "FlashInfo_V2";
constexpr const char* kFlashSection = "FlashInfo";
constexpr const char* kGetFlashIndexError = "Get flash index ERROR!";
constexpr const char* kMethodQueryHubError = "HubInitial ERROR!";

// The section buffer grows up to this size; a section that does not fit holds far more than 256 lines.
constexpr uint32_t kMaxSectionBuffer = 1u << 20;
// Starting buffer of 32 KB, doubled up to 1 MB: at most six reads.
constexpr uint32_t kFirstSectionBuffer = 1u << 15;

// Reply bytes that a record can hold for comparison: bytes 2 to 27.

constexpr int kDefaultMultiTokenSize = 0x6000;

// The "key=value" lines of a settings section, in file order.
std::vector<std::string> ReadSectionLines(const char* section, const std::string& path) {
    // A result within two bytes of the buffer size is taken as possibly truncated, and the section
    // is read again into a buffer twice as large.
    std::vector<char> buffer(kFirstSectionBuffer);
    uint32_t used = 0;
    for (;;) {
        used = platform::Profile().GetSection(section, buffer.data(), static_cast<uint32_t>(buffer.size()), path.c_str());
        if (used + 2 < buffer.size() || buffer.size() >= kMaxSectionBuffer) break;
        buffer.assign(buffer.size() * 2, '\0');
    }
    std::vector<std::string> lines;
    // Lines are NUL-separated. The walk stops at an empty string, which marks the end, or at
    // `used`.
    for (uint32_t at = 0; at < used && buffer[at] != '\0';) {
        lines.emplace_back(buffer.data() + at);
        at += static_cast<uint32_t>(lines.back().size()) + 1;
    }
    return lines;
}

// Kinds whose multi-token sizes follow m_imageSize instead of the 0x6000 default.
bool InKindSet(int kind) { return kind == 11 || kind == 14 || kind == 15 || kind == 16; }

bool MaskIdContains(const KvToolString& tool, const char* code) {
    std::string_view maskId(tool.StaticStr.MaskID, strnlen(tool.StaticStr.MaskID, sizeof(tool.StaticStr.MaskID)));
    return maskId.find(code) != std::string_view::npos;
}

// Byte 6 below 64 is the packet size itself; 0 is no size at all and is never used as one.
bool IsLiteralPacketSize(uint8_t code) { return code > 0 && code < 64; }

// The hub's primary record is its USB 3 side.
bool IsUsb3Side(const CISP& engine, int hub) {
    // A missing block or an out-of-range hub counts as not USB 3.
    const kvflt::KV_USB_DEVICE_ENUM* block = engine.PrimaryBlock();
    if (block == nullptr || hub < 0 || static_cast<size_t>(hub) >= block->devices.size()) return false;
    return block->devices[static_cast<size_t>(hub)].bcdUSB >= 0x0300;
}

// Sends each entry's ID request to the current hub in table order; `found` is the first entry whose
// ID the reply carries, or -1, and `answered` the IDs the replies gave, each once. False when a
// request could not be sent.
bool IdentifyFlashPart(CISP& engine, int& found, std::vector<kvi::FlashId>& answered) {
    // Each reply is compared with record bytes 2 onward for the part's ID length. The first match
    // wins, so table order decides between parts with overlapping IDs. Replies are copied into
    // FlashId, cut short or zero-padded to its size, and stored without duplicates.
    found = -1;
    answered.clear();
    for (int i = 0; i < engine.FlashPartCount(); ++i) {
        const kvi::FlashRecord part = engine.FlashPartRecord(i);
        if (!part.DescribesPart()) continue;
        const int length = part.IdLength();
        std::vector<uint8_t> request(kvflt::kRequestHeaderSize + static_cast<size_t>(length));
        kvflt::WriteSetup(request.data(), {kvflt::kRequestTypeVendorIn, engine.ReadCode(), part.IdRequestValue(), 0,
                                           static_cast<uint16_t>(length)});
        // One failed send ends the whole probe with no match reported.
        if (!engine.SendCommand(request.data(), static_cast<uint32_t>(request.size()))) return false;
        const uint8_t* reply = request.data() + kvflt::kRequestDataOffset;
        if (std::memcmp(reply, part.data() + 2, static_cast<size_t>(length)) == 0) {
            found = i;
            return true;
        }
        kvi::FlashId id{};
        std::memcpy(id.data(), reply, std::min(id.size(), static_cast<size_t>(length)));
        if (std::ranges::find(answered, id) == answered.end()) answered.push_back(id);
    }
    return true;
}

}  // namespace

kvi::FlashRecord CISP::FlashPartRecord(int index) const {
    kvi::FlashRecord record;
    // An out-of-range index returns a default-constructed record rather than reading past the
    // table.
    if (index >= 0 && index < m_flashPartCount)
        std::memcpy(record.data(), m_flashTable[static_cast<size_t>(index)].data(), kvi::FlashRecord::kSize);
    return record;
}

bool CISP::LoadFlashTable() {
    // A found table file takes precedence over the settings file.
    const std::string& path = m_flashTableFound ? m_flashTablePath : m_settingsPath;
    std::vector<std::string> lines = ReadSectionLines(kFlashSectionV2, path);
    if (!m_flashTableFound && lines.empty()) lines = ReadSectionLines(kFlashSection, path);

    // The table is cleared before the count check, so a refused load leaves it empty.
    m_flashTable = {};
    m_flashPartCount = 0;
    if (lines.size() > static_cast<size_t>(kMaxFlashParts)) {
        SetLastError(engine_error::k414TooManyFlashTypes);
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line keeps its place whatever it holds, so the parts after it keep their numbers.
        std::optional<kvi::FlashRecord> record = kvi::FlashRecord::FromEngineLine(lines[i]);
        // An unparsable line becomes a default record and still takes its index.
        if (!record) record.emplace();
        if (!record->DescribesPart())
            Log(kLogError, "Flash table line %u describes no part (ID length 1 to 26), never matched: %s\n",
                static_cast<unsigned>(i), lines[i].c_str());
        std::memcpy(m_flashTable[static_cast<size_t>(m_flashPartCount)].data(), record->data(), kvi::FlashRecord::kSize);
        ++m_flashPartCount;
    }
    return true;
}

// There are two paths. If the hub does not enter ISP mode, the index is read as a decimal from
// KVHub/ReadFlashNumber in the settings file. Otherwise each table entry's ID request is sent.
// Only the probe path sets the per-hub flash parameters and host-bridge sizes.
bool CISP::GetFlashIndex(uint8_t& index, int hub) {
    // Cleared on every call; it is filled only when a probe gets replies but no match.
    m_unknownFlashPart.clear();
    if (m_flashPartCount == 0) {
        SetLastError(kGetFlashIndexError);
        Log(kLogError, "Get flash index ERROR! flashCount = 0\n");
        return false;
    }
    if (OpenAndSelectHub(hub) != 0) return false;
    if (m_settings.checkShareFlashMode) SetIOControl();
    if (!FlashIndexEntersIspMode(hub)) {
        char text[260] = {};
        platform::Profile().GetString("KVHub", "ReadFlashNumber", "", text, sizeof(text), m_settingsPath.c_str());
        const uint32_t number = ParseUnsigned32(text, 10);
        // An index beyond the table would hand every later flow a part of zeros.
        if (number >= static_cast<uint32_t>(m_flashPartCount) || !FlashPartRecord(static_cast<int>(number)).DescribesPart()) {
            SetLastError(kGetFlashIndexError);
            Log(kLogError, "ReadFlashNumber %u names no part of the %d in the table\n", number, m_flashPartCount);
            return false;
        }
        index = static_cast<uint8_t>(number);
        Log(kLogInfo, "flash index = %d\n", index);
        return true;
    }
    if (!ModifyHubIspMode(hub, false)) {
        Fail(engine_error::k445EnterIsp);
        return false;
    }
    int found = -1;
    std::vector<kvi::FlashId> answered;
    if (!IdentifyFlashPart(*this, found, answered)) return false;
    if (found < 0) {
        Log(kLogError, "Can't find flash index!\n");
        // Keeps the replies the probe got, for reporting the unknown part.
        m_unknownFlashPart = std::move(answered);
        return false;
    }
    index = static_cast<uint8_t>(found);
    Log(kLogInfo, "flash index = %d\n", found);
    SetFlashParameters(hub, found);
    // Must follow SetFlashParameters, which this relies on to have set the hub's state for the
    // index.
    GetMultiDataSize(found, hub);
    const HubFlashState& state = m_hubFlash[static_cast<size_t>(hub)];
    Log(kLogInfo, "Erase Delay = %d, Write Delay = %d\n", state.eraseDelay, state.writeDelay);
    return true;
}

// Copies the record's delays, sizes and units into the hub's state. A hub or index out of range
// leaves the state untouched. rwMethod is queried only for a V5 tool string and a status kind
// above 2; otherwise it keeps its earlier value.
void CISP::SetFlashParameters(int hub, int index) {
    if (hub < 0 || hub >= kMaxHubs || index < 0 || index >= m_flashPartCount) return;
    const kvi::FlashRecord part = FlashPartRecord(index);
    HubFlashState& state = m_hubFlash[static_cast<size_t>(hub)];
    state.flashIndex = index;
    state.eraseDelay = static_cast<int32_t>(part.EraseDelayMs());
    state.writeDelay = part.WriteDelayMs();
    state.statusKind = part.StatusKind();
    state.sizeUnit = part.FlashSizeUnit();
    state.eraseTimeUnit = part.EraseTimeUnit();
    state.extra26 = part.Extra26();
    state.extra27 = part.Extra27();
    state.eraseUnit = static_cast<int32_t>(part.EraseUnitBytes());
    state.flashSizeKb = static_cast<int32_t>(part.FlashSizeKb());
    if (m_toolStringV5 && part.StatusKind() > 2) state.rwMethod = GetRwMethod(hub, index);
}

// Returns 4 when the hub cannot be selected or the query fails, because g stays 1. A shifted reply
// of 0 gives 3 and 1 gives 4; any other value is returned as is. A reply of 0x20 with a shift of 4
// gives 2.
int CISP::GetRwMethod(int hub, int index) {
    const kvi::FlashRecord part = FlashPartRecord(index);
    if (OpenAndSelectHub(hub) != 0) {
        Fail(kMethodQueryHubError);
        return 4;
    }
    uint8_t request[kvflt::kRequestHeaderSize + 1] = {};
    kvflt::WriteSetup(request, {kvflt::kRequestTypeVendorIn, m_readCode, part.MethodQueryValue(), 0, 1});
    uint8_t g = 1;
    if (SendCommand(request, sizeof(request)))
        g = static_cast<uint8_t>(request[kvflt::kRequestDataOffset] >> part.MethodQueryShift());
    if (g == 0) return 3;
    if (g == 1) return 4;
    return g;
}

// Read size starts at m_imageSize for the kind set and at 0x6000 otherwise. For example, a USB 3
// side with an AAI part, kind 14 and version '2' gets a write size of 256 and keeps a read size of
// m_imageSize. An AAI mask ROM not in the kind set gets 1-byte writes and 64-byte reads.
void CISP::SetMultiTokenSizes(int index, int hub, int chipKind) {
    if (hub < 0 || hub >= kMaxHubs) return;
    KvToolString tool;
    const bool hasTool = GetKVString(hub, tool);
    if (!hasTool) Log(kLogInfo, "Hub_%02d has no tool string infomation.\n", hub);
    // Without a tool string the version is taken as the lowest: the smaller packet sizes.
    const char version = hasTool ? tool.Version : '\0';
    const kvi::FlashRecord part = FlashPartRecord(index);
    const bool kindSet = InKindSet(chipKind);
    const bool maskRom = m_maskRom[static_cast<size_t>(hub)] != 0;
    int readSize = kindSet ? m_imageSize : kDefaultMultiTokenSize;
    int writeSize = 0;
    if (IsUsb3Side(*this, hub)) {
        if (!part.IsAai())
            writeSize = 512;
        else if (kindSet)
            writeSize = version >= '3' ? 512 : 256;
        else if (maskRom)
            writeSize = 1, readSize = 64;
        else
            writeSize = 256;
    } else if (part.IsAai()) {
        if (maskRom)
            writeSize = 1, readSize = 64;
        else
            writeSize = kindSet ? 512 : kDefaultMultiTokenSize;
    } else {
        writeSize = kindSet ? m_imageSize : kDefaultMultiTokenSize;
    }
    // A literal page-size code, 1 to 63, overrides every write size chosen above; the read size is
    // kept.
    if (IsLiteralPacketSize(part.PageSizeCode())) writeSize = part.PageSizeCode();
    HubFlashState& state = m_hubFlash[static_cast<size_t>(hub)];
    state.multiTokenWriteSize = writeSize;
    state.multiTokenReadSize = readSize;
}

// Sets the host-bridge sizes, not the per-hub ones. Both start at m_hostBridgeRegionSize, and the
// version comes from the stored tool string rather than a new query.
void CISP::GetMultiDataSize(int index, int hub) {
    if (hub < 0 || hub >= kMaxHubs) return;
    Log(kLogInfo, "GetMultiDataSize Start\n");
    const kvi::FlashRecord part = FlashPartRecord(index);
    const int regionSize = m_hostBridgeRegionSize;
    const char version = m_toolStrings[static_cast<size_t>(hub)].Version;
    const bool maskRom = m_maskRom[static_cast<size_t>(hub)] != 0;
    int readSize = regionSize;
    int writeSize = regionSize;
    if (IsUsb3Side(*this, hub)) {
        if (part.IsAai()) {
            Log(kLogInfo, "GetMultiDataSize bcdUSB = 0x300 AAI Version = %d\n", version);
            // Version '3' gives 512, lower versions 256, and higher versions keep the region size.
            writeSize = version == '3' ? 512 : version < '3' ? 256 : regionSize;
        } else {
            Log(kLogInfo, "GetMultiDataSize bcdUSB = 0x300  Version = %d\n", version);
            // Version '3' or lower gives 512, and a higher version keeps the region size.
            writeSize = version <= '3' ? 512 : regionSize;
        }
    } else if (part.IsAai()) {
        Log(kLogInfo, "GetMultiDataSize bcdUSB = 0x200 AAI \n");
        // An AAI mask ROM on a non-USB 3 side writes one byte per packet and reads 64.
        if (maskRom) writeSize = 1, readSize = 64;
    } else {
        Log(kLogInfo, "GetMultiDataSize bcdUSB = 0x200  Version = %d\n", version);
    }
    if (IsLiteralPacketSize(part.PageSizeCode())) writeSize = part.PageSizeCode();
    m_hostBridgeWriteSize = writeSize;
    m_hostBridgeReadSize = readSize;
    Log(kLogInfo, "hostBrigemultiTokenWriteSize = %d\n", writeSize);
    Log(kLogInfo, "hostBrigemultiTokenReadSize = %d\n", readSize);
}

// The rules apply in order: a literal code, the AAI mask-ROM case, then 64 for code 64 or a
// non-USB 3 side, then codes up to 0x80 as is. Larger codes give s = (p-128)*128. For example,
// 0x81 gives s of 128 and so 64, 0x84 gives 512, and 0x82 gives s of 256, which then goes to the
// kind switch.
int CISP::GetWriteChunkSize(int index, int hub, int chipKind) {
    const kvi::FlashRecord part = FlashPartRecord(index);
    const int p = part.PageSizeCode();
    if (IsLiteralPacketSize(part.PageSizeCode())) return p;
    KvToolString tool;
    auto maskIdContains = [&](const char* code) { return GetKVString(hub, tool) && MaskIdContains(tool, code); };
    const bool maskRom = hub >= 0 && hub < kMaxHubs && m_maskRom[static_cast<size_t>(hub)] != 0;
    // Only kinds 7 and 9 with an AAI part, a mask ROM and a MaskID containing "5826102" get 1-byte
    // writes.
    if (part.IsAai() && (chipKind == 7 || chipKind == 9) && maskRom && maskIdContains("5826102")) return 1;
    if (p == 64 || !IsUsb3Side(*this, hub)) return 64;
    // Code 0 fails this test and reaches the formula, where s is negative and the result is 64.
    if (p != 0 && p <= 0x80) return p;
    const int s = (p - 128) * 128;
    if (s <= 128) return 64;
    if (s >= 512) return 512;
    switch (chipKind) {
        case CHIP_ID_UNKNOWN:
        case 16:
            return 64;
        case 2:
            return 128;
        case 11:
            return 256;
        case 7:
        case 9:
        case 12:
        case 14:
        case 15:
            // No tool string counts as the 5826001 part.
            return !GetKVString(hub, tool) || MaskIdContains(tool, "5826001") ? 128 : 256;
        default:
            return s;
    }
}

// Read chunk size by kind: 64 for unknown, 128 for kind 2, and 256 for every other kind.
int CISP::GetReadChunkSize(int chipKind) {
    if (chipKind == CHIP_ID_UNKNOWN) return 64;
    if (chipKind == 2) return 128;
    return 256;
}

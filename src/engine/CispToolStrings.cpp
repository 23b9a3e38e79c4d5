// The engine's tool-string table: one KvToolString per hub that reports the hub maker's vendor
// strings, built from the records of the tool-string discovery (usb/HubToolStrings.h).
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/Log.h"
#include "engine/Cisp.h"

namespace {

// A fixed-size text field up to its first zero, never past its size.
std::string_view FieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Copies `count` characters of `source` from position `first` into `field`, zero-terminated.
template <size_t N>
void CopyChars(char (&field)[N], const char* source, size_t first, size_t count) {
    std::memset(field, 0, N);
    std::memcpy(field, source + first, std::min(count, N - 1));
}

// The static string's fields: positions and lengths.
constexpr size_t kMaskIdAt = 1, kMaskIdLength = 7;
constexpr size_t kMaskTypeAt = 8, kMaskTypeLength = 6;
constexpr size_t kRunningIdAt = 14, kRunningIdLength = 7;
constexpr size_t kField5At = 21, kField5Length = 6;
constexpr size_t kField6At = 27, kField6Length = 4;
constexpr size_t kLastCheckedCharacter = 30;
constexpr size_t kVendorLength = 14;

void LogStrings(const kvi::HubToolStringRecord& record) {
    const std::string_view text = FieldText(record.StaticString, kvi::kHubStringSize);
    Log(kLogInfo, "RetrieveHubInfo:: Static StringDescriptor: %.*s\n", static_cast<int>(text.size()), text.data());
    Log(kLogInfo, "RetrieveHubInfo:: Dynamic StringDescriptor:\n");
    LogHexDump(kLogInfo, record.DynamicString, kvi::kHubStringSize);
}

// A hub with the maker's tool string: a static string, and no "USB" in either string.
bool HasToolString(const kvi::HubToolStringRecord& record) {
    const std::string_view staticText = FieldText(record.StaticString, kvi::kHubStringSize);
    const std::string_view dynamicText = FieldText(record.DynamicString, kvi::kHubStringSize);
    return !staticText.empty() && !Contains(staticText, "USB") && !Contains(dynamicText, "USB");
}

// Logs characters of the static string outside '0'-'9' and '?'-'F'; the hub is still taken.
void CheckCharacters(const kvi::HubToolStringRecord& record) {
    const std::string_view text = FieldText(record.StaticString, kvi::kHubStringSize);
    for (size_t i = 1; i <= kLastCheckedCharacter && i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || (c >= '?' && c <= 'F')) continue;
        Log(kLogInfo, "RetrieveHubInfo:: found invalid characater, [%d] = %d\n", static_cast<int>(i), c);
    }
}

void FillToolString(const kvi::HubToolStringRecord& record, KvToolString& tool) {
    tool = KvToolString();
    CopyChars(tool.InstanceID, record.InstanceId, 0, sizeof(record.InstanceId));
    CopyChars(tool.DevicePath, record.InterfacePath, 0, sizeof(record.InterfacePath));
    const char* s = record.StaticString;
    tool.Version = s[0];
    CopyChars(tool.StaticStr.MaskID, s, kMaskIdAt, kMaskIdLength);
    CopyChars(tool.StaticStr.MaskType, s, kMaskTypeAt, kMaskTypeLength);
    CopyChars(tool.StaticStr.RunningHubID, s, kRunningIdAt, kRunningIdLength);
    CopyChars(tool.StaticStr.Field5, s, kField5At, kField5Length);
    CopyChars(tool.StaticStr.Field6, s, kField6At, kField6Length);
    std::memcpy(tool.DynamicStr, record.DynamicString, sizeof(tool.DynamicStr));
    CopyChars(tool.FirmwareStr, record.FirmwareString, 0, sizeof(tool.FirmwareStr) - 1);
    if (tool.Version > '2') std::memcpy(tool.VendorStr, record.VendorString, kVendorLength);
}

// Chip 5869607 reports itself as 5869907 with the bonding model character 2.
void FixUpMaskId(KvToolString& tool) {
    if (FieldText(tool.StaticStr.MaskID, sizeof(tool.StaticStr.MaskID)) != "5869607") return;
    tool.StaticStr.MaskID[4] = '9';
    tool.StaticStr.MaskType[4] = '2';
}

}  // namespace

int CISP::RetrieveHubInfo() {
    if (AnyMaskCode0600()) return 1;
    m_toolStrings.fill(KvToolString());
    auto records = std::make_unique<std::array<kvi::HubToolStringRecord, kvi::kToolStringRecordCount>>();
    const int found = m_toolStringQuery ? m_toolStringQuery(*records) : 0;
    if (found <= 0) {
        Log(kLogError, "RetrieveHubInfo:: Not found any KVHub!\n");
        return 0;
    }
    int taken = 0;
    for (int i = 0; i < std::min(found, kvi::kToolStringRecordCount); ++i) {
        const kvi::HubToolStringRecord& record = (*records)[static_cast<size_t>(i)];
        LogStrings(record);
        if (!HasToolString(record)) continue;
        CheckCharacters(record);
        KvToolString& tool = m_toolStrings[static_cast<size_t>(taken++)];
        FillToolString(record, tool);
        FixUpMaskId(tool);
    }
    if (taken == 0) Log(kLogError, "RetrieveHubInfo:: Not fonund KVHub which support tool string.\n");
    return taken;
}

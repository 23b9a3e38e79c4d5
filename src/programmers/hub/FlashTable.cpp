#include "programmers/hub/FlashTable.h"

#include <map>
#include <string_view>
#include <utility>

#include "core/Log.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "platform/Wildcard.h"

namespace kvi {
namespace {

std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

FlashIdCommand FlashTable::CommandOf(const FlashRecord& record) {
    return {record.IdOpcode(), record.IdLength(), record.IdDummyCount()};
}

FlashId FlashTable::IdOf(const FlashRecord& record) { return record.Id(); }

void FlashTable::Clear() {
    m_fileName.clear();
    m_records.clear();
    m_index.clear();
}

void FlashTable::Load(const std::string& pattern) {
    Clear();
    std::vector<std::string> names = platform::Files().Find(pattern);
    if (names.empty()) return;
    std::string_view folder, mask;
    platform::SplitWildcardPath(pattern, folder, mask);
    m_fileName = names.front();
    // A parse error of the reader is not reported: what it could read is used.
    std::unique_ptr<platform::IIniReader> reader = platform::Ini().Load(std::string(folder) + m_fileName);
    ParseRecords(*reader);
}

void FlashTable::ParseRecords(const platform::IIniReader& reader) {
    // The INI reader keeps its values by the lower-case text "section=key" and hands them out in the
    // sorted order of those texts; the table's numbering is that order, not the file's.
    std::map<std::string, std::pair<std::string, std::string>> ordered;
    for (const std::string& section : reader.Sections()) {
        for (const std::string& key : reader.Keys(section)) ordered.emplace(LowerCase(section + "=" + key), std::pair{section, key});
    }
    for (const auto& [name, where] : ordered) AddRecord(name, reader.GetString(where.first, where.second, std::string()));
}

void FlashTable::AddRecord(const std::string& name, const std::string& value) {
    if (m_records.size() >= kMaxRecords) {
        Log(kLogError, "Flash table: part %s ignored, the table holds at most %u parts\n", name.c_str(),
            static_cast<unsigned>(kMaxRecords));
        return;
    }
    // A key written twice comes back as its values joined by line feeds: the first one counts.
    std::string_view firstLine(value);
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    // Every key keeps its place, so the parts after it keep their numbers; one that describes no
    // part is never found.
    const FlashRecord record = FlashRecord::FromFields(firstLine).value_or(FlashRecord{});
    if (record.DescribesPart()) {
        AddIndex(record, static_cast<int32_t>(m_records.size()));
    } else {
        Log(kLogError, "Flash table: %s describes no part (ID length 1 to 26), never matched\n", name.c_str());
    }
    m_records.push_back(record);
}

void FlashTable::AddIndex(const FlashRecord& record, int32_t index) { m_index[CommandOf(record)][IdOf(record)] = index; }

Result FlashTable::GetRecord(int32_t index, FlashRecord& out) const {
    size_t slot = static_cast<uint32_t>(index) & 0xFFu;
    if (slot >= m_records.size() || !m_records[slot].DescribesPart()) return kFail;
    out = m_records[slot];
    return kOk;
}

Result FlashTable::GetCommands(std::vector<FlashIdCommand>& out) const {
    out.clear();
    if (m_index.empty()) return kFlashTableEmpty;
    for (const auto& entry : m_index) out.push_back(entry.first);
    return kOk;
}

Result FlashTable::Lookup(const FlashIdCommand& command, const FlashId& id, int32_t& index) const {
    auto ids = m_index.find(command);
    if (ids == m_index.end()) return kFlashReadFailed;
    auto found = ids->second.find(id);
    if (found == ids->second.end()) return kDataMismatch;
    index = found->second;
    return kOk;
}

Result FlashTable::FindRecord(const FlashIdCommand& command, const FlashId& id, FlashRecord& out) const {
    int32_t index = 0;
    Result result = Lookup(command, id, index);
    return result == kOk ? GetRecord(index, out) : result;
}

}  // namespace kvi

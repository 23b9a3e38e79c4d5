/*
 * Keeps a table of flash parts read from the first INI file that matches a pattern, and finds a
 * part by the command that reads its ID and the ID it returns. Load clears the table and reads the
 * file. ParseRecords turns each section and key into AddRecord calls, which parse the first line
 * of the value, stop at kMaxRecords and append. AddIndex maps command, then ID, to the record's
 * position. FindRecord combines Lookup with GetRecord.
 */
#include "programmers/FlashTable.h"

#include <string_view>

#include "core/Log.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "platform/Wildcard.h"

namespace kvi {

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
    // Find gives bare file names, so the first one is joined to the folder part of the pattern.
    m_fileName = names.front();
    // A parse error of the reader is not reported: what it could read is used.
    std::unique_ptr<platform::IIniReader> reader = platform::Ini().Load(std::string(folder) + m_fileName);
    ParseRecords(*reader);
}

void FlashTable::ParseRecords(const platform::IIniReader& reader) {
    for (const std::string& section : reader.Sections()) {
        for (const std::string& key : reader.Keys(section)) {
            // The name "section=key" serves only to identify the part in log messages.
            AddRecord(section + "=" + key, reader.GetString(section, key, std::string()));
        }
    }
}

void FlashTable::AddRecord(const std::string& name, const std::string& value) {
    // A key written twice comes back as its values joined by line feeds: the first one counts.
    std::string_view firstLine(value);
    // When there is no line feed, find gives npos and substr keeps the whole value: "A\nB" becomes
    // "A", and "A" stays "A".
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    std::optional<FlashRecord> record = FlashRecord::FromFields(firstLine);
    if (!record) {
        Log(kLogError, "Flash table: part %s is not a part (28 hexadecimal bytes, ID length 1 to 26), skipped\n", name.c_str());
        return;
    }
    if (m_records.size() >= kMaxRecords) {
        Log(kLogError, "Flash table: part %s ignored, the table holds at most %u parts\n", name.c_str(),
            static_cast<unsigned>(kMaxRecords));
        return;
    }
    // Indexed before the push, so the index equals the record's position. A second part with the
    // same command and ID overwrites the first one's index, leaving that earlier record
    // unreachable by lookup.
    AddIndex(*record, static_cast<int32_t>(m_records.size()));
    m_records.push_back(*record);
}

void FlashTable::AddIndex(const FlashRecord& record, int32_t index) { m_index[CommandOf(record)][IdOf(record)] = index; }

Result FlashTable::GetRecord(int32_t index, FlashRecord& out) const {
    // Only the low 8 bits choose the slot, so 0x105 selects slot 5, which is then checked against
    // the table's size.
    size_t slot = static_cast<uint32_t>(index) & 0xFFu;
    if (slot >= m_records.size()) return kFail;
    out = m_records[slot];
    return kOk;
}

Result FlashTable::GetCommands(std::vector<FlashIdCommand>& out) const {
    out.clear();
    // With no parts loaded, out stays empty.
    if (m_index.empty()) return kFlashTableEmpty;
    for (const auto& entry : m_index) out.push_back(entry.first);
    return kOk;
}

Result FlashTable::Lookup(const FlashIdCommand& command, const FlashId& id, int32_t& index) const {
    auto ids = m_index.find(command);
    // An unknown command gives kFlashReadFailed, and a known command with an unknown ID gives
    // kDataMismatch.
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

#pragma once
// The versioned flash-part table of the newer hub path: every part of the first "./KvFlash_v*.fl"
// of the working directory, indexed by how the part is identified (the ID request it answers and
// the ID it replies with).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "core/Singleton.h"
#include "engine/FlashRecord.h"

namespace platform {
class IIniReader;
}

namespace kvi {

// The identification request of a part: {ID opcode (byte 0), reply length (byte 1), dummy count
// (byte 7)}, ordered in that order.
using FlashIdCommand = std::array<uint8_t, 3>;

class FlashTable : public Singleton<FlashTable> {
    friend class Singleton<FlashTable>;

public:
    static constexpr const char* kFilePattern = "./KvFlash_v*.fl";
    // Record indexes are 8 bits wide where they are looked up.
    static constexpr size_t kMaxRecords = 256;

    virtual ~FlashTable() = default;

    static FlashIdCommand CommandOf(const FlashRecord& record);
    static FlashId IdOf(const FlashRecord& record);

    // Reads the first file matching `pattern` (a wildcard path); none: the table is emptied.
    void Load(const std::string& pattern);
    // Appends every part the reader holds, in the reader's section and key order.
    void ParseRecords(const platform::IIniReader& reader);

    // kFail when (index & 0xFF) is not below the record count.
    Result GetRecord(int32_t index, FlashRecord& out) const;
    bool IsEmpty() const { return m_records.empty(); }
    size_t RecordCount() const { return m_records.size(); }
    // The distinct identification commands in ascending order; kFlashTableEmpty when there is none.
    Result GetCommands(std::vector<FlashIdCommand>& out) const;
    // The index of the part answering `command` with `id`: kFlashReadFailed (0xE0002008) when the
    // command is unknown, kDataMismatch (0xE000200A) when no part under it has the ID.
    Result Lookup(const FlashIdCommand& command, const FlashId& id, int32_t& index) const;
    // Lookup followed by GetRecord.
    Result FindRecord(const FlashIdCommand& command, const FlashId& id, FlashRecord& out) const;
    // Makes `index` the part found for the record's command and ID.
    void AddIndex(const FlashRecord& record, int32_t index);
    const std::string& FileName() const { return m_fileName; }

protected:
    FlashTable() = default;

private:
    void FirstUse() { Load(kFilePattern); }
    void Clear();
    void AddRecord(const std::string& name, const std::string& value);

    std::string m_fileName;
    std::vector<FlashRecord> m_records;
    std::map<FlashIdCommand, std::map<FlashId, int32_t>> m_index;
};

}  // namespace kvi

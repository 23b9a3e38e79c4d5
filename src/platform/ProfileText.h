#pragma once
// The lines of one profile (ini) file, with its sections and keys found by the rules written down
// in ProfileFile.h, and the edits that WritePrivateProfileString makes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One line of a section other than a comment: "key=value", or a line without '=' (kept whole as
// its key, with no value).
struct ProfileEntry {
    std::string key;    // trimmed, as written; may be empty ("=value")
    std::string value;  // trimmed, quotes kept
    size_t line = 0;
    bool hasEquals = true;

    bool IsKey() const { return hasEquals; }
    // The line as the section read gives it: "key=value", or the line without '=' as it stands.
    std::string SectionLine() const { return hasEquals ? key + "=" + value : key; }
};

struct ProfileSection {
    std::string name;  // trimmed, as written
    size_t header = 0;  // line of "[name]"
    size_t end = 0;     // one past the section's last line
    std::vector<ProfileEntry> entries;  // every line but comments, in file order
};

class ProfileText {
public:
    explicit ProfileText(std::string_view contents);

    // The first section of that name (case-insensitive); null when there is none.
    const ProfileSection* FindSection(std::string_view name) const;
    // The first key line of that key (case-insensitive); null when there is none.
    static const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key);
    // Each name once, as first written, in file order; an empty key name is not listed.
    std::vector<std::string> SectionNames() const;
    static std::vector<std::string> KeyNames(const ProfileSection& section);

    // Replaces the value of the key's first line, or adds "key=value" after the section's last
    // key line, or adds the section at the end of the file.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes the key's first line; nothing when there is none.
    void RemoveKey(std::string_view section, std::string_view key);
    // Removes the first section of that name, header and lines; nothing when there is none.
    void RemoveSection(std::string_view section);

    // The file's text: every line ended by "\r\n" (a leading UTF-8 byte-order mark is kept).
    std::string Text() const;

    // " \t" and the other blanks trimmed from both ends.
    static std::string_view Trim(std::string_view text);
    static bool SameName(std::string_view a, std::string_view b);

private:
    void Parse();

    bool m_bom = false;
    std::vector<std::string> m_lines;
    std::vector<ProfileSection> m_sections;  // every header, duplicates included
};

}  // namespace platform

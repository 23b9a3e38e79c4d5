/*
 * Holds a profile file as a list of lines and rebuilds its index of sections and entries (Parse)
 * after construction and after every edit. Because of this, the line numbers in ProfileSection and
 * ProfileEntry always refer to the current m_lines. Lookups compare names with std::toupper on
 * each character and take the first match. Each edit changes m_lines and then reparses. Text joins
 * the lines back with "\r\n", putting back the byte-order mark if the input began with one.
 */
#include "platform/ProfileText.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool ContainsName(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return ProfileText::SameName(n, name); });
}

// The section name of a header line "[name]" (up to the last ']'); false for any other line.
bool HeaderName(std::string_view line, std::string_view& name) {
    // Works on the trimmed line. "[a]b" names "a", "[]" names "", and "[a" is no header, so it
    // falls through as an entry line.
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.rfind(']');
    if (close == std::string_view::npos) return false;
    // close is at least 1 here, so the length is never negative.
    name = ProfileText::Trim(line.substr(1, close - 1));
    return true;
}

}  // namespace

ProfileText::ProfileText(std::string_view contents) {
    if (contents.substr(0, kBom.size()) == kBom) {
        m_bom = true;
        contents.remove_prefix(kBom.size());
    }
    // A line ends at "\r\n", "\n" or a "\r" alone.
    while (!contents.empty()) {
        const size_t cut = contents.find_first_of("\r\n");
        m_lines.emplace_back(contents.substr(0, cut));
        // A last line with no line end is kept; a final line end adds no empty line, so "a\n"
        // gives {"a"} and "a\n\n" gives {"a",""}.
        if (cut == std::string_view::npos) break;
        // Checks the bounds before looking past a '\r' at the very end.
        const bool crlf = contents[cut] == '\r' && cut + 1 < contents.size() && contents[cut + 1] == '\n';
        contents.remove_prefix(cut + (crlf ? 2 : 1));
    }
    Parse();
}

std::string_view ProfileText::Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kBlanks);
    // A line of blanks only trims to an empty view.
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool ProfileText::SameName(std::string_view a, std::string_view b) {
    // Comparing sizes first is what lets the three-iterator std::equal read b safely.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

void ProfileText::Parse() {
    m_sections.clear();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view line = Trim(m_lines[i]);
        std::string_view name;
        if (HeaderName(line, name)) {
            // The previous section ends at this header; the last section keeps m_lines.size() as
            // its end.
            if (!m_sections.empty()) m_sections.back().end = i;
            m_sections.push_back({std::string(name), i, m_lines.size(), {}});
            continue;
        }
        // Skips lines before the first header, blank lines and lines starting with ';'; any other
        // line counts as an entry.
        if (m_sections.empty() || line.empty() || line.front() == ';') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            // A line without '=' is kept whole with hasEquals false; FindEntry and KeyNames pass
            // over it, but it still counts as the section's last entry.
            m_sections.back().entries.push_back({std::string(line), std::string(), i, false});
            continue;
        }
        // Splits at the first '=', so "a = b=c" gives key "a" and value "b=c".
        m_sections.back().entries.push_back(
            {std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1))), i, true});
    }
}

const ProfileSection* ProfileText::FindSection(std::string_view name) const {
    for (const ProfileSection& s : m_sections)
        if (SameName(s.name, name)) return &s;
    return nullptr;
}

const ProfileEntry* ProfileText::FindEntry(const ProfileSection& section, std::string_view key) {
    for (const ProfileEntry& e : section.entries)
        if (e.IsKey() && SameName(e.key, key)) return &e;
    return nullptr;
}

std::vector<std::string> ProfileText::SectionNames() const {
    std::vector<std::string> names;
    for (const ProfileSection& s : m_sections)
        if (!ContainsName(names, s.name)) names.push_back(s.name);
    return names;
}

std::vector<std::string> ProfileText::KeyNames(const ProfileSection& section) {
    std::vector<std::string> names;
    for (const ProfileEntry& e : section.entries)
        if (e.IsKey() && !e.key.empty() && !ContainsName(names, e.key)) names.push_back(e.key);
    return names;
}

void ProfileText::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    // Key and value are written as given, without trimming.
    std::string line = std::string(key) + "=" + std::string(value);
    const ProfileSection* s = FindSection(section);
    if (s == nullptr) {
        // A new section goes after the last line of the file.
        m_lines.push_back(std::string(1, '[').append(section).append(1, ']'));
        m_lines.push_back(line);
    } else if (const ProfileEntry* e = FindEntry(*s, key)) {
        // Keeps the key's spelling from the file but drops its spacing: "Name = x" becomes
        // "Name=y".
        m_lines[e->line] = e->key + "=" + std::string(value);
    } else {
        // Inserts after the last non-comment line, or right after the header, so blank lines and
        // comments that follow stay below the new key.
        size_t at = s->entries.empty() ? s->header + 1 : s->entries.back().line + 1;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
    Parse();
}

void ProfileText::RemoveKey(std::string_view section, std::string_view key) {
    const ProfileSection* s = FindSection(section);
    const ProfileEntry* e = s ? FindEntry(*s, key) : nullptr;
    if (e == nullptr) return;
    // e->line is read before Parse replaces the sections that `e` points into.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(e->line));
    Parse();
}

void ProfileText::RemoveSection(std::string_view section) {
    const ProfileSection* s = FindSection(section);
    if (s == nullptr) return;
    // Erases from the header up to `end`, comments and blanks included. A later section of the
    // same name stays.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(s->header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(s->end));
    Parse();
}

std::string ProfileText::Text() const {
    std::string text = m_bom ? std::string(kBom) : std::string();
    // The last line gets "\r\n" too, so a file read without a final line end gains one.
    for (const std::string& line : m_lines) text += line + "\r\n";
    return text;
}

}  // namespace platform

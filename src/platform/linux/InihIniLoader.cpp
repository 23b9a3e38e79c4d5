/*
 * Reads an INI file's text once and answers values through inih's INIReader over that text, while
 * a second pass with ini_parse_string collects section and key names in file order. A file that
 * cannot be read still yields a reader, one without an INIReader that answers every value with its
 * default and ParseError -1.
 */
#include "platform/linux/InihIniLoader.h"

#include <INIReader.h>
#include <ini.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/FileText.h"
#include "platform/IniInteger.h"
#include "platform/ProfileText.h"

namespace platform {
namespace {

// Name equality here is ProfileText::SameName, the same test used for sections.
bool HasName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return ProfileText::SameName(n, name); });
}

// Section and key names in file order, each once, as inih reports them.
class NameList {
public:
    // The parse result is ignored here; ParseError is answered by the INIReader over the same
    // text.
    explicit NameList(const std::string& text) { ini_parse_string(text.c_str(), &NameList::Add, this); }

    std::vector<std::string> Sections() const {
        std::vector<std::string> names;
        for (const auto& s : m_sections) names.push_back(s.first);
        return names;
    }

    std::vector<std::string> Keys(const std::string& section) const {
        for (const auto& s : m_sections)
            if (ProfileText::SameName(s.first, section)) return s.second;
        return {};
    }

private:
    // Returns 1 so inih goes on with the next line; only entries with both a section and a key
    // name are recorded, and the value is not kept.
    static int Add(void* user, const char* section, const char* name, const char* value) {
        (void)value;
        if (section != nullptr && name != nullptr) static_cast<NameList*>(user)->Add(section, name);
        return 1;
    }

    // A linear search keeps sections and keys in order of first appearance with their first
    // spelling; a repeated section merges its keys into the earlier entry.
    void Add(const std::string& section, const std::string& name) {
        auto s = std::find_if(m_sections.begin(), m_sections.end(),
                              [&](const auto& entry) { return ProfileText::SameName(entry.first, section); });
        if (s == m_sections.end()) s = m_sections.insert(m_sections.end(), {section, {}});
        if (!HasName(s->second, name)) s->second.push_back(name);
    }

    std::vector<std::pair<std::string, std::vector<std::string>>> m_sections;
};

class InihIniReader : public IIniReader {
public:
    // A reader of a file that could not be read.
    InihIniReader() : m_names(std::string()) {}
    // The INIReader parses the same buffer that NameList lists, so values and names come from one
    // text.
    explicit InihIniReader(const std::string& text) : m_reader(std::in_place, text.data(), text.size()), m_names(text) {}

    int ParseError() const override { return m_reader ? m_reader->ParseError() : -1; }

    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const override {
        return m_reader ? m_reader->Get(section, key, def) : def;
    }

    int32_t GetInteger(const std::string& section, const std::string& key, int32_t def) const override {
        // A missing key reaches IniInteger as an empty string, which then decides between its text
        // and def.
        return m_reader ? IniInteger(m_reader->Get(section, key, std::string()), def) : def;
    }

    std::vector<std::string> Sections() const override { return m_names.Sections(); }
    std::vector<std::string> Keys(const std::string& section) const override { return m_names.Keys(section); }

private:
    std::optional<INIReader> m_reader;
    NameList m_names;
};

}  // namespace

std::unique_ptr<IIniReader> InihIniLoader::Load(const std::string& path) {
    std::string text;
    // An unreadable file gives an empty reader, never a null pointer.
    if (!ReadFileText(path, text)) return std::make_unique<InihIniReader>();
    return std::make_unique<InihIniReader>(text);
}

}  // namespace platform

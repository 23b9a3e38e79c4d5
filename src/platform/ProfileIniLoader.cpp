/*
 * Adapts the profile string-reading call to the IIniReader interface. ProfileIniLoader::Load only
 * checks that the file opens for reading and returns a ProfileIniReader holding the path. Every
 * later query goes back to Profile().GetString through ReadWhole, which retries with doubled
 * buffers until the text fits. Section and key listings come back as zero-separated names, which
 * SplitList cuts apart and Distinct reduces to one spelling per case-insensitive name.
 */
#include "platform/ProfileIniLoader.h"

#include <algorithm>
#include <functional>

#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/IniInteger.h"
#include "platform/Profile.h"
#include "platform/ProfileText.h"

namespace platform {
namespace {

constexpr uint32_t kFirstBuffer = 1024;
constexpr uint32_t kLargestBuffer = 1024 * 1024;

// Calls `read` with growing buffers until its result shows that the text was not cut: a cut
// value returns size-1, a cut list size-2. Returns the buffer with `length` characters.
std::string ReadWhole(const std::function<uint32_t(char*, uint32_t)>& read, uint32_t shortBy) {
    // Sizes run 1024, 2048, … up to 1048576 (eleven tries). At the largest size the text is
    // returned even if it was cut. Example: a 1500-character value returns 1023 (size-1) at 1024,
    // then 1500 at 2048, which is returned.
    for (uint32_t size = kFirstBuffer;; size *= 2) {
        std::string buffer(size, '\0');
        uint32_t length = read(buffer.data(), size);
        if (length != size - shortBy || size >= kLargestBuffer) return buffer.substr(0, std::min(length, size));
    }
}

// Empty pieces are skipped, so the zeros that end the list add no names. A last piece with no zero
// after it is still taken.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Keeps the first spelling of each name and drops later case-insensitive repeats, in order.
std::vector<std::string> Distinct(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return ProfileText::SameName(o, n); }))
            out.push_back(n);
    return out;
}

class ProfileIniReader : public IIniReader {
public:
    ProfileIniReader(std::string path, bool readable) : m_path(std::move(path)), m_readable(readable) {}

    // -1 only when the file could not be opened in Load.
    int ParseError() const override { return m_readable ? 0 : -1; }

    std::string GetString(const std::string& section, const std::string& key, const std::string& def) const override {
        // The key must be listed first, so an absent key gives `def`; each call lists the
        // section's keys again.
        if (!HasKey(section, key)) return def;
        return ReadWhole(
            [&](char* out, uint32_t size) {
                return Profile().GetString(section.c_str(), key.c_str(), "", out, size, m_path.c_str());
            },
            1);
    }

    int32_t GetInteger(const std::string& section, const std::string& key, int32_t def) const override {
        // An absent key reaches IniInteger as an empty string together with `def`.
        return IniInteger(GetString(section, key, std::string()), def);
    }

    std::vector<std::string> Sections() const override {
        std::vector<std::string> names = List(nullptr);
        // A header with no keys under it is not reported as a section.
        names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& s) { return Keys(s).empty(); }),
                    names.end());
        return names;
    }

    std::vector<std::string> Keys(const std::string& section) const override { return List(section.c_str()); }

private:
    // The section names (null section) or the keys of `section`.
    std::vector<std::string> List(const char* section) const {
        // An unopenable file gives empty lists, so Sections and Keys are empty and every GetString
        // returns its default.
        if (!m_readable) return {};
        // A null key asks for a list: of sections when `section` is null, else of that section's
        // keys; a cut list returns size-2.
        return Distinct(SplitList(ReadWhole(
            [&](char* out, uint32_t size) { return Profile().GetString(section, nullptr, "", out, size, m_path.c_str()); },
            2)));
    }

    bool HasKey(const std::string& section, const std::string& key) const {
        std::vector<std::string> keys = Keys(section);
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return ProfileText::SameName(k, key); });
    }

    std::string m_path;
    bool m_readable;
};

}  // namespace

std::unique_ptr<IIniReader> ProfileIniLoader::Load(const std::string& path) {
    // Readability is decided once here; ParseError keeps that answer for the reader's whole life.
    bool readable = Files().Open(path, OpenMode::Read) != nullptr;
    return std::make_unique<ProfileIniReader>(path, readable);
}

}  // namespace platform

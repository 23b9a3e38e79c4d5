/*
 * Wraps the platform profile functions around one stored path, and finds the settings and
 * flash-table files in the program's own folder. ReadSection sizes its buffer from the file's
 * length, fetches the section as zero-separated strings and splits them into lines.
 */
#include "core/IniFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/FileText.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/Profile.h"

namespace {

// `name` in the program's folder when it exists, otherwise the first match of `mask` there.
bool FindInProgramFolder(const char* name, const char* mask, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    // Emptied up front, so every later false return leaves an empty string.
    out[0] = '\0';
    std::string folder = ProgramFolder();
    std::string path = folder + name;
    if (!platform::Files().Exists(path)) {
        std::vector<std::string> found = platform::Files().Find(folder + mask);
        if (found.empty()) return false;
        path = folder + found.front();
    }
    // The copy needs room for the terminating zero: a 10-character path needs a size of at least
    // 11.
    if (path.size() >= size) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// The buffer ReadSection fetches the section into: the file's size, within the readable limit.
uint32_t SectionBufferSize(const std::string& path) {
    std::unique_ptr<platform::IFile> file = platform::Files().Open(path, platform::OpenMode::Read);
    uint64_t size = 0;
    if (!file || !file->Size(size)) return 0;
    // The section's text comes from the file, so the file's size, capped at the readable limit, is
    // taken as the buffer length; an empty or unsizable file gives 0.
    return static_cast<uint32_t>(std::min<uint64_t>(size, platform::kMaxTextFileSize));
}

}  // namespace

uint32_t IniFile::GetString(const char* key, const char* section, char (&out)[kIniValueSize]) const {
    return platform::Profile().GetString(section, key, "", out, kIniValueSize, m_path.c_str());
}

uint32_t IniFile::GetInt(const char* key, const char* section, int32_t def) const {
    return platform::Profile().GetInt(section, key, def, m_path.c_str());
}

int IniFile::ReadSection(const char* section, std::vector<std::string>& lines) const {
    lines.clear();
    if (!platform::Files().Exists(m_path)) return 0;
    uint32_t size = SectionBufferSize(m_path);
    if (size == 0) return 0;
    std::string buffer(size, '\0');
    uint32_t length = platform::Profile().GetSection(section, buffer.data(), size, m_path.c_str());
    // The reported length is clamped to the buffer, so a larger count can never grow the string
    // past what was fetched.
    buffer.resize(std::min(length, size));
    size_t start = 0;
    while (start < buffer.size()) {
        // A last string with no zero ends at the buffer's end, and empty strings between two zeros
        // are skipped.
        size_t end = std::min(buffer.find('\0', start), buffer.size());
        if (end > start) lines.push_back(buffer.substr(start, std::min<size_t>(end - start, kIniValueSize - 1)));
        start = end + 1;
    }
    return static_cast<int>(lines.size());
}

bool IniFile::WriteString(const char* value, const char* key, const char* section) const {
    return platform::Profile().WriteString(section, key, value, m_path.c_str());
}

bool IniFile::SectionExists(const char* section) const {
    char keys[8] = {};
    if (section == nullptr) return false;
    // A null key lists the section's key names, and eight bytes are enough to tell whether any
    // came back.
    return platform::Profile().GetString(section, nullptr, "", keys, sizeof keys, m_path.c_str()) != 0;
}

std::string ProgramFolder() {
    std::string program = platform::Files().ProgramPath();
    size_t cut = program.rfind('\\');
    // Keeps the trailing backslash, so a file name can be appended directly.
    return cut == std::string::npos ? std::string() : program.substr(0, cut + 1);
}

bool IniFile::FindSettingsFile(char* out, size_t size) { return FindInProgramFolder("KVHub.ini", "*.ini", out, size); }

bool FindFlashTableFile(char (&out)[kFlashTablePathSize]) {
    return FindInProgramFolder("KVFlash.fl", "*.fl", out, kFlashTablePathSize);
}

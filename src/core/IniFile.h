#pragma once
// Access to one settings (ini) file through the profile functions, and the search for the
// settings files in the program's own folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Values and section lines are read into buffers of this size (259 characters and a zero).
constexpr uint32_t kIniValueSize = 260;
constexpr size_t kFlashTablePathSize = 1024;

// The running program's folder, up to and including its last backslash (empty without one).
std::string ProgramFolder();

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path) : m_path(std::move(path)) {}

    void SetPath(const std::string& path) { m_path = path; }
    const std::string& Path() const { return m_path; }

    // The value of `key` in `section` (empty when missing), cut to 259 characters; returns the
    // number of characters copied.
    uint32_t GetString(const char* key, const char* section, char (&out)[kIniValueSize]) const;
    // The profile functions' integer reading of the value; `def` when the key is missing.
    uint32_t GetInt(const char* key, const char* section, int32_t def) const;
    // The section's "key=value" lines, in file order; returns their number (0 when the file is
    // missing). A line longer than 259 characters is cut to its first 259.
    int ReadSection(const char* section, std::vector<std::string>& lines) const;
    bool WriteString(const char* value, const char* key, const char* section) const;
    // True when the section lists at least one key.
    bool SectionExists(const char* section) const;

    // The full path of the settings file: "KVHub.ini" in the program's folder when it exists,
    // otherwise the first "*.ini" there. False (and `out` empty) when there is neither, or when
    // the path does not fit into `size` bytes.
    static bool FindSettingsFile(char* out, size_t size);

private:
    std::string m_path;
};

// The same search for the flash-part table: "KVFlash.fl", otherwise the first "*.fl".
bool FindFlashTableFile(char (&out)[kFlashTablePathSize]);

#pragma once
// The INI parser dependency behind a small reader interface: load a file, then read strings and
// integers by section and key, and list a section's keys.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class IIniReader {
public:
    virtual ~IIniReader() = default;
    // 0 when the whole file parsed; the first bad line's number; -1 when the file could not be opened.
    virtual int ParseError() const = 0;
    // The value; `def` only when the key is missing (a key with an empty value gives "").
    // Section and key names compare case-insensitively.
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& def) const = 0;
    // strtol with base 0 over a 32-bit long (as on Windows); `def` when missing or not a number.
    virtual int32_t GetInteger(const std::string& section, const std::string& key, int32_t def) const = 0;
    // The names of the sections that hold at least one key, in file order, each once (the first
    // spelling).
    virtual std::vector<std::string> Sections() const = 0;
    // The keys of the section, in file order, each once (the first spelling).
    virtual std::vector<std::string> Keys(const std::string& section) const = 0;
};

class IIniLoader {
public:
    virtual ~IIniLoader() = default;
    // Never null: a file that cannot be read gives a reader with ParseError() -1 and no values.
    virtual std::unique_ptr<IIniReader> Load(const std::string& path) = 0;
};

}  // namespace platform

#pragma once
// Files and folders with Windows rules. Paths are Windows-style texts (backslash separators,
// relative paths from the current directory); each implementation maps them to its own system.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class OpenMode {
    Read,           // existing file, read only
    ReadWriteAlways,  // open or create, keep the contents (OPEN_ALWAYS)
    CreateAlways,   // create or truncate, read and write
};

enum class SeekFrom { Begin, Current, End };

class IFile {
public:
    virtual ~IFile() = default;
    virtual bool Size(uint64_t& size) = 0;
    virtual bool Seek(int64_t offset, SeekFrom from) = 0;
    // Reads up to `size` bytes; `done` receives the count. False on an error.
    virtual bool Read(void* data, size_t size, size_t& done) = 0;
    virtual bool Write(const void* data, size_t size, size_t& done) = 0;
};

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) = 0;
    // Creates one folder level; false when it could not be created (also when it exists).
    virtual bool CreateFolder(const std::string& path) = 0;
    virtual bool Delete(const std::string& path) = 0;
    virtual bool Exists(const std::string& path) = 0;
    virtual bool IsFolder(const std::string& path) = 0;
    // Bare names of the entries matching a wildcard path ("folder\*.txt"), in directory order,
    // matched case-insensitively with '*' and '?' as on Windows.
    virtual std::vector<std::string> Find(const std::string& pattern) = 0;
    // Full path of the running program's file, with backslash separators.
    virtual std::string ProgramPath() = 0;
    virtual std::string CurrentDirectory() = 0;
};

}  // namespace platform

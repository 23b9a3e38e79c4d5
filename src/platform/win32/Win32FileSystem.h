#pragma once
#include "platform/Files.h"

namespace platform {

// The files of Windows, through the ANSI functions (paths are texts of the ANSI code page).
class Win32FileSystem : public IFileSystem {
public:
    std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
    bool CreateFolder(const std::string& path) override;
    bool Delete(const std::string& path) override;
    bool Exists(const std::string& path) override;
    bool IsFolder(const std::string& path) override;
    std::vector<std::string> Find(const std::string& pattern) override;
    std::string ProgramPath() override;
    std::string CurrentDirectory() override;
};

}  // namespace platform

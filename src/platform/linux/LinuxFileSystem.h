/*
 * Declares the IFileSystem over real Linux files. Its two static helpers swap path separators, and
 * the process launcher uses ToNative on its paths as well.
 */
#pragma once
#include "platform/Files.h"

namespace platform {

// Real files of the Linux machine. Backslashes of Windows-style paths become slashes.
class LinuxFileSystem : public IFileSystem {
public:
    std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override;
    bool CreateFolder(const std::string& path) override;
    bool Delete(const std::string& path) override;
    bool Exists(const std::string& path) override;
    bool IsFolder(const std::string& path) override;
    std::vector<std::string> Find(const std::string& pattern) override;
    std::string ProgramPath() override;
    std::string CurrentDirectory() override;

    // Every path goes through ToNative before a system call and through FromNative on its way
    // back.
    static std::string ToNative(const std::string& path);
    static std::string FromNative(const std::string& path);
};

}  // namespace platform

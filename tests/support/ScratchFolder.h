#pragma once
// A fresh temporary folder for one test, and a file system that puts the working directory and
// the program's folder inside it, so that tests of "./name" patterns and of the program's
// folder never touch the real ones and never depend on each other.
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/ProfileFile.h"
#ifdef _WIN32
#include "platform/win32/Win32FileSystem.h"
#else
#include "platform/linux/LinuxFileSystem.h"
#endif

namespace testing_support {

#ifdef _WIN32
using NativeFileSystem = platform::Win32FileSystem;
inline std::string MakeTemporaryFolder(const std::string& prefix) {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = base / (prefix + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) return folder.string();
    }
    return {};
}
inline std::string WindowsPath(const std::string& native) { return native; }
#else
using NativeFileSystem = platform::LinuxFileSystem;
inline std::string MakeTemporaryFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made ? made : "";
}
inline std::string WindowsPath(const std::string& native) { return platform::LinuxFileSystem::FromNative(native); }
#endif

class ScratchFolder {
public:
    ScratchFolder() : m_native(MakeTemporaryFolder("dock_test_")) {}
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_native.empty()) std::filesystem::remove_all(m_native, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder as a Windows-style path ending with a backslash.
    std::string Path() const { return WindowsPath(m_native) + "\\"; }
    std::string Path(const std::string& name) const { return Path() + name; }

    // Removes a file or a folder with all it holds.
    void Remove(const std::string& name) const {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_native) / name, ignored);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((std::filesystem::path(m_native) / name).parent_path());
        std::ofstream(std::filesystem::path(m_native) / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(std::filesystem::path(m_native) / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_native;
};

// The machine's files, with relative paths taken from `workDir` and the program's file set by
// the test; with `drivesRoot`, a path on a drive ("C:\X") is the folder of that drive's letter
// (in lower case) below it ("<drivesRoot>\c\X").
class RebasedFileSystem : public platform::IFileSystem {
public:
    RebasedFileSystem(std::string workDir, std::string programPath, std::string drivesRoot = "")
        : m_workDir(std::move(workDir)), m_programPath(std::move(programPath)), m_drivesRoot(std::move(drivesRoot)) {}

    std::unique_ptr<platform::IFile> Open(const std::string& path, platform::OpenMode mode) override {
        return m_real.Open(Rebase(path), mode);
    }
    bool CreateFolder(const std::string& path) override { return m_real.CreateFolder(Rebase(path)); }
    bool Delete(const std::string& path) override { return m_real.Delete(Rebase(path)); }
    bool Exists(const std::string& path) override { return m_real.Exists(Rebase(path)); }
    bool IsFolder(const std::string& path) override { return m_real.IsFolder(Rebase(path)); }
    std::vector<std::string> Find(const std::string& pattern) override { return m_real.Find(Rebase(pattern)); }
    std::string ProgramPath() override { return m_programPath; }
    std::string CurrentDirectory() override { return m_workDir; }

private:
    std::string Rebase(const std::string& path) const {
        const bool onDrive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
        if (!m_drivesRoot.empty() && onDrive && !InOwnFolder(path)) {
            const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
            return m_drivesRoot + "\\" + drive + path.substr(2);
        }
        bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':'));
        return absolute ? path : m_workDir + "\\" + path;
    }

    // A path inside the working directory, the program's folder or the drives' folder is a real
    // path already: on Windows the scratch folder itself lies on drive C:.
    bool InOwnFolder(const std::string& path) const {
        const std::string programFolder = m_programPath.substr(0, m_programPath.rfind('\\') + 1);
        for (const std::string* folder : {&m_workDir, &programFolder, &m_drivesRoot}) {
            if (Inside(path, *folder)) return true;
        }
        return false;
    }
    // Compared as Windows does, without case.
    static bool Inside(const std::string& path, const std::string& folder) {
        if (folder.empty() || path.size() < folder.size()) return false;
        for (size_t i = 0; i < folder.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(folder[i])))
                return false;
        }
        return folder.back() == '\\' || path.size() == folder.size() || path[folder.size()] == '\\';
    }

    NativeFileSystem m_real;
    std::string m_workDir;
    std::string m_programPath;
    std::string m_drivesRoot;
};

// A host whose files are `files`, with profile functions that read and write those files (the
// Windows build's own would reach the real working directory); the rest is the system's.
inline platform::Host FilesHost(platform::IFileSystem& files) {
    static platform::ProfileFile profile;
    platform::Host host;
    host.files = &files;
    host.profile = &profile;
    return host;
}

}  // namespace testing_support

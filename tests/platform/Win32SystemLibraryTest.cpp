// Libraries of the system folder. A library planted in the working folder, under a system
// library's name or a name of its own, is never loaded from there, while the system's own library
// is; once the search is restricted, no plain load looks there either. The planted library (built
// by the tests) writes "<its file>.loaded" beside itself when a process maps it.
#include "platform/win32/SystemLibrary.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "support/ScratchFolder.h"

namespace {

using platform::win32::SystemLibrary;

std::filesystem::path MarkerLibrary() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path() / DOCK_MARKER_LIBRARY;
}

// The process's working folder for one scope.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

using HidGuidFn = void(WINAPI*)(GUID*);

TEST(Win32SystemLibrary, ALibraryInTheWorkingFolderIsNeverLoadedFromThere) {
    testing_support::ScratchFolder scratch;
    const std::filesystem::path folder = scratch.Path();
    for (const char* name : {"hid.dll", "planted.dll", "restricted.dll"}) {
        ASSERT_TRUE(std::filesystem::copy_file(MarkerLibrary(), folder / name)) << name;
    }
    const auto loaded = [&](const char* name) { return std::filesystem::exists(folder / (std::string(name) + ".loaded")); };
    WorkingFolder working(folder);

    // A plain load finds the planted library there: the folder would be searched.
    HMODULE plain = LoadLibraryW(L"planted.dll");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(loaded("planted.dll"));
    FreeLibrary(plain);
    std::filesystem::remove(folder / "planted.dll.loaded");

    const SystemLibrary hid(L"hid.dll");
    ASSERT_TRUE(hid.Loaded());
    EXPECT_EQ(hid.LoadError(), 0u);
    HidGuidFn guid = nullptr;
    EXPECT_TRUE(hid.Bind("HidD_GetHidGuid", guid));
    EXPECT_NE(guid, nullptr);
    EXPECT_FALSE(hid.Bind("NoSuchFunction", guid));
    EXPECT_EQ(guid, nullptr);

    const SystemLibrary planted(L"planted.dll");
    EXPECT_FALSE(planted.Loaded()) << "not in the system folder";
    EXPECT_NE(planted.LoadError(), 0u);
    EXPECT_FALSE(planted.Bind("DllMain", guid));

    // What a program does first: later plain loads search the system folder only.
    platform::win32::RestrictLibrarySearch();
    HMODULE restricted = LoadLibraryW(L"restricted.dll");
    EXPECT_EQ(restricted, nullptr);
    if (restricted != nullptr) FreeLibrary(restricted);

    for (const char* name : {"hid.dll", "planted.dll", "restricted.dll"}) EXPECT_FALSE(loaded(name)) << name;
}

}  // namespace

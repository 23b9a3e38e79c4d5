/*
 * Reads facts about the running Windows system and can restart it. Most calls look up a kernel32
 * or ntdll function by name at the moment of use, so they return false where that function does
 * not exist; file version data comes from version.dll, bound once into a static record. Restarting
 * enables the shutdown privilege around the request and disables it afterwards. Turning off
 * file-system redirection returns a token that RevertFsRedirection needs back.
 */
#include "platform/win32/Win32OsInfo.h"

#include <windows.h>

#include <vector>

#include "platform/win32/SystemLibrary.h"

namespace platform {
namespace {

// A function of a system library by name; null when the library or the function is missing.
template <typename Function>
Function Lookup(const char* library, const char* name) {
    // GetModuleHandleA finds only a library already loaded in the process; it never loads one.
    HMODULE module = GetModuleHandleA(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using GetVersionExFn = BOOL(WINAPI*)(OSVERSIONINFOA*);
using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
using RedirectionFn = BOOL(WINAPI*)(PVOID*);
using RevertFn = BOOL(WINAPI*)(PVOID);

// The version-information functions of the system folder's version library, looked up once.
struct VersionLibrary {
    decltype(&GetFileVersionInfoSizeA) infoSize = nullptr;
    decltype(&GetFileVersionInfoA) info = nullptr;
    decltype(&VerQueryValueA) queryValue = nullptr;
    bool loaded = false;
};

const VersionLibrary& Versions() {
    static const VersionLibrary library = [] {
        VersionLibrary l;
        const win32::SystemLibrary module(L"version.dll");
        l.loaded = module.Bind("GetFileVersionInfoSizeA", l.infoSize) &&
                   module.Bind("GetFileVersionInfoA", l.info) && module.Bind("VerQueryValueA", l.queryValue);
        return l;
    }();
    return library;
}

template <typename Record>
OsVersion FromRecord(const Record& r) {
    return OsVersion{r.dwPlatformId, r.dwMajorVersion, r.dwMinorVersion, r.dwBuildNumber};
}

// Enables or disables the shutdown privilege of the process's token.
bool SetShutdownPrivilege(bool enable) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // AdjustTokenPrivileges succeeds even when it could not grant the privilege and reports that
    // only through the thread's error, hence the last check.
    bool ok = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

}  // namespace

bool Win32OsInfo::Version(OsVersion& out) {
    auto query = Lookup<RtlGetVersionFn>("ntdll.dll", "RtlGetVersion");
    if (query == nullptr) return false;
    OSVERSIONINFOEXW record{};
    record.dwOSVersionInfoSize = sizeof record;
    // RtlGetVersion returns a status that is zero on success; unlike GetVersionEx its answer is
    // not altered by compatibility settings.
    if (query(&record) != 0) return false;
    out = FromRecord(record);
    return true;
}

bool Win32OsInfo::LegacyVersion(OsVersion& out) {
    auto query = Lookup<GetVersionExFn>("kernel32.dll", "GetVersionExA");
    OSVERSIONINFOA record{};
    record.dwOSVersionInfoSize = sizeof record;
    if (query == nullptr || !query(&record)) return false;
    out = FromRecord(record);
    return true;
}

bool Win32OsInfo::HasIsWow64Process() { return Lookup<IsWow64ProcessFn>("kernel32.dll", "IsWow64Process") != nullptr; }

bool Win32OsInfo::IsWow64Process(bool& wow64) {
    auto query = Lookup<IsWow64ProcessFn>("kernel32.dll", "IsWow64Process");
    BOOL answer = FALSE;
    if (query == nullptr || !query(GetCurrentProcess(), &answer)) return false;
    wow64 = answer != FALSE;
    return true;
}

bool Win32OsInfo::HasIsWow64Process2() {
    return Lookup<IsWow64Process2Fn>("kernel32.dll", "IsWow64Process2") != nullptr;
}

bool Win32OsInfo::NativeMachine(uint16_t& machine) {
    auto query = Lookup<IsWow64Process2Fn>("kernel32.dll", "IsWow64Process2");
    USHORT process = 0;
    USHORT native = 0;
    // Only the native machine is kept; the process's own machine is discarded.
    if (query == nullptr || !query(GetCurrentProcess(), &process, &native)) return false;
    machine = native;
    return true;
}

bool Win32OsInfo::FileProductVersion(const std::string& path, ProductVersion& out) {
    const VersionLibrary& l = Versions();
    if (!l.loaded) return false;
    DWORD ignored = 0;
    const DWORD size = l.infoSize(path.c_str(), &ignored);
    // A zero size means the file has no version resource or could not be read.
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!l.info(path.c_str(), 0, size, block.data())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // "\\" names the root block, which holds the fixed file information.
    if (!l.queryValue(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof *info) {
        return false;
    }
    // Each DWORD holds two parts, high word first: 0x000A0000 and 0x4A610000 read as 10, 0, 19041,
    // 0.
    out = {HIWORD(info->dwProductVersionMS), LOWORD(info->dwProductVersionMS), HIWORD(info->dwProductVersionLS),
           LOWORD(info->dwProductVersionLS)};
    return true;
}

bool Win32OsInfo::SystemDirectory(std::string& out) {
    char path[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryA(path, sizeof path);
    // A result at or past the buffer size is the size needed rather than a path, and counts as
    // failure.
    if (n == 0 || n >= sizeof path) return false;
    out.assign(path, n);
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return true;
}

bool Win32OsInfo::RestartSystem(const std::string& message) {
    if (!SetShutdownPrivilege(true)) return false;
    const bool started =
        InitiateSystemShutdownA(nullptr, const_cast<char*>(message.c_str()), 10, FALSE, TRUE) != 0;
    // The privilege is dropped again whether or not the request started.
    SetShutdownPrivilege(false);
    return started;
}

uint16_t Win32OsInfo::SystemDefaultUiLanguage() { return GetSystemDefaultUILanguage(); }

bool Win32OsInfo::DisableFsRedirection(uint64_t& token) {
    auto disable = Lookup<RedirectionFn>("kernel32.dll", "Wow64DisableWow64FsRedirection");
    PVOID previous = nullptr;
    if (disable == nullptr || !disable(&previous)) return false;
    // The previous state travels in a 64-bit token and goes back unchanged to RevertFsRedirection;
    // redirection is per thread, so the revert belongs on the same thread.
    token = reinterpret_cast<uintptr_t>(previous);
    return true;
}

void Win32OsInfo::RevertFsRedirection(uint64_t token) {
    auto revert = Lookup<RevertFn>("kernel32.dll", "Wow64RevertWow64FsRedirection");
    // Does nothing when the function cannot be found.
    if (revert != nullptr) revert(reinterpret_cast<PVOID>(static_cast<uintptr_t>(token)));
}

}  // namespace platform

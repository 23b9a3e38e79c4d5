/*
 * Answers the OS-information queries straight from the public `settings`. The state that changes
 * during a run is kept under m_lock: the file product versions, the restarts, and the redirection
 * depth and switch count.
 */
#include "sim/host/VirtualOs.h"

#include <cctype>

namespace sim {

std::string VirtualOs::Key(const std::string& path) {
    std::string key = path;
    // Example: "C:/Windows/A.dll" and "c:\WINDOWS\a.dll" both fold to the same entry.
    for (char& c : key) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void VirtualOs::SetFileProductVersion(const std::string& path, const platform::ProductVersion& version) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_files[Key(path)] = version;
}

void VirtualOs::RemoveFileProductVersion(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_files.erase(Key(path));
}

std::vector<std::string> VirtualOs::Restarts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_restarts;
}

bool VirtualOs::Version(platform::OsVersion& out) {
    // Each query fails as a missing or failing function would, and leaves `out` untouched.
    if (!settings.hasVersion) return false;
    out = settings.version;
    return true;
}

bool VirtualOs::LegacyVersion(platform::OsVersion& out) {
    if (!settings.legacyVersionWorks) return false;
    out = settings.legacyVersion;
    return true;
}

bool VirtualOs::HasIsWow64Process() { return settings.hasIsWow64Process; }

bool VirtualOs::IsWow64Process(bool& wow64) {
    // A missing function and a failing call both report failure. `wow64` is written only on
    // success.
    if (!settings.hasIsWow64Process || settings.isWow64ProcessFails) return false;
    wow64 = settings.wow64;
    return true;
}

bool VirtualOs::HasIsWow64Process2() { return settings.hasIsWow64Process2; }

bool VirtualOs::NativeMachine(uint16_t& machine) {
    if (!settings.hasIsWow64Process2 || settings.isWow64Process2Fails) return false;
    machine = settings.nativeMachine;
    return true;
}

bool VirtualOs::FileProductVersion(const std::string& path, platform::ProductVersion& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(Key(path));
    if (it == m_files.end()) return false;
    out = it->second;
    return true;
}

bool VirtualOs::SystemDirectory(std::string& out) {
    if (settings.systemDirectory.empty()) return false;
    out = settings.systemDirectory;
    return true;
}

bool VirtualOs::RestartSystem(const std::string& message) {
    // A refused restart is not recorded.
    if (!settings.restartAllowed) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_restarts.push_back(message);
    return true;
}

uint16_t VirtualOs::SystemDefaultUiLanguage() { return settings.systemUiLanguage; }

bool VirtualOs::DisableFsRedirection(uint64_t& token) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Without wow64 there is nothing to redirect, so the call fails and the depth stays 0.
    if (!settings.wow64) return false;
    // The token is the depth after this call. Example: two disables give tokens 1 and 2, a depth
    // of 2 and a switch count of 2.
    token = static_cast<uint64_t>(++m_redirectionOff);
    ++m_redirectionSwitches;
    return true;
}

void VirtualOs::RevertFsRedirection(uint64_t) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The token is not checked. Each revert lowers the depth by one, never below 0, while the
    // switch count keeps every disable.
    if (m_redirectionOff > 0) --m_redirectionOff;
}

int VirtualOs::RedirectionOffDepth() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_redirectionOff;
}

int VirtualOs::RedirectionSwitches() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_redirectionSwitches;
}

}  // namespace sim

/*
 * Keeps one open registry key together with a text path to it, opening keys through the platform
 * registry; every move first opens the new key and only on success closes the old one and rewrites
 * the path. ChangeKey sorts its argument into parent, root, absolute or relative and sends each to
 * Open, directly or through OpenPath, which splits a root name off a full path.
 */
#include "core/CRegistry.h"

#include <cctype>
#include <utility>

#include "platform/Host.h"

namespace {

constexpr uint32_t kNameCapacity = 255;
constexpr int32_t kUnknownRoot = 1;

struct RootEntry {
    const char* name;
    platform::RegKey key;
};
constexpr RootEntry kRoots[] = {
    {"HKEY_LOCAL_MACHINE", platform::kLocalMachine}, {"HKEY_CLASSES_ROOT", platform::kClassesRoot},
    {"HKEY_CURRENT_CONFIG", platform::kCurrentConfig}, {"HKEY_CURRENT_USER", platform::kCurrentUser},
    {"HKEY_USERS", platform::kUsers}, {"HKEY_PERFORMANCE_DATA", platform::kPerformanceData},
};

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string Trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

}  // namespace

CRegistry::CRegistry() {
    // On failure m_path stays empty, so ".." and "\" then fail for lack of a root name.
    if (Open(platform::kLocalMachine, "", platform::kKeyAllAccess) == 0) m_path = "HKEY_LOCAL_MACHINE\\";
}

CRegistry::~CRegistry() {
    if (m_key != platform::kNoKey) platform::Registry().CloseKey(m_key);
}

bool CRegistry::RootKeyOf(const std::string& name, platform::RegKey& key) {
    for (const RootEntry& root : kRoots) {
        // Exact, case-sensitive comparison: "hkey_users" is unknown.
        if (name == root.name) {
            key = root.key;
            return true;
        }
    }
    return false;
}

int32_t CRegistry::Open(platform::RegKey root, const std::string& subkey, uint32_t access) {
    platform::RegKey opened = platform::kNoKey;
    m_lastResult = platform::Registry().OpenKey(root, subkey, access, opened);
    if (m_lastResult == 0) {
        if (m_key != platform::kNoKey) platform::Registry().CloseKey(m_key);
        m_key = opened;
    }
    return m_lastResult;
}

int32_t CRegistry::OpenRootKey(const std::string& rootName, uint32_t access) {
    platform::RegKey root = platform::kNoKey;
    if (!RootKeyOf(rootName, root)) return kUnknownRoot;
    return Open(root, "", access);
}

// Opens "ROOT\level\level\" (trailing backslash optional) from its root.
bool CRegistry::OpenPath(const std::string& absolutePath, uint32_t access) {
    // Without a backslash, npos makes the whole text the root name and the subkey empty, opening
    // the root itself.
    const size_t cut = absolutePath.find('\\');
    platform::RegKey root = platform::kNoKey;
    if (!RootKeyOf(absolutePath.substr(0, cut), root)) {
        m_lastResult = kUnknownRoot;
        return false;
    }
    std::string rest = cut == std::string::npos ? std::string() : absolutePath.substr(cut + 1);
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    return Open(root, rest, access) == 0;
}

bool CRegistry::ChangeKey(const std::string& path, uint32_t access) {
    std::string p = Trimmed(path);
    // A last letter or digit gets the level's backslash: "SOFTWARE" becomes "SOFTWARE\"; ".." ends
    // in a dot and stays as it is.
    if (!p.empty() && std::isalnum(static_cast<unsigned char>(p.back()))) p += '\\';
    if (p.empty()) return false;
    if (p == "..\\" || p == "..") {
        // The parent: the current path without its last level.
        std::string current = m_path;
        if (!current.empty()) current.pop_back();
        const size_t last = current.rfind('\\');
        // Example: "HKEY_LOCAL_MACHINE\SOFTWARE\Classes\" loses its last backslash, then
        // everything from the previous one, leaving "HKEY_LOCAL_MACHINE\SOFTWARE"; from
        // "HKEY_LOCAL_MACHINE\" no backslash remains, so the parent is the root itself.
        std::string parent = last == std::string::npos ? current : current.substr(0, last);
        if (!OpenPath(parent, access)) return false;
        m_path = parent + "\\";
        return true;
    }
    if (p == "\\") {
        // The root's name is the path up to its first backslash.
        const std::string root = m_path.substr(0, m_path.find('\\'));
        if (OpenRootKey(root, access) != 0) return false;
        m_path = root + "\\";
        return true;
    }
    if (p.front() == '\\') {
        if (!OpenPath(p.substr(1), access)) return false;
        m_path = p.substr(1);
        return true;
    }
    // The key is opened without the level's closing backslash; a path that ends in any other
    // character is opened whole.
    std::string relative = p;
    if (relative.back() == '\\') relative.pop_back();
    if (Open(m_key, relative, access) != 0) return false;
    // p keeps the closing backslash added above, so the path stays in its one-backslash-per-level
    // form.
    m_path += p;
    return true;
}

bool CRegistry::GetFirstSubKeyName(std::string& name) {
    uint32_t count = 0;
    m_lastResult = platform::Registry().SubKeyCount(m_key, count);
    // No subkeys returns false with m_lastResult still 0, which tells it apart from a failed
    // count.
    if (m_lastResult != 0 || count == 0) return false;
    m_lastResult = platform::Registry().EnumSubKey(m_key, 0, kNameCapacity, name);
    return m_lastResult == 0;
}

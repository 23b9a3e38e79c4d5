/*
 * An in-memory registry whose lookups ignore case. m_keys maps each key's upper-cased full path,
 * starting with the root's name, to its children's names in their first spelling, and m_values
 * maps the same paths to their values. AddKey, RemoveKey, PutValue and ValueBytes set it up and
 * inspect it directly, with no handles or rights involved. The platform calls go through handles
 * from OpenKey, which resolves the path, checks write rights and records the path and access per
 * handle. One mutex guards all of it.
 */
#include "sim/host/VirtualRegistry.h"

#include <algorithm>
#include <cctype>

namespace sim {
namespace {

constexpr uint32_t kWriteRights = 0x000D0026u;  // set value, create subkey, create link, delete, DAC, owner
constexpr const char* kSoftware = "HKEY_LOCAL_MACHINE\\SOFTWARE";
constexpr const char* kWowNode = "WOW6432NODE";

// The predefined roots form one range of values. Any other value is either a handle from OpenKey
// or invalid.
bool IsRoot(platform::RegKey key) { return key >= platform::kClassesRoot && key <= platform::kCurrentConfig; }

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Keys and value names are stored upper-cased, so every lookup ignores case.
std::string VirtualRegistry::Fold(const std::string& path) { return Upper(path); }

// Splits on backslashes and drops empty pieces. Example: "A\\B\" gives A and B, and an empty path
// gives no levels.
std::vector<std::string> VirtualRegistry::Levels(const std::string& path) {
    std::vector<std::string> levels;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        if (end > start) levels.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

std::string VirtualRegistry::RootName(platform::RegKey root) {
    switch (root) {
        case platform::kClassesRoot: return "HKEY_CLASSES_ROOT";
        case platform::kCurrentUser: return "HKEY_CURRENT_USER";
        case platform::kLocalMachine: return "HKEY_LOCAL_MACHINE";
        case platform::kUsers: return "HKEY_USERS";
        case platform::kPerformanceData: return "HKEY_PERFORMANCE_DATA";
        case platform::kCurrentConfig: return "HKEY_CURRENT_CONFIG";
        // An unknown root yields an empty name, which the callers of PathOf treat as an invalid
        // handle.
        default: return {};
    }
}

void VirtualRegistry::AddPath(const std::string& fullPath) {
    std::string path;
    // Creates each ancestor in turn and lists each level under its parent only once, keeping the
    // first spelling. Adding "SOFTWARE\Foo" after "Software\foo" adds nothing.
    for (const std::string& level : Levels(fullPath)) {
        if (!path.empty()) {
            std::vector<std::string>& children = m_keys[Fold(path)];
            const bool known = std::any_of(children.begin(), children.end(),
                                           [&](const std::string& c) { return Fold(c) == Fold(level); });
            if (!known) {
                children.push_back(level);
                // Children stay sorted by folded name, which is the order EnumSubKey hands them
                // out in.
                std::sort(children.begin(), children.end(),
                          [](const std::string& a, const std::string& b) { return Fold(a) < Fold(b); });
            }
            path += "\\";
        }
        path += level;
        // Makes the key exist even while it has no children.
        m_keys[Fold(path)];
    }
}

void VirtualRegistry::AddKey(platform::RegKey root, const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    AddPath(RootName(root) + "\\" + path);
}

void VirtualRegistry::RemoveKey(platform::RegKey root, const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string full = Fold(RootName(root) + "\\" + path);
    // The trailing backslash stops a sibling such as "...\FooBar" from being removed along with
    // "...\Foo".
    auto below = [&](const std::string& path) { return path == full || path.rfind(full + "\\", 0) == 0; };
    for (auto it = m_keys.begin(); it != m_keys.end();) it = below(it->first) ? m_keys.erase(it) : std::next(it);
    for (auto it = m_values.begin(); it != m_values.end();) it = below(it->first) ? m_values.erase(it) : std::next(it);
    const size_t cut = full.rfind('\\');
    auto parent = m_keys.find(full.substr(0, cut));
    if (parent == m_keys.end()) return;
    std::vector<std::string>& children = parent->second;
    const std::string last = full.substr(cut + 1);
    // Children keep their original spelling, so each one is folded before it is compared with the
    // folded last level.
    children.erase(std::remove_if(children.begin(), children.end(), [&](const std::string& c) { return Fold(c) == last; }),
                   children.end());
}

bool VirtualRegistry::KeyExists(platform::RegKey root, const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keys.count(Fold(RootName(root) + "\\" + path)) != 0;
}

void VirtualRegistry::PutValue(platform::RegKey root, const std::string& path, const std::string& name,
                               uint32_t type, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string key = Fold(RootName(root) + "\\" + path);
    // Writing a value under a key that does not exist does nothing.
    if (m_keys.count(key) != 0) m_values[key][Fold(name)] = {type, bytes};
}

std::optional<std::vector<uint8_t>> VirtualRegistry::ValueBytes(platform::RegKey root, const std::string& path,
                                                               const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto values = m_values.find(Fold(RootName(root) + "\\" + path));
    if (values == m_values.end()) return std::nullopt;
    auto value = values->second.find(Fold(name));
    if (value == values->second.end()) return std::nullopt;
    return value->second.bytes;
}

void VirtualRegistry::SetRedirect32(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_redirect32 = on;
}

void VirtualRegistry::SetAdministrator(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_administrator = on;
}

size_t VirtualRegistry::OpenHandles() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handles.size();
}

// An empty result means an invalid handle to every caller.
std::string VirtualRegistry::PathOf(platform::RegKey key) const {
    if (IsRoot(key)) return RootName(key);
    auto it = m_handles.find(key);
    return it == m_handles.end() ? std::string() : it->second;
}

std::string VirtualRegistry::Resolve(const std::string& parentPath, const std::string& subkey) const {
    std::string path = parentPath;
    for (const std::string& level : Levels(subkey)) path += "\\" + level;
    const std::string software = Fold(kSoftware) + "\\";
    const std::string folded = Fold(path);
    // Example with redirection on: "HKEY_LOCAL_MACHINE\Software\Foo" becomes
    // "HKEY_LOCAL_MACHINE\Software\Wow6432Node\Foo". A path already in Wow6432Node, or SOFTWARE
    // itself, is left unchanged, so an already resolved handle path is not redirected twice.
    // Upper-casing keeps the length, so the insertion point found in the folded path also fits the
    // original.
    if (m_redirect32 && folded.rfind(software, 0) == 0 && folded.compare(software.size(), 11, kWowNode) != 0) {
        path.insert(software.size(), std::string("Wow6432Node\\"));
    }
    return path;
}

const std::vector<std::string>* VirtualRegistry::Children(const std::string& path) const {
    auto it = m_keys.find(Fold(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

int32_t VirtualRegistry::OpenKey(platform::RegKey parent, const std::string& subkey, uint32_t access,
                                 platform::RegKey& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    // `out` is cleared first, so every failure leaves no handle in it.
    out = platform::kNoKey;
    const std::string parentPath = PathOf(parent);
    if (parentPath.empty()) return platform::kRegInvalidHandle;
    const std::string path = Resolve(parentPath, subkey);
    // A root opened with an empty subkey always succeeds; any other key must already exist.
    if (!IsRoot(parent) || !subkey.empty()) {
        if (Children(path) == nullptr) return platform::kRegFileNotFound;
    }
    const bool machine = Fold(path).rfind("HKEY_LOCAL_MACHINE", 0) == 0;
    // Any write right below HKEY_LOCAL_MACHINE is denied to a non-administrator, even for an
    // existing key. Read access is not restricted.
    if (machine && !m_administrator && (access & kWriteRights) != 0) return platform::kRegAccessDenied;
    out = m_nextHandle++;
    m_handles[out] = path;
    // The access is kept so that SetTextValue and DeleteValue can check it later.
    m_access[out] = access;
    return 0;
}

int32_t VirtualRegistry::CloseKey(platform::RegKey key) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing a root always succeeds. Closing an unknown or already closed handle fails.
    if (IsRoot(key)) return 0;
    m_access.erase(key);
    return m_handles.erase(key) == 1 ? 0 : platform::kRegInvalidHandle;
}

int32_t VirtualRegistry::SubKeyCount(platform::RegKey key, uint32_t& count) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string path = PathOf(key);
    const std::vector<std::string>* children = path.empty() ? nullptr : Children(path);
    if (path.empty()) return platform::kRegInvalidHandle;
    // A handle to a key removed after it was opened still counts as valid and reports 0 subkeys.
    count = children ? static_cast<uint32_t>(children->size()) : 0;
    return 0;
}

int32_t VirtualRegistry::EnumSubKey(platform::RegKey key, uint32_t index, uint32_t capacity, std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string path = PathOf(key);
    if (path.empty()) return platform::kRegInvalidHandle;
    const std::vector<std::string>* children = Children(path);
    if (children == nullptr || index >= children->size()) return platform::kRegNoMoreItems;
    // capacity counts the terminating null, so a 5-letter name needs a capacity of 6.
    if ((*children)[index].size() + 1 > capacity) return platform::kRegMoreData;
    name = (*children)[index];
    return 0;
}

VirtualRegistry::Values* VirtualRegistry::WritableValues(platform::RegKey key, int32_t& result) {
    const std::string path = PathOf(key);
    result = path.empty() ? platform::kRegInvalidHandle : 0;
    if (path.empty()) return nullptr;
    // Roots are always writable. A handle needs kKeySetValue in the access it was opened with,
    // whatever the administrator setting.
    const bool canSet = IsRoot(key) || (m_access[key] & platform::kKeySetValue) != 0;
    if (!canSet) result = platform::kRegAccessDenied;
    return canSet ? &m_values[Fold(path)] : nullptr;
}

int32_t VirtualRegistry::SetTextValue(platform::RegKey key, const std::string& name, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t result = 0;
    Values* values = WritableValues(key, result);
    if (values == nullptr) return result;
    Value& value = (*values)[Fold(name)];
    value.type = platform::kRegSz;
    value.bytes.assign(text.begin(), text.end());
    // Stored as REG_SZ with its terminating zero, so "ab" takes 3 bytes.
    value.bytes.push_back(0);
    return 0;
}

int32_t VirtualRegistry::QueryValue(platform::RegKey key, const std::string& name, uint32_t capacity, uint32_t& type,
                                    std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> guard(m_lock);
    data.clear();
    const std::string path = PathOf(key);
    if (path.empty()) return platform::kRegInvalidHandle;
    auto values = m_values.find(Fold(path));
    if (values == m_values.end()) return platform::kRegFileNotFound;
    auto value = values->second.find(Fold(name));
    if (value == values->second.end()) return platform::kRegFileNotFound;
    // The type is reported even when the data does not fit; the data then stays empty. Example:
    // "ab" stored as 3 bytes, queried with a capacity of 2, gives kRegMoreData.
    type = value->second.type;
    if (value->second.bytes.size() > capacity) return platform::kRegMoreData;
    data = value->second.bytes;
    return 0;
}

int32_t VirtualRegistry::DeleteValue(platform::RegKey key, const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t result = 0;
    Values* values = WritableValues(key, result);
    if (values == nullptr) return result;
    // Deleting needs the same write access as setting. A missing value gives kRegFileNotFound.
    return values->erase(Fold(name)) == 1 ? 0 : platform::kRegFileNotFound;
}

}  // namespace sim

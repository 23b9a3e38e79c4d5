#pragma once
// The virtual host's registry: a tree of keys below the predefined roots, names compared without
// regard to case as on Windows, subkeys listed in alphabetical order, and each key's values with
// their type and bytes. It models what the system relies on: a 32-bit program on 64-bit Windows
// sees HKEY_LOCAL_MACHINE\SOFTWARE through its Wow6432Node view; without administrator rights no
// key of HKEY_LOCAL_MACHINE opens with write access; values are set and deleted only through a
// key opened with the right to set values; every open handle is counted, so tests see a key that
// was never closed.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace sim {

class VirtualRegistry : public platform::IRegistry {
public:
    // Creates the key and every missing key above it. `path` is backslash-separated below `root`.
    void AddKey(platform::RegKey root, const std::string& path);
    // Removes the key with everything below it.
    void RemoveKey(platform::RegKey root, const std::string& path);
    bool KeyExists(platform::RegKey root, const std::string& path) const;
    // Puts a value as stored, whatever its bytes (a text without its terminating zero, say); the
    // key must exist.
    void PutValue(platform::RegKey root, const std::string& path, const std::string& name, uint32_t type,
                  const std::vector<uint8_t>& bytes);
    // The bytes of a value as stored; none when the key or the value does not exist.
    std::optional<std::vector<uint8_t>> ValueBytes(platform::RegKey root, const std::string& path,
                                                   const std::string& name) const;
    // A 32-bit program on 64-bit Windows: HKEY_LOCAL_MACHINE\SOFTWARE\X opens
    // HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\X (a path naming Wow6432Node itself is left alone).
    void SetRedirect32(bool on);
    void SetAdministrator(bool on);
    size_t OpenHandles() const;

    int32_t OpenKey(platform::RegKey parent, const std::string& subkey, uint32_t access,
                    platform::RegKey& out) override;
    int32_t CloseKey(platform::RegKey key) override;
    int32_t SubKeyCount(platform::RegKey key, uint32_t& count) override;
    int32_t EnumSubKey(platform::RegKey key, uint32_t index, uint32_t capacity, std::string& name) override;
    int32_t SetTextValue(platform::RegKey key, const std::string& name, const std::string& text) override;
    int32_t QueryValue(platform::RegKey key, const std::string& name, uint32_t capacity, uint32_t& type,
                       std::vector<uint8_t>& data) override;
    int32_t DeleteValue(platform::RegKey key, const std::string& name) override;

private:
    // A key's path from its root: the root's name, then each level, joined by backslashes, as the
    // key was first written; compared by Fold().
    static std::string Fold(const std::string& path);
    static std::vector<std::string> Levels(const std::string& path);
    static std::string RootName(platform::RegKey root);
    // The full path a handle (or a predefined root) stands for; empty when unknown.
    std::string PathOf(platform::RegKey key) const;
    std::string Resolve(const std::string& parentPath, const std::string& subkey) const;
    const std::vector<std::string>* Children(const std::string& path) const;
    void AddPath(const std::string& fullPath);
    struct Value {
        uint32_t type = platform::kRegNone;
        std::vector<uint8_t> bytes;
    };
    using Values = std::map<std::string, Value>;  // by folded name
    // The values of the key a handle opened with the right to set values stands for; null (with
    // the error in `result`) otherwise.
    Values* WritableValues(platform::RegKey key, int32_t& result);

    mutable std::mutex m_lock;
    // Every key by its folded full path: its children's names as first written, in sorted order.
    std::map<std::string, std::vector<std::string>> m_keys;
    std::map<std::string, Values> m_values;  // by folded key path
    std::map<platform::RegKey, std::string> m_handles;
    std::map<platform::RegKey, uint32_t> m_access;
    platform::RegKey m_nextHandle = 0x1000;
    bool m_redirect32 = false;
    bool m_administrator = true;
};

}  // namespace sim

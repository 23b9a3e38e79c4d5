#pragma once
// The virtual host's registry: a tree of keys below the predefined roots, names compared without
// regard to case as on Windows, subkeys listed in alphabetical order. It models what the system
// relies on: a 32-bit program on 64-bit Windows sees HKEY_LOCAL_MACHINE\SOFTWARE through its
// Wow6432Node view; without administrator rights no key of HKEY_LOCAL_MACHINE opens with write
// access; every open handle is counted, so tests see a key that was never closed.
#include <map>
#include <mutex>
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

    mutable std::mutex m_lock;
    // Every key by its folded full path: its children's names as first written, in sorted order.
    std::map<std::string, std::vector<std::string>> m_keys;
    std::map<platform::RegKey, std::string> m_handles;
    platform::RegKey m_nextHandle = 0x1000;
    bool m_redirect32 = false;
    bool m_administrator = true;
};

}  // namespace sim

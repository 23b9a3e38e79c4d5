#pragma once
// One open registry key and the path that leads to it; ChangeKey moves between keys as a shell
// moves between folders. The path begins with the root's name and ends each level with a
// backslash ("HKEY_LOCAL_MACHINE\SOFTWARE\").
#include <cstdint>
#include <string>

#include "platform/Registry.h"

class CRegistry {
public:
    // Opens HKEY_LOCAL_MACHINE with full access.
    CRegistry();
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Opens `subkey` below `root` as the current key (the key it replaces is closed); on failure
    // the current key stays. Returns the platform's result.
    int32_t Open(platform::RegKey root, const std::string& subkey, uint32_t access);
    // Open() of the predefined key of that exact name; 1 without any call for an unknown name.
    int32_t OpenRootKey(const std::string& rootName, uint32_t access);
    // "..", "\", an absolute "\ROOT\..." or a path relative to the current key; true when the key
    // was opened. Key and path stay as they were when it fails.
    bool ChangeKey(const std::string& path, uint32_t access);
    // The name of the current key's first subkey (at most 254 characters); false without one.
    bool GetFirstSubKeyName(std::string& name);

    const std::string& Path() const { return m_path; }
    int32_t LastResult() const { return m_lastResult; }

private:
    static bool RootKeyOf(const std::string& name, platform::RegKey& key);
    bool OpenPath(const std::string& absolutePath, uint32_t access);

    std::string m_path;
    int32_t m_lastResult = 0;
    platform::RegKey m_key = platform::kNoKey;
};

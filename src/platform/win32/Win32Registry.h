/*
 * Declares the IRegistry implementation over the Windows registry, where a RegKey is the HKEY
 * value and every method returns the Windows error code, ERROR_SUCCESS (0) on success.
 */
#pragma once
#include "platform/Registry.h"

namespace platform {

// The registry of Windows: the key values are the handles themselves.
class Win32Registry : public IRegistry {
public:
    int32_t OpenKey(RegKey parent, const std::string& subkey, uint32_t access, RegKey& out) override;
    int32_t CloseKey(RegKey key) override;
    int32_t SubKeyCount(RegKey key, uint32_t& count) override;
    // capacity is the longest name accepted, not counting the terminator.
    int32_t EnumSubKey(RegKey key, uint32_t index, uint32_t capacity, std::string& name) override;
    int32_t SetTextValue(RegKey key, const std::string& name, const std::string& text) override;
    int32_t QueryValue(RegKey key, const std::string& name, uint32_t capacity, uint32_t& type,
                       std::vector<uint8_t>& data) override;
    int32_t DeleteValue(RegKey key, const std::string& name) override;
};

}  // namespace platform

#pragma once
// The registry, as far as the system asks it: keys opened by path below a predefined root key or
// below an open key, with an access mask, their subkeys counted and listed, text values set, read
// and deleted, and keys closed again. Results are the platform's error codes (0: success).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open registry key; the predefined roots are keys that are always open.
using RegKey = uint64_t;
constexpr RegKey kNoKey = 0;

// The predefined root keys, with the values Windows gives them.
constexpr RegKey kClassesRoot = 0x80000000u;
constexpr RegKey kCurrentUser = 0x80000001u;
constexpr RegKey kLocalMachine = 0x80000002u;
constexpr RegKey kUsers = 0x80000003u;
constexpr RegKey kPerformanceData = 0x80000004u;
constexpr RegKey kCurrentConfig = 0x80000005u;

// Access masks.
constexpr uint32_t kKeyRead = 0x20019u;
constexpr uint32_t kKeySetValue = 0x0002u;
constexpr uint32_t kKeyAllAccess = 0xF003Fu;

// Error codes the system tells apart.
constexpr int32_t kRegFileNotFound = 2;
constexpr int32_t kRegAccessDenied = 5;
constexpr int32_t kRegInvalidHandle = 6;
constexpr int32_t kRegMoreData = 234;
constexpr int32_t kRegNoMoreItems = 259;

// Value types.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;

class IRegistry {
public:
    virtual ~IRegistry() = default;
    // Opens `subkey` (backslash-separated, empty: the key itself) below `parent` into `out`.
    virtual int32_t OpenKey(RegKey parent, const std::string& subkey, uint32_t access, RegKey& out) = 0;
    // Closing a predefined root does nothing.
    virtual int32_t CloseKey(RegKey key) = 0;
    virtual int32_t SubKeyCount(RegKey key, uint32_t& count) = 0;
    // The name of subkey `index` (in the registry's order); kRegMoreData when it does not fit
    // `capacity` bytes with its terminating zero, kRegNoMoreItems past the last one.
    virtual int32_t EnumSubKey(RegKey key, uint32_t index, uint32_t capacity, std::string& name) = 0;

    // Sets value `name` of an open key to the text `text` as REG_SZ, stored with its terminating
    // zero. Needs a key opened with the right to set values.
    virtual int32_t SetTextValue(RegKey key, const std::string& name, const std::string& text) = 0;
    // Reads value `name` as stored (its type and its bytes, a text's terminating zero included, if
    // it was stored with one); kRegMoreData with `data` empty when it holds more than `capacity`
    // bytes, kRegFileNotFound when there is no such value.
    virtual int32_t QueryValue(RegKey key, const std::string& name, uint32_t capacity, uint32_t& type,
                               std::vector<uint8_t>& data) = 0;
    // Deletes value `name`. Needs a key opened with the right to set values.
    virtual int32_t DeleteValue(RegKey key, const std::string& name) = 0;
};

}  // namespace platform

#pragma once
// The profile (ini-file) functions with Windows rules. The rules themselves are written down
// beside the implementation.
#include <cstdint>

namespace platform {

class IProfile {
public:
    virtual ~IProfile() = default;
    // GetPrivateProfileString: copies the value (or `def`) into `out` of `size` bytes, always
    // zero-terminated, and returns the number of characters copied without the zero. A null
    // `section` lists the section names, a null `key` the keys of `section`: each name ends with
    // a zero and the list with a second one.
    virtual uint32_t GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                               const char* path) = 0;
    // GetPrivateProfileInt.
    virtual uint32_t GetInt(const char* section, const char* key, int32_t def, const char* path) = 0;
    // GetPrivateProfileSection: the section's lines as "key=value" texts, each ended by a zero,
    // the list by a second one; returns the number of characters copied without the final zero.
    virtual uint32_t GetSection(const char* section, char* out, uint32_t size, const char* path) = 0;
    // WritePrivateProfileString.
    virtual bool WriteString(const char* section, const char* key, const char* value, const char* path) = 0;
};

}  // namespace platform

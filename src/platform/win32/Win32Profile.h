/*
 * Declares the IProfile implementation that calls the ANSI Windows private-profile functions one
 * for one, passing the section, key and file path through unchanged.
 */
#pragma once
#include "platform/Profile.h"

namespace platform {

// The profile functions of Windows themselves.
class Win32Profile : public IProfile {
public:
    uint32_t GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                       const char* path) override;
    uint32_t GetInt(const char* section, const char* key, int32_t def, const char* path) override;
    uint32_t GetSection(const char* section, char* out, uint32_t size, const char* path) override;
    bool WriteString(const char* section, const char* key, const char* value, const char* path) override;
};

}  // namespace platform

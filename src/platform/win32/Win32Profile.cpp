/*
 * Passes each profile call straight to the matching Windows private-profile function with the same
 * arguments, returning the Windows result, with WriteString's result turned into a bool.
 */
#include "platform/win32/Win32Profile.h"

#include <windows.h>

namespace platform {

uint32_t Win32Profile::GetString(const char* section, const char* key, const char* def, char* out, uint32_t size,
                                 const char* path) {
    return GetPrivateProfileStringA(section, key, def, out, size, path);
}

// The result is the unsigned value Windows gives; def comes back when the key is absent.
uint32_t Win32Profile::GetInt(const char* section, const char* key, int32_t def, const char* path) {
    return GetPrivateProfileIntA(section, key, def, path);
}

uint32_t Win32Profile::GetSection(const char* section, char* out, uint32_t size, const char* path) {
    return GetPrivateProfileSectionA(section, out, size, path);
}

bool Win32Profile::WriteString(const char* section, const char* key, const char* value, const char* path) {
    return WritePrivateProfileStringA(section, key, value, path) != 0;
}

}  // namespace platform

/*
 * Maps IRegistry calls onto the ANSI registry functions. A RegKey holds the HKEY value itself, so
 * no table of open keys is kept. Each method returns the Windows error code. CloseKey leaves the
 * predefined roots open, and the queries use a capacity given by the caller instead of growing
 * their buffers.
 */
#include "platform/win32/Win32Registry.h"

#include <windows.h>

#include <vector>

namespace platform {
namespace {

// RegKey values carry the HKEY bits, widened through uintptr_t.
HKEY Handle(RegKey key) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(key)); }

// Values in this range count as predefined roots, which CloseKey never closes.
bool IsRoot(RegKey key) { return key >= kClassesRoot && key <= kCurrentConfig; }

}  // namespace

int32_t Win32Registry::OpenKey(RegKey parent, const std::string& subkey, uint32_t access, RegKey& out) {
    HKEY opened = nullptr;
    const LONG rc = RegOpenKeyExA(Handle(parent), subkey.c_str(), 0, access, &opened);
    // On failure out is kNoKey, so it never holds a handle that was not opened.
    out = rc == ERROR_SUCCESS ? static_cast<RegKey>(reinterpret_cast<uintptr_t>(opened)) : kNoKey;
    return rc;
}

int32_t Win32Registry::CloseKey(RegKey key) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    return RegCloseKey(Handle(key));
}

int32_t Win32Registry::SubKeyCount(RegKey key, uint32_t& count) {
    DWORD subkeys = 0;
    const LONG rc = RegQueryInfoKeyA(Handle(key), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_SUCCESS) count = subkeys;
    return rc;
}

int32_t Win32Registry::EnumSubKey(RegKey key, uint32_t index, uint32_t capacity, std::string& name) {
    // One byte more than capacity, zero-filled, keeps the name terminated. length goes in as
    // capacity and comes back as the name's length without the terminator. A longer name fails
    // with ERROR_MORE_DATA and leaves name unchanged.
    std::vector<char> buffer(capacity + 1u, '\0');
    DWORD length = capacity;
    const LONG rc = RegEnumKeyExA(Handle(key), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_SUCCESS) name.assign(buffer.data(), length);
    return rc;
}

int32_t Win32Registry::SetTextValue(RegKey key, const std::string& name, const std::string& text) {
    // The size includes the terminating zero, as REG_SZ data stores it.
    return RegSetValueExA(Handle(key), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

int32_t Win32Registry::QueryValue(RegKey key, const std::string& name, uint32_t capacity, uint32_t& type,
                                  std::vector<uint8_t>& data) {
    // Offers capacity bytes; on success size is the stored length, and data shrinks to it. On
    // ERROR_MORE_DATA or any other failure, data is empty and type is left unchanged.
    data.assign(capacity, 0);
    DWORD kind = 0;
    DWORD size = capacity;
    const LONG rc = RegQueryValueExA(Handle(key), name.c_str(), nullptr, &kind, data.data(), &size);
    if (rc != ERROR_SUCCESS) {
        data.clear();
        return rc;
    }
    type = kind;
    data.resize(size);
    return rc;
}

int32_t Win32Registry::DeleteValue(RegKey key, const std::string& name) {
    return RegDeleteValueA(Handle(key), name.c_str());
}

}  // namespace platform

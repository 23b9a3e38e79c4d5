#pragma once
// Linux has no registry: no key can be opened. Tests and the Linux program install the virtual
// host's registry instead.
#include "platform/Registry.h"

namespace platform {

class UnavailableRegistry : public IRegistry {
public:
    int32_t OpenKey(RegKey, const std::string&, uint32_t, RegKey& out) override {
        out = kNoKey;
        return kRegFileNotFound;
    }
    int32_t CloseKey(RegKey) override { return kRegInvalidHandle; }
    int32_t SubKeyCount(RegKey, uint32_t&) override { return kRegInvalidHandle; }
    int32_t EnumSubKey(RegKey, uint32_t, uint32_t, std::string&) override { return kRegInvalidHandle; }
    int32_t SetTextValue(RegKey, const std::string&, const std::string&) override { return kRegInvalidHandle; }
    int32_t QueryValue(RegKey, const std::string&, uint32_t, uint32_t&, std::vector<uint8_t>&) override {
        return kRegInvalidHandle;
    }
    int32_t DeleteValue(RegKey, const std::string&) override { return kRegInvalidHandle; }
};

}  // namespace platform

// A fresh container ID for the hub image: a new GUID as it lies in memory, with its text form
// when the settings ask for long serial numbers.
#include <cstdio>
#include <cstring>

#include "core/TextUtil.h"
#include "engine/Cisp.h"

namespace {

constexpr size_t kIdBytes = 16;

}  // namespace

int CISP::GenerateContainerId() {
    uint8_t id[kIdBytes] = {};
    if (!CreateGuidMemoryBytes(id)) return 0;
    std::memcpy(m_containerId, id, kIdBytes);
    std::memset(m_containerId + kIdBytes, 0, sizeof m_containerId - kIdBytes);
    if (m_settings.longSerialNumber) {
        for (size_t i = 0; i < kIdBytes; ++i)
            std::snprintf(m_containerIdText + 2 * i, sizeof m_containerIdText - 2 * i, "%02x", id[i]);
    }
    return 1;
}

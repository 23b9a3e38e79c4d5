#include "dockupdate/DeviceLine.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "agent/IspCtrlManager.h"

namespace dockupdate {
namespace {

constexpr const char* kNotRead = "not read";

// "0x0101"; "0x00010203" for a version above 16 bits.
std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The version as the hub maker's Power Delivery firmware keeps it: its decimal digits, which the
// programmer reports as hexadecimal nibbles (1201 as 0x1201).
std::string DecimalDigits(uint32_t nibbles) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", nibbles);
    return text;
}

}  // namespace

std::string ComponentVersionText(const kvi::KvDevice& device, kvi::ComponentType type) {
    using kvi::ProgrammerKind;
    const int32_t version = device.GetVersion(type);
    if (type == kvi::ComponentType::Scaler || version < 0) return kNotRead;
    const uint32_t value = static_cast<uint32_t>(version);
    // The programmer whose reading the scan stored.
    const std::optional<ProgrammerKind> reader = kvi::IspCtrlManager::NeededKind(device, type);
    if (reader == ProgrammerKind::KvPd && device.Info().AccessKind == kvi::kAccessHub) return DecimalDigits(value);
    if (reader == ProgrammerKind::NuvotonMcu) return "loader " + Hex(value, 2);
    return Hex(value, value > 0xFFFF ? 8 : 4);
}

std::string DeviceLine(const kvi::KvDevice& device) {
    std::string line = device.GetSeriesName() + " at " + Hex(device.Info().LocationCode, 16) + ":";
    const char* separator = " ";
    for (int n = 0; n < kvi::kComponentTypeCount; ++n) {
        const kvi::ComponentType type = kvi::ComponentFromNumber(n);
        if (!device.HasComponent(type)) continue;
        line += separator + std::string(kvi::ComponentDisplayName(type)) + " " + ComponentVersionText(device, type);
        separator = ", ";
    }
    return line;
}

}  // namespace dockupdate

/*
 * Reads the firmware filter's file. The version counts as present only when section Dev1 has at
 * least one key, and its value is read as hexadecimal.
 */
#include "agent/TargetFirmwareChecker.h"

#include <cstdlib>
#include <memory>

#include "platform/Host.h"
#include "platform/IniReader.h"

namespace kvi {

void TargetFirmwareChecker::Load(const std::string& path) {
    std::unique_ptr<platform::IIniReader> reader = platform::Ini().Load(path);
    m_present = !reader->Keys("Dev1").empty();
    m_version = 0;
    if (m_present) {
        const std::string text = reader->GetString("Dev1", "FirmwareVersion", std::string());
        // strtoul with base 16 stops at the first character that is not a hex digit, so "1A2B"
        // gives 0x1A2B and an empty or absent key gives 0.
        m_version = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    }
}

}  // namespace kvi

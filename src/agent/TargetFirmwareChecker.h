#pragma once
// The target firmware filter: "./TargerFirmware.ini" names one hub firmware version (section Dev1,
// key "FirmwareVersion", hexadecimal); a dock found running exactly it is sent into its mask-ROM
// code. Without the file nothing is switched.
#include <cstdint>
#include <string>

#include "core/Singleton.h"

namespace kvi {

class TargetFirmwareChecker : public Singleton<TargetFirmwareChecker> {
    friend class Singleton<TargetFirmwareChecker>;

public:
    static constexpr const char* kFileName = "./TargerFirmware.ini";
    virtual ~TargetFirmwareChecker() = default;

    void Load(const std::string& path);
    bool Present() const { return m_present; }
    uint32_t Version() const { return m_version; }

private:
    TargetFirmwareChecker() = default;
    void FirstUse() { Load(kFileName); }

    uint32_t m_version = 0;
    bool m_present = false;
};

}  // namespace kvi

#pragma once
// The process-wide settings of section "KVHub" of the first "./KVHub*.ini" of the working
// directory, read once through the INI reader. Each field is named after its key.
#include <cstdint>
#include <string>

#include "core/Singleton.h"

namespace kvi {

class HubIniSetting : public Singleton<HubIniSetting> {
    friend class Singleton<HubIniSetting>;

public:
    virtual ~HubIniSetting() = default;
    HubIniSetting(const HubIniSetting&) = delete;
    HubIniSetting& operator=(const HubIniSetting&) = delete;

    // The file GetInstance reads on its first call.
    static constexpr const char* kPattern = "./KVHub*.ini";

    // Reads the first file matching `pattern` (relative paths from the working directory); with
    // none, every field takes its default and the file name is empty.
    void Load(const std::string& pattern);
    // Every field to its default, the file name empty; reads nothing.
    void SetDefaults();
    // The bare name of the loaded file; empty when none was found.
    std::string GetFileName() const { return m_fileName; }

    int DisableSelectiveSuspend = 1;
    bool Customer = false;
    bool EepOption = false;
    bool PHYFullMode = false;
    int IsSupportHostBridge = 0;
    int IsSupportPowerDelivery = 0;
    int IsSupportRecovery = 0;
    int InfoLevel = 0;
    int ConfigUI = 0;            // "FullFunc" 2, "AdvanceFunc" 1, anything else 0
    uint32_t Capability1 = 0;
    uint32_t Capability2 = 0;    // with 0xFFF added for ConfigUI 2, 0xEF for ConfigUI 1
    bool BondingOptionAllPackages = false;
    bool SupportmultiINOUT = false;
    bool FWRecovery = false;
    int ResetTimeoutMs = 5000;
    int SupportKV6910 = 0;
    int PdRecovery = 0;
    int BBRecovery = 0;
    int IspType = 0;             // "ShareMemory" 1, "i2c" 2, "Billboard" 3, anything else 0
    int PdCount = 0;

private:
    HubIniSetting() = default;
    void FirstUse() { Load(kPattern); }

    std::string m_fileName;
};

}  // namespace kvi

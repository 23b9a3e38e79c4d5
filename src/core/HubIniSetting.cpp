/*
 * Fills the singleton's fields from section "KVHub" of the first file matching a pattern. Every
 * field is reset to its default first, then each key is read through the INI reader. Text keys are
 * mapped to small codes and hex strings are parsed here. ConfigUI is read before Capability2
 * because it adds bits to it.
 */
#include "core/HubIniSetting.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/IniReader.h"
#include "platform/Wildcard.h"

namespace kvi {
namespace {

constexpr const char* kSection = "KVHub";

// strtoul(text, nullptr, 16) as a 32-bit unsigned long gives it: blanks, a sign, an optional
// "0x", hex digits up to the first other character; 0xFFFFFFFF beyond 32 bits; '-' negates.
uint32_t ParseHex32(const std::string& text) {
    const char* s = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    // A second sign, or a blank after the sign, would be accepted by strtoull, which skips blanks
    // and reads a sign itself. The value is 0 instead.
    if (*s == '-' || *s == '+' || std::isspace(static_cast<unsigned char>(*s))) return 0;
    unsigned long long value = std::strtoull(s, nullptr, 16);
    // Saturates regardless of sign: "123456789", nine hex digits, gives 0xFFFFFFFF, and so does
    // "-123456789".
    if (value > UINT32_MAX) return UINT32_MAX;
    // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF and "-10" gives 0xFFFFFFF0.
    return negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

int ConfigUIValue(const std::string& text) {
    if (text == "FullFunc") return 2;
    if (text == "AdvanceFunc") return 1;
    return 0;
}

int IspTypeValue(const std::string& text) {
    if (text == "ShareMemory") return 1;
    if (text == "i2c") return 2;
    if (text == "Billboard") return 3;
    return 0;
}

uint32_t ConfigUICapabilities(int configUI) {
    if (configUI == 2) return 0xFFF;
    if (configUI == 1) return 0xEF;
    return 0;
}

// Section "KVHub" of one reader.
class HubSection {
public:
    explicit HubSection(const platform::IIniReader& ini) : m_ini(ini) {}
    int Int(const char* key, int def) const { return m_ini.GetInteger(kSection, key, def); }
    // Any nonzero integer, negative ones included, counts as set.
    bool Flag(const char* key) const { return Int(key, 0) != 0; }
    std::string Text(const char* key) const { return m_ini.GetString(kSection, key, ""); }

private:
    const platform::IIniReader& m_ini;
};

}  // namespace

void HubIniSetting::SetDefaults() {
    DisableSelectiveSuspend = 1;
    Customer = EepOption = PHYFullMode = false;
    IsSupportHostBridge = IsSupportPowerDelivery = IsSupportRecovery = InfoLevel = ConfigUI = 0;
    Capability1 = Capability2 = 0;
    BondingOptionAllPackages = SupportmultiINOUT = FWRecovery = false;
    ResetTimeoutMs = 5000;
    SupportKV6910 = PdRecovery = BBRecovery = IspType = PdCount = 0;
    m_fileName.clear();
}

void HubIniSetting::Load(const std::string& pattern) {
    SetDefaults();
    std::vector<std::string> found = platform::Files().Find(pattern);
    if (found.empty()) return;
    // The search returns a bare name, so the folder part of the pattern is split off and put in
    // front of it to open the file.
    m_fileName = found.front();
    std::string_view folder, mask;
    platform::SplitWildcardPath(pattern, folder, mask);
    std::unique_ptr<platform::IIniReader> ini = platform::Ini().Load(std::string(folder) + m_fileName);
    HubSection hub(*ini);
    // Each default here matches SetDefaults, so a missing key leaves the same value as having no
    // file.
    DisableSelectiveSuspend = hub.Int("DisableSelectiveSuspend", 1);
    Customer = hub.Flag("Customer");
    EepOption = hub.Flag("EepOption");
    PHYFullMode = hub.Flag("PHYFullMode");
    IsSupportHostBridge = hub.Int("IsSupportHostBridge", 0);
    IsSupportPowerDelivery = hub.Int("IsSupportPowerDelivery", 0);
    IsSupportRecovery = hub.Int("IsSupportRecovery", 0);
    InfoLevel = hub.Int("InfoLevel", 0);
    ConfigUI = ConfigUIValue(hub.Text("ConfigUI"));
    Capability1 = ParseHex32(hub.Text("Capability1"));
    // A Capability2 of "10" with ConfigUI "AdvanceFunc" gives 0x10 | 0xEF = 0xFF.
    Capability2 = ParseHex32(hub.Text("Capability2")) | ConfigUICapabilities(ConfigUI);
    BondingOptionAllPackages = hub.Flag("BondingOptionAllPackages");
    SupportmultiINOUT = hub.Flag("SupportmultiINOUT");
    FWRecovery = hub.Flag("FWRecovery");
    ResetTimeoutMs = hub.Int("ResetTimeoutMs", 5000);
    SupportKV6910 = hub.Int("SupportKV6910", 0);
    PdRecovery = hub.Int("PdRecovery", 0);
    BBRecovery = hub.Int("BBRecovery", 0);
    IspType = IspTypeValue(hub.Text("IspType"));
    PdCount = hub.Int("PdCount", 0);
}

}  // namespace kvi

// The engine's settings loader: the settings file and the flash-part table beside the program,
// the log's section "Log" and the hub-tool keys of section "KVHub".
#include <cstring>

#include "core/IniFile.h"
#include "core/Log.h"
#include "core/LogInit.h"
#include "core/NumberText.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "platform/Files.h"
#include "platform/Host.h"

namespace {

constexpr const char* kSection = "KVHub";
// Serial numbers of up to 19 characters are kept; 20 or more leave serialNumber empty.
constexpr size_t kMaxSerialNumberLength = 19;

// Apply maps a key's text to its member by kind; Flag, Recovery and IspType compare exactly and
// case-sensitively, so "Yes" or " 1" count as no.
enum class Kind {
    Flag,      // 1 for exactly "yes" or "1", else 0
    Number,    // decimal; the missing value when empty
    Text,      // stored as it is
    Recovery,  // "yes" or "1" gives 1, "2" gives 2, else 0
    IspType,   // "ShareMemory" 1, "i2c" 2, "Billboard" 3, else 0
};

// Text rules use only text, every other kind only number; missing matters only for Number.
struct KeyRule {
    const char* key;
    Kind kind;
    int32_t EngineSettings::*number;
    std::string EngineSettings::*text;
    int32_t missing;
};

constexpr KeyRule Flag(const char* key, int32_t EngineSettings::*member) { return {key, Kind::Flag, member, nullptr, 0}; }
// Only two keys use a missing value other than 0: MaxRetryTimes gets 3 and the number read of
// "PDMode" gets 2.
constexpr KeyRule Number(const char* key, int32_t EngineSettings::*member, int32_t missing = 0) {
    return {key, Kind::Number, member, nullptr, missing};
}

// The keys in the order they are read; "SupportU2Only", "ProgramOpt" and "SerialNumber" follow.
const KeyRule kRules[] = {
    Flag("EUserAutoUninstall", &EngineSettings::euserAutoUninstall),
    Flag("NotCheckKV5826Bonding", &EngineSettings::notCheckKV5826Bonding),
    {"AddPIDVID", Kind::Text, nullptr, &EngineSettings::addPidVid, 0},
    Flag("BondingOptionAllPackages", &EngineSettings::bondingOptionAllPackages),
    Flag("DisableCheckMaskID", &EngineSettings::disableCheckMaskId),
    Flag("IsSupportHostBridge", &EngineSettings::isSupportHostBridge),
    Flag("IsSupportPowerDelivery", &EngineSettings::isSupportPowerDelivery),
    {"IsSupportRecovery", Kind::Recovery, &EngineSettings::isSupportRecovery, nullptr, 0},
    Flag("UUUIsp", &EngineSettings::uuuIsp),
    Flag("SupportmultiINOUT", &EngineSettings::supportMultiInOut),
    Flag("FWRecovery", &EngineSettings::fwRecovery),
    Flag("SupportUUHub", &EngineSettings::supportUuHub),
    Flag("DebugSWVersion", &EngineSettings::debugSwVersion),
    Flag("CheckShareFlashMode", &EngineSettings::checkShareFlashMode),
    Flag("LoadBinShowCheckSum", &EngineSettings::loadBinShowCheckSum),
    Flag("SupportKV6910", &EngineSettings::supportKv6910),
    Flag("PdRecovery", &EngineSettings::pdRecovery),
    Number("BBRecovery", &EngineSettings::bbRecovery),
    Flag("HIDRule", &EngineSettings::hidRule),
    Flag("isconfirmmultiplehubupdate", &EngineSettings::isConfirmMultipleHubUpdate),
    {"IspType", Kind::IspType, &EngineSettings::ispType, nullptr, 0},
    Number("PdCount", &EngineSettings::pdCount),
    Flag("NotAutoReset", &EngineSettings::notAutoReset),
    Number("MaxRetryTimes", &EngineSettings::maxRetryTimes, 3),
    Number("RetryTimeInterval", &EngineSettings::retryTimeInterval),
    Number("ReadTimeInterval", &EngineSettings::readTimeInterval),
    Number("WriteTimeInterval", &EngineSettings::writeTimeInterval),
    Flag("SupportMultiFileMode", &EngineSettings::supportMultiFileMode),
    Flag("ScalerMode", &EngineSettings::scalerMode),
    Flag("BillBoardMode", &EngineSettings::billBoardMode),
    Flag("PDMode", &EngineSettings::pdMode),
    Number("PDMode", &EngineSettings::pdModeNumber, 2),
    Flag("SupportEepXRom", &EngineSettings::supportEepXRom),
    Flag("SameGuid", &EngineSettings::sameGuid),
    Flag("LongSerialNumber", &EngineSettings::longSerialNumber),
};

// Read after "SerialNumber".
const KeyRule kLateRules[] = {
    Flag("SupportHidMode", &EngineSettings::supportHidMode),
    Number("UuidCustomer", &EngineSettings::uuidCustomer),
    Flag("VZT", &EngineSettings::vzt),
};

bool IsYes(const std::string& v) { return v == "yes" || v == "1"; }

int32_t IspTypeOf(const std::string& v) {
    if (v == "ShareMemory") return 1;
    if (v == "i2c") return 2;
    if (v == "Billboard") return 3;
    return 0;
}

void Apply(const KeyRule& rule, const std::string& value, EngineSettings& settings) {
    switch (rule.kind) {
        case Kind::Flag: settings.*rule.number = IsYes(value) ? 1 : 0; break;
        // "PDMode" is read twice: the value "2" gives pdMode 0 and pdModeNumber 2, "1" gives 1 and
        // 1, and an empty value 0 and 2.
        case Kind::Number:
            settings.*rule.number =
                value.empty() ? rule.missing : static_cast<int32_t>(ParseUnsigned32(value.c_str(), 10));
            break;
        case Kind::Text: settings.*rule.text = value; break;
        case Kind::Recovery: settings.*rule.number = IsYes(value) ? 1 : (value == "2" ? 2 : 0); break;
        case Kind::IspType: settings.*rule.number = IspTypeOf(value); break;
    }
}

// The serial number when it is short enough and alphanumeric; empty (and a log line) otherwise.
std::string ValidSerialNumber(const std::string& value) {
    // Length is checked first, so an overlong value is rejected with that log line even if its
    // characters are also invalid.
    if (value.size() > kMaxSerialNumberLength) {
        Log(kLogError, "Serial string too long!\n");
        return {};
    }
    for (char c : value) {
        // Only ASCII letters and digits pass; a space, hyphen or underscore empties the serial
        // number.
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) {
            Log(kLogError, "Serial string includes invalid character!\n");
            return {};
        }
    }
    return value;
}

}  // namespace

// The working directory is recorded whether or not a settings file is found.
void CISP::LoadSettings() {
    char settingsPath[kIniValueSize] = {};
    const bool haveSettings = IniFile::FindSettingsFile(settingsPath, sizeof settingsPath);
    m_workingDirectory = platform::Files().CurrentDirectory();
    if (haveSettings) m_settingsPath = settingsPath;

    // The flash table is chosen and loaded before the settings check, so it is ready even without
    // a settings file; then the error is recorded and no key is read.
    ChooseFlashTable(ProgramFolder());
    if (!haveSettings) {
        SetLastError(engine_error::kNoIniFile);
        return;
    }
    LogInit(settingsPath);
    ReadKvHubSettings();
}

void CISP::ChooseFlashTable(const std::string& folder) {
    // KVFlash.fl in folder is preferred; otherwise the first name Find returns for *.fl, joined to
    // folder as it stands.
    std::string path = folder + "KVFlash.fl";
    if (!platform::Files().Exists(path)) {
        std::vector<std::string> found = platform::Files().Find(folder + "*.fl");
        path = found.empty() ? std::string() : folder + found.front();
    }
    if (!path.empty()) {
        m_flashTablePath = path;
        m_flashTableFound = 1;
    } else {
        // With no table file, m_flashTablePath and m_flashTableFound keep their earlier values and
        // LoadFlashTable still runs.
        Log(kLogError, "Flash Ini file doesn't exist!, using default setting\n");
    }
    LoadFlashTable();
}

void CISP::ReadKvHubSettings() {
    IniFile ini(m_settingsPath);
    auto read = [&ini](const char* key) {
        // value starts zeroed, so a key GetString does not fill reads as empty; an empty Number
        // then takes its missing value.
        char value[kIniValueSize] = {};
        ini.GetString(key, kSection, value);
        return std::string(value);
    };
    for (const KeyRule& rule : kRules) Apply(rule, read(rule.key), m_settings);

    // Only exactly "1" turns this on; unlike a Flag, "yes" does not. It must follow kRules because
    // it overrides three values read there.
    m_settings.supportU2Only = read("SupportU2Only") == "1" ? 1 : 0;
    if (m_settings.supportU2Only) {
        m_settings.supportEepXRom = 1;
        m_settings.supportUuHub = 1;
        m_settings.uuuIsp = 0;
    }
    // ProgramOpt is hexadecimal and only bit 0x1000 is kept: "1000" or "3FFF" give 1, "0FFF" gives
    // 0.
    m_settings.programOptBit12 = (ParseUnsigned32(read("ProgramOpt").c_str(), 16) & 0x1000u) ? 1 : 0;
    m_settings.serialNumber = ValidSerialNumber(read("SerialNumber"));
    // These three keys are read after the serial number; none of them changes a value read
    // earlier.
    for (const KeyRule& rule : kLateRules) Apply(rule, read(rule.key), m_settings);
}

/*
 * Controls USB selective suspend through a singleton manager and remembers what it changed so it
 * can be put back. The constructor records whether the system is NT 6.2+ or 6.0+.
 * SetSelectiveSuspend picks the active power plan in the first case and each hub's device key in
 * the second. The plan path reads the current AC/DC value once, writes both, and keeps the first
 * original with its scheme. The key path disables each hub, writes its value and remembers the
 * first original, then waits and re-enables every hub it disabled. Restore writes both back, and
 * KeepFirst keeps only the first failure throughout.
 */
#include "usb/PowerManagerUsbHub.h"

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/DeviceSetup.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"

namespace kvi {
namespace {

constexpr char kValueName[] = "EnableSelectiveSuspend";
constexpr uint32_t kHubOutageMs = 3000;
constexpr char kSetName[] = "kvi::PowerManagerUsbHub::SetSelectiveSuspendRegedit";
constexpr char kRestoreName[] = "kvi::PowerManagerUsbHub::RestoreSelectiveSuspendRegedit";

// A failed version query or a non-NT platform counts as older. For example, 6.2 passes AtLeast(6,
// 0) and AtLeast(6, 2), and 10.0 passes both through the major number.
bool AtLeast(uint32_t major, uint32_t minor) {
    platform::OsVersion version;
    if (!platform::Os().Version(version) || version.platformId != platform::kPlatformNt) return false;
    return version.major > major || (version.major == major && version.minor >= minor);
}

void KeepFirst(Result& result, Result next) {
    // A later failure never replaces an earlier one, and success never clears one.
    if (result == kOk && next != kOk) result = next;
}

// A hub's device key, closed when it goes.
class HubKey {
public:
    HubKey(const char* name, const std::string& instanceId) {
        platform::IDeviceSetup& setup = platform::DeviceSetup();
        // An unknown hub leaves the key closed, so IsOpen reports false.
        if (!setup.Known(platform::kUsbHubInterface, instanceId)) {
            Log(kLogError, "%s SetupDiOpenDeviceInfo ERROR! %u!\n", name, setup.LastError());
            return;
        }
        m_key = setup.OpenDeviceKey(instanceId);
        if (m_key == platform::kNoDeviceKey)
            Log(kLogError, "%s SetupDiOpenDevRegKey ERROR! %u!\n", name, setup.LastError());
    }
    ~HubKey() {
        if (m_key != platform::kNoDeviceKey) platform::DeviceSetup().CloseKey(m_key);
    }
    HubKey(const HubKey&) = delete;
    HubKey& operator=(const HubKey&) = delete;

    bool IsOpen() const { return m_key != platform::kNoDeviceKey; }
    platform::DeviceKey Get() const { return m_key; }

private:
    platform::DeviceKey m_key = platform::kNoDeviceKey;
};

// Writes `value` into the key, or deletes the value when there is none to write.
bool WriteValue(const HubKey& key, const std::optional<uint32_t>& value) {
    platform::IDeviceSetup& setup = platform::DeviceSetup();
    // An empty value deletes the entry, which puts back a value that was absent.
    return value ? setup.SetDword(key.Get(), kValueName, *value) : setup.DeleteValue(key.Get(), kValueName);
}

}  // namespace

Result ChangeHubState(const std::string& instanceId, bool enable) {
    switch (platform::DeviceSetup().ChangeState(instanceId, enable)) {
        case platform::StateChange::Done: return kOk;
        case platform::StateChange::ParametersFailed: return kSetupInstallParamsFailed;
        case platform::StateChange::ChangeFailed: return kSetupChangeStateFailed;
    }
    // Any state outside the three listed cases is reported as a change failure.
    return kSetupChangeStateFailed;
}

IPowerManager* GetPowerManager(int kind) {
    // Every other kind gives no manager.
    return kind == kPowerManagerUsbHub ? PowerManagerUsbHub::GetInstance() : nullptr;
}

// A 6.2 system also passes the 6.0 check, so SetSelectiveSuspend must test m_windows8 first.
PowerManagerUsbHub::PowerManagerUsbHub() : m_windows8(AtLeast(6, 2)), m_vista(AtLeast(6, 0)) {}

PowerManagerUsbHub::~PowerManagerUsbHub() {
    // Restore runs here only when restoreOnExit was left set.
    if (m_restoreOnExit) Restore();
}

void PowerManagerUsbHub::SetOptions(bool enabled, bool restoreOnExit) {
    m_enabled = enabled;
    m_restoreOnExit = restoreOnExit;
}

Result PowerManagerUsbHub::SetSelectiveSuspend(const std::vector<std::string>& instanceIds, uint8_t value) {
    if (m_windows8) return SetSelectiveSuspendPowerPlan(value);
    if (m_vista) return SetSelectiveSuspendRegedit(instanceIds, value);
    return kPowerNoMethod;
}

// ---- The power plan ----

Result PowerManagerUsbHub::SetSelectiveSuspendPowerPlan(uint8_t value) {
    if (!m_enabled || !m_windows8) return kPowerNoMethod;
    // The same index goes to both AC and DC.
    const PlanIndexes wanted{value, value};
    // When the last write held and asked for the same value, nothing is queried or written.
    if (m_planHolds && m_planWritten == wanted) return kOk;
    std::string scheme;
    Result result = QueryActiveScheme(scheme);
    if (result != kOk) return result;
    PlanIndexes current;
    // The plan is read only before the first change. After that, m_planOriginal already holds the
    // original, and current stays default and unused.
    if (!m_planOriginal) {
        result = QuerySelectiveSuspend(scheme, current);
        if (result != kOk) return result;
        // Already there: remembered, so later scans run nothing; nothing to put back at exit.
        if (current == wanted) {
            NoteHeld(wanted, kOk);
            return kOk;
        }
    }
    bool touched = false;
    result = WriteSelectiveSuspend(scheme, wanted, touched);
    // The original is kept only when the write touched the plan, restoring is wanted and none is
    // kept yet. For example, with plan 1, setting 0 keeps 1, and a later setting of 1 clears it
    // through NoteHeld.
    if (touched && m_restoreOnExit && !m_planOriginal) {
        m_planOriginal = current;
        m_planScheme = scheme;
    }
    NoteHeld(wanted, result);
    return result;
}

void PowerManagerUsbHub::NoteHeld(const PlanIndexes& values, Result result) {
    m_planWritten = values;
    m_planHolds = result == kOk;
    // Writing the original back clears it, so a later Restore has nothing left to do.
    if (m_planHolds && m_planOriginal && values == *m_planOriginal) m_planOriginal.reset();
}

Result PowerManagerUsbHub::RestorePowerPlan() {
    if (!m_planOriginal) return kOk;
    bool touched = false;
    const PlanIndexes original = *m_planOriginal;
    // The write goes to the scheme that was changed, even if another scheme is active now.
    const Result result = WriteSelectiveSuspend(m_planScheme, original, touched);
    NoteHeld(original, result);
    return result;
}

// ---- The hubs' device keys ----

Result PowerManagerUsbHub::SetSelectiveSuspendRegedit(const std::vector<std::string>& instanceIds, uint8_t value) {
    if (!m_enabled || !m_vista) return kPowerNoMethod;
    // An empty hub list is reported as kPowerNoHub and touches nothing.
    if (instanceIds.empty()) return kPowerNoHub;
    Result result = kOk;
    std::vector<std::string> disabled;
    for (const std::string& id : instanceIds) {
        HubKey key(kSetName, id);
        // The HubKey constructor has already logged the failure, and here a hub that cannot be
        // opened is skipped without counting as a failure.
        if (!key.IsOpen()) continue;
        uint32_t current = 0;
        const bool present = platform::DeviceSetup().QueryDword(key.Get(), kValueName, current);
        // An absent value is logged but still written, and it is remembered as absent so that a
        // restore deletes it.
        if (!present) {
            Log(kLogError, "%s SS key not exist.\n", kSetName);
        } else if (current == value) {
            Log(kLogInfo, "already disable SS.\n");
            continue;
        }
        // The hub is disabled before its key is written, and a hub that cannot be disabled is left
        // untouched.
        const Result disable = ChangeHubState(id, false);
        KeepFirst(result, disable);
        if (disable != kOk) continue;
        // The hub joins the list before the write, so it is re-enabled even when the write fails.
        disabled.push_back(id);
        if (!WriteValue(key, value)) {
            Log(kLogError, "%s Set SS value ERROR! %u\n", kSetName, platform::DeviceSetup().LastError());
            KeepFirst(result, kPowerHubWriteFailed);
            continue;
        }
        // Only a successful write is remembered.
        Remember(id, present ? HubOriginal(current) : std::nullopt, value);
    }
    EnableHubs(kSetName, disabled, result);
    return result;
}

void PowerManagerUsbHub::Remember(const std::string& instanceId, const HubOriginal& original, uint8_t value) {
    if (!m_restoreOnExit) return;
    auto known = m_hubs.find(instanceId);
    // The first original is kept. A later write that matches it drops the entry: original 1, write
    // 0, then write 1 erases it. An absent original never equals a written value, so it stays.
    if (known == m_hubs.end())
        m_hubs.emplace(instanceId, original);
    else if (known->second == HubOriginal(value))
        m_hubs.erase(known);
}

void PowerManagerUsbHub::EnableHubs(const char* name, const std::vector<std::string>& hubs, Result& result) {
    if (hubs.empty()) return;
    // One 3000 ms wait covers all the hubs, not one wait per hub.
    platform::Clock().Sleep(kHubOutageMs);
    for (const std::string& id : hubs) {
        // A hub that is no longer known is not enabled and counts as kSetupClassDevsFailed.
        if (!platform::DeviceSetup().Known(platform::kUsbHubInterface, id)) {
            Log(kLogError, "%s SetupDiOpenDeviceInfo ERROR! %u!\n", name, platform::DeviceSetup().LastError());
            KeepFirst(result, kSetupClassDevsFailed);
            continue;
        }
        KeepFirst(result, ChangeHubState(id, true));
    }
}

Result PowerManagerUsbHub::RestoreSelectiveSuspendRegedit() {
    Result result = kOk;
    std::vector<std::string> disabled;
    std::vector<std::string> restored;
    // Restored hubs are collected and erased after the loop so that the map is not changed while
    // it is walked.
    for (const auto& [id, original] : m_hubs) {
        HubKey key(kRestoreName, id);
        // Here a key that cannot be opened counts as a failure, and the hub stays remembered.
        if (!key.IsOpen()) {
            KeepFirst(result, kSetupClassDevsFailed);
            continue;
        }
        const Result disable = ChangeHubState(id, false);
        KeepFirst(result, disable);
        if (disable != kOk) continue;
        disabled.push_back(id);
        if (WriteValue(key, original)) {
            restored.push_back(id);
            continue;
        }
        Log(kLogError, "Set EnableSelectiveSuspend ERROR! %u\n", platform::DeviceSetup().LastError());
        KeepFirst(result, kPowerHubWriteFailed);
    }
    EnableHubs(kRestoreName, disabled, result);
    // Hubs whose write failed stay in m_hubs for a later Restore.
    for (const std::string& id : restored) m_hubs.erase(id);
    return result;
}

Result PowerManagerUsbHub::Restore() {
    Result result = RestorePowerPlan();
    // The plan is restored first, and the hub keys are restored only when some hub is remembered.
    if (!m_hubs.empty()) KeepFirst(result, RestoreSelectiveSuspendRegedit());
    return result;
}

}  // namespace kvi

/*
 * Answers device-setup queries for the dock's USB tree. Device lookups go to the topology of the
 * virtual hub ports, and per-device DWORD values live in a map keyed by the uppercased instance
 * ID. Opened keys are handles mapped to those names. Enabling or disabling a device goes to the
 * hub ports unless a planned failure for that ID and direction still has uses left, and every
 * change is logged with its time. Each public method takes m_lock; DeviceName, ValuesOf and Fail
 * run under it, and a failing call leaves its code for LastError.
 */
#include "sim/views/VirtualDeviceSetup.h"

#include <algorithm>
#include <cctype>

#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"

namespace sim {
namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

VirtualDeviceSetup::VirtualDeviceSetup(VirtualHubPorts& ports) : m_ports(ports) {}

// Uppercasing makes the name agree with the keys that SetValue and FailWrites store, whatever case
// the caller used. An empty result means the ID is not in the tree.
std::string VirtualDeviceSetup::DeviceName(const std::string& instanceId) const {
    return m_ports.Topology().FindInstance(instanceId) < 0 ? std::string() : Upper(instanceId);
}

// Returns false, so callers can write `return Fail(code)` or chain it after `||`.
bool VirtualDeviceSetup::Fail(uint32_t error) {
    m_lastError = error;
    return false;
}

void VirtualDeviceSetup::SetValue(const std::string& instanceId, const std::string& name, uint32_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_values[Upper(instanceId)][name] = value;
}

std::optional<uint32_t> VirtualDeviceSetup::Value(const std::string& instanceId, const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto device = m_values.find(Upper(instanceId));
    if (device == m_values.end()) return std::nullopt;
    auto value = device->second.find(name);
    return value == device->second.end() ? std::nullopt : std::optional<uint32_t>(value->second);
}

void VirtualDeviceSetup::FailChange(const std::string& instanceId, bool enable, platform::StateChange how,
                                    int times) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failures[{Upper(instanceId), enable}] = Failure{how, times};
}

void VirtualDeviceSetup::FailWrites(const std::string& instanceId) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_failingWrites.push_back(Upper(instanceId));
}

std::vector<StateChangeEntry> VirtualDeviceSetup::Changes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_changes;
}

size_t VirtualDeviceSetup::OpenKeys() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_keys.size();
}

bool VirtualDeviceSetup::Known(const platform::Guid& interfaceClass, const std::string& instanceId) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int node = m_ports.Topology().FindInstance(instanceId);
    if (node < 0) return Fail(kErrorNoSuchDevInst);
    const UsbNode& n = m_ports.Topology().Node(node);
    // The hub interface class matches the root hub and dock hub sides. The device interface class
    // matches dock hub sides and port devices. The controller matches neither.
    const bool hubClass = platform::SameGuid(interfaceClass, platform::kUsbHubInterface);
    const bool deviceClass = platform::SameGuid(interfaceClass, platform::kUsbDeviceInterface);
    if ((hubClass && n.IsHub()) || (deviceClass && n.InDock())) return true;
    return Fail(kErrorNoSuchDevInst);
}

platform::DeviceKey VirtualDeviceSetup::OpenDeviceKey(const std::string& instanceId) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string name = DeviceName(instanceId);
    if (name.empty()) {
        m_lastError = kErrorFileNotFound;
        return platform::kNoDeviceKey;
    }
    const platform::DeviceKey key = m_nextKey;
    // Handles step by 4 from m_nextKey, and only this line changes it, so a closed handle's value
    // is not handed out again.
    m_nextKey += 4;
    m_keys[key] = name;
    return key;
}

void VirtualDeviceSetup::CloseKey(platform::DeviceKey key) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing drops only the handle; the device's values stay in m_values.
    m_keys.erase(key);
}

std::map<std::string, uint32_t>* VirtualDeviceSetup::ValuesOf(platform::DeviceKey key) {
    auto open = m_keys.find(key);
    if (open == m_keys.end()) {
        m_lastError = kErrorInvalidHandle;
        return nullptr;
    }
    // operator[] creates an empty value map for a device that was never given a value. A query on
    // it then fails with file-not-found rather than a handle error.
    return &m_values[open->second];
}

bool VirtualDeviceSetup::QueryDword(platform::DeviceKey key, const std::string& name, uint32_t& value) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<std::string, uint32_t>* values = ValuesOf(key);
    if (values == nullptr) return false;
    auto found = values->find(name);
    if (found == values->end()) return Fail(kErrorFileNotFound);
    value = found->second;
    return true;
}

bool VirtualDeviceSetup::SetDword(platform::DeviceKey key, const std::string& name, uint32_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<std::string, uint32_t>* values = ValuesOf(key);
    if (values == nullptr) return false;
    // ValuesOf has already found the key, so m_keys[key] reads its name without adding an entry.
    if (std::count(m_failingWrites.begin(), m_failingWrites.end(), m_keys[key]) != 0) return Fail(5);
    (*values)[name] = value;
    return true;
}

bool VirtualDeviceSetup::DeleteValue(platform::DeviceKey key, const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::map<std::string, uint32_t>* values = ValuesOf(key);
    if (values == nullptr) return false;
    if (std::count(m_failingWrites.begin(), m_failingWrites.end(), m_keys[key]) != 0) return Fail(5);
    // Deleting an absent value records file-not-found and returns false.
    return values->erase(name) == 1 || Fail(kErrorFileNotFound);
}

platform::StateChange VirtualDeviceSetup::ChangeState(const std::string& instanceId, bool enable) {
    std::lock_guard<std::mutex> guard(m_lock);
    StateChangeEntry entry{instanceId, enable, false, platform::Clock().TickMs()};
    platform::StateChange result = platform::StateChange::Done;
    auto failure = m_failures.find({Upper(instanceId), enable});
    // A failure entry acts while its count is above 0, and each use takes one off. After that, or
    // with a count of 0 or less from the start, the change goes to the hub ports.
    if (failure != m_failures.end() && failure->second.times > 0) {
        result = failure->second.how;
        --failure->second.times;
    } else if (!m_ports.SetEnabled(instanceId, enable)) {
        result = platform::StateChange::ParametersFailed;
    }
    entry.done = result == platform::StateChange::Done;
    // Every result other than Done records no-such-devinst, whatever StateChange was planned, and
    // the entry is logged either way.
    if (!entry.done) m_lastError = kErrorNoSuchDevInst;
    m_changes.push_back(entry);
    return result;
}

uint32_t VirtualDeviceSetup::LastError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

}  // namespace sim

#pragma once
// The virtual host's device setup over the dock's device tree: each device's hardware key with
// its DWORD values, and disabling and enabling, which makes a device and what hangs below it
// vanish from every view of the tree until it is enabled again. Devices are known whether present
// or not. Failures of the state change can be injected per device; every change is recorded with
// its virtual time.
// Tests install it as the `deviceSetup` slot of platform::ScopedHost.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DeviceSetup.h"
#include "sim/views/VirtualHubPorts.h"

namespace sim {

struct StateChangeEntry {
    std::string instanceId;
    bool enable = false;
    bool done = false;
    uint64_t atMs = 0;
};

class VirtualDeviceSetup : public platform::IDeviceSetup {
public:
    static constexpr uint32_t kErrorNoSuchDevInst = 0xE000020B;
    static constexpr uint32_t kErrorFileNotFound = 2;
    static constexpr uint32_t kErrorInvalidHandle = 6;

    // `ports` must outlive this object.
    explicit VirtualDeviceSetup(VirtualHubPorts& ports);

    // The hardware key's values as a test sets and reads them.
    void SetValue(const std::string& instanceId, const std::string& name, uint32_t value);
    std::optional<uint32_t> Value(const std::string& instanceId, const std::string& name) const;
    // The next state changes of the device to `enable` fail with `how`, `times` times.
    void FailChange(const std::string& instanceId, bool enable, platform::StateChange how, int times = 1);
    // A value write to the device's key fails.
    void FailWrites(const std::string& instanceId);
    std::vector<StateChangeEntry> Changes() const;
    size_t OpenKeys() const;

    bool Known(const platform::Guid& interfaceClass, const std::string& instanceId) override;
    platform::DeviceKey OpenDeviceKey(const std::string& instanceId) override;
    void CloseKey(platform::DeviceKey key) override;
    bool QueryDword(platform::DeviceKey key, const std::string& name, uint32_t& value) override;
    bool SetDword(platform::DeviceKey key, const std::string& name, uint32_t value) override;
    bool DeleteValue(platform::DeviceKey key, const std::string& name) override;
    platform::StateChange ChangeState(const std::string& instanceId, bool enable) override;
    uint32_t LastError() override;

private:
    struct Failure {
        platform::StateChange how;
        int times;
    };
    // The device's key name (its instance ID, upper-cased); empty for an unknown device.
    std::string DeviceName(const std::string& instanceId) const;
    // The values of an open key; null (with the error set) for a key that is not open.
    std::map<std::string, uint32_t>* ValuesOf(platform::DeviceKey key);
    bool Fail(uint32_t error);

    VirtualHubPorts& m_ports;
    mutable std::mutex m_lock;
    std::map<std::string, std::map<std::string, uint32_t>> m_values;
    std::map<platform::DeviceKey, std::string> m_keys;
    platform::DeviceKey m_nextKey = 0x200;
    std::map<std::pair<std::string, bool>, Failure> m_failures;
    std::vector<std::string> m_failingWrites;
    std::vector<StateChangeEntry> m_changes;
    uint32_t m_lastError = 0;
};

}  // namespace sim

#pragma once
// The dock's Billboard/Power Delivery functions as the WinUSB driver reaches them: a function's
// file opens by its USB device or WinUSB interface path, and its control transfers go to the
// controller behind its hub (sim::KvPdController's function view). A software reset makes the
// function drop off the bus: its open files and handles fail from then on, and it comes back
// under the same instance ID after the dock's re-enumeration time (or never, when a test says so).
// Failures of the open and query steps can be injected per function.
// Tests install it as the `winUsb` slot of platform::ScopedHost.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/WinUsb.h"
#include "sim/dock/VirtualDock.h"
#include "sim/views/VirtualHubPorts.h"

namespace sim {

enum class WinUsbStep { OpenFile, Initialize, Speed, InterfaceSettings, Pipe };

// One control transfer as it reached a function (or was refused before).
struct WinUsbRequestEntry {
    std::string instanceId;
    platform::UsbSetupPacket setup;
    bool ok = false;
};

// A fault on the control transfers of one function: those whose bRequest (when set), wValue and
// wIndex (when set) match fail (stall), or take the whole dock off the bus as they are sent (the
// cable pulled: they and everything after them fail), or, executed, return reply byte
// `corruptByte` with every bit inverted.
struct WinUsbTransferFault {
    std::optional<uint8_t> request;
    uint16_t value = 0;
    std::optional<uint16_t> index;
    bool stall = true;
    bool disconnect = false;
    uint32_t corruptByte = 0;
    uint32_t times = 1;  // how often it acts; 0: on every matching transfer
};

class VirtualWinUsb : public platform::IWinUsb {
public:
    static constexpr uint32_t kErrorFileNotFound = 2;
    static constexpr uint32_t kErrorInvalidHandle = 6;
    static constexpr uint32_t kErrorGenFailure = 31;
    static constexpr uint32_t kErrorInvalidParameter = 87;
    static constexpr uint32_t kErrorDeviceNotConnected = 1167;
    static constexpr uint8_t kEndpoints = 2;

    // `dock` and `ports` must outlive this object.
    VirtualWinUsb(VirtualDock& dock, VirtualHubPorts& ports);

    void FailStep(const std::string& instanceId, WinUsbStep step);
    // The function stays off the bus after its next software reset.
    void NeverReturnAfterReset(const std::string& instanceId);
    void AddTransferFault(const std::string& instanceId, const WinUsbTransferFault& fault);
    std::vector<WinUsbRequestEntry> Requests() const;
    void ClearRequests();
    size_t OpenFiles() const;
    size_t OpenHandles() const;

    platform::WinUsbFile OpenFile(const std::string& path) override;
    void CloseFile(platform::WinUsbFile file) override;
    platform::WinUsbHandle Initialize(platform::WinUsbFile file) override;
    void Free(platform::WinUsbHandle handle) override;
    bool DeviceSpeed(platform::WinUsbHandle handle, uint8_t& speed) override;
    bool InterfaceSettings(platform::WinUsbHandle handle, uint8_t alternate,
                           platform::WinUsbInterfaceSettings& out) override;
    bool Pipe(platform::WinUsbHandle handle, uint8_t alternate, uint8_t index, platform::WinUsbPipeInfo& out) override;
    bool ControlTransfer(platform::WinUsbHandle handle, const platform::UsbSetupPacket& setup,
                         std::span<uint8_t> data, uint32_t& transferred) override;
    bool SetPowerPolicy(platform::WinUsbHandle handle, uint32_t policy, uint8_t value) override;
    uint32_t LastError() override;

private:
    struct Opened {
        int node = -1;
        uint32_t generation = 0;
    };

    int FindFunction(const std::string& path) const;
    // The function behind a handle while it is still the one opened; -1 (error set) otherwise.
    int Live(platform::WinUsbHandle handle);
    bool Fails(int node, WinUsbStep step);
    bool Fail(uint32_t error);
    bool Transfer(int node, const platform::UsbSetupPacket& setup, std::span<uint8_t> data);
    // A transfer that a fault of the dock's plan picked.
    bool FaultedTransfer(int node, const platform::UsbSetupPacket& setup, std::span<uint8_t> data,
                         const FaultRule& fault, uint32_t& transferred);
    // The fault that acts on this transfer, counted as having acted.
    std::optional<WinUsbTransferFault> TakeFault(int node, const platform::UsbSetupPacket& setup);

    VirtualDock& m_dock;
    VirtualHubPorts& m_ports;
    mutable std::mutex m_lock;
    std::map<platform::WinUsbFile, Opened> m_files;
    std::map<platform::WinUsbHandle, platform::WinUsbFile> m_handles;
    intptr_t m_next = 0x300;
    std::set<std::pair<int, WinUsbStep>> m_failing;
    std::set<int> m_neverReturn;
    struct ArmedFault {
        int node;
        WinUsbTransferFault fault;
        uint32_t acted;
    };
    std::vector<ArmedFault> m_faults;
    std::vector<WinUsbRequestEntry> m_requests;
    uint32_t m_lastError = 0;
};

}  // namespace sim

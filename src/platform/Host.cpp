/*
 * Keeps the process-wide set of platform interfaces that every accessor below returns. The set
 * starts as SystemHost(). Install lays a caller's Host over a fresh system set, so any slot the
 * caller left null gets the system implementation. ScopedHost swaps a set in for its lifetime and
 * puts the old one back. An accessor whose slot is still null aborts the process.
 */
#include "platform/Host.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// A function-local static, so the system host is built on first use and later assignments
// overwrite it in place.
Host& Installed() {
    static Host host = SystemHost();
    return host;
}

template <typename T>
T& Required(T* p, const char* what) {
    if (p == nullptr) {
        // A missing interface is a wiring fault of the build, never a run-time condition.
        std::fprintf(stderr, "platform: no implementation of %s is installed\n", what);
        // Aborts rather than returns, since each accessor must hand back a reference.
        std::abort();
    }
    return *p;
}

template <typename T>
void Fill(T*& slot, T* fallback) {
    // Only a null slot takes the fallback; an interface the caller supplied is kept.
    if (slot == nullptr) slot = fallback;
}

}  // namespace

const Host& Current() { return Installed(); }

void Install(const Host& host) {
    // For example, a Host with only clock set keeps that clock and takes every other listed slot
    // from this system set.
    Host system = SystemHost();
    Host merged = host;
    Fill(merged.clock, system.clock);
    Fill(merged.files, system.files);
    Fill(merged.console, system.console);
    Fill(merged.guids, system.guids);
    Fill(merged.text, system.text);
    Fill(merged.profile, system.profile);
    Fill(merged.ini, system.ini);
    Fill(merged.os, system.os);
    Fill(merged.services, system.services);
    Fill(merged.processes, system.processes);
    Fill(merged.devices, system.devices);
    Fill(merged.hubPorts, system.hubPorts);
    Fill(merged.deviceTree, system.deviceTree);
    Fill(merged.deviceSetup, system.deviceSetup);
    Fill(merged.winUsb, system.winUsb);
    Fill(merged.ui, system.ui);
    Fill(merged.registry, system.registry);
    Fill(merged.debugOutput, system.debugOutput);
    Fill(merged.notifications, system.notifications);
    Fill(merged.runningProcesses, system.runningProcesses);
    Fill(merged.windows, system.windows);
    Fill(merged.hid, system.hid);
    // References from an earlier Current() point at this same object, so they see the merged set.
    Installed() = merged;
}

// The previous set is copied before Install, so nested ScopedHosts unwind back to the first one.
ScopedHost::ScopedHost(const Host& host) : m_previous(Current()) { Install(host); }
// Restores the saved copy directly, without merging.
ScopedHost::~ScopedHost() { Installed() = m_previous; }

// The slot is read at each call, but the returned reference stays bound to that object after
// Install or a ScopedHost changes the set.
IClock& Clock() { return Required(Current().clock, "the clock"); }
IFileSystem& Files() { return Required(Current().files, "files"); }
IConsole& Console() { return Required(Current().console, "the console"); }
IGuidSource& Guids() { return Required(Current().guids, "GUID creation"); }
ITextCodec& Text() { return Required(Current().text, "text conversion"); }
IProfile& Profile() { return Required(Current().profile, "profile functions"); }
IIniLoader& Ini() { return Required(Current().ini, "the INI reader"); }
IOsInfo& Os() { return Required(Current().os, "OS queries"); }
IServiceManager& Services() { return Required(Current().services, "services"); }
IProcessLauncher& Processes() { return Required(Current().processes, "processes"); }
IDevicePort& Devices() { return Required(Current().devices, "device I/O controls"); }
IHubPorts& HubPorts() { return Required(Current().hubPorts, "hub port queries"); }
IDeviceTree& DeviceTree() { return Required(Current().deviceTree, "the device tree"); }
IDeviceSetup& DeviceSetup() { return Required(Current().deviceSetup, "device setup"); }
IWinUsb& WinUsb() { return Required(Current().winUsb, "WinUSB"); }
IUserInterface& Ui() { return Required(Current().ui, "the user interface"); }
IRegistry& Registry() { return Required(Current().registry, "the registry"); }
IDebugOutput& DebugOutput() { return Required(Current().debugOutput, "the debug-string output"); }
IDeviceNotifications& Notifications() { return Required(Current().notifications, "device notifications"); }
IRunningProcesses& RunningProcesses() { return Required(Current().runningProcesses, "the process list"); }
ITopLevelWindows& Windows() { return Required(Current().windows, "the top-level windows"); }
IHid& Hid() { return Required(Current().hid, "HID devices"); }

}  // namespace platform

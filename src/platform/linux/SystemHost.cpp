/*
 * Assembles the Host for the real Linux machine. Each service is a function-local static created
 * on the first call. Clock, files, processes, console, text, GUIDs and profile and INI loading use
 * working Linux code. Windows-only facilities get the Unavailable classes and NoTopLevelWindows.
 */
#include <random>
#include <cstdio>

#include "platform/Console.h"
#include "platform/DebugOutput.h"
#include "platform/Guid.h"
#include "platform/Host.h"
#include "platform/Latin1TextCodec.h"
#include "platform/linux/ConsoleUserInterface.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "platform/linux/UnavailableDeviceNotifications.h"
#include "platform/linux/UnavailableDesktop.h"
#include "platform/linux/UnavailableDeviceSetup.h"
#include "platform/linux/UnavailableHid.h"
#include "platform/linux/UnavailableHubPorts.h"
#include "platform/linux/UnavailableOsInfo.h"
#include "platform/linux/UnavailableRegistry.h"
#include "platform/linux/InihIniLoader.h"
#include "platform/ProfileFile.h"

namespace platform {
namespace {

class StdoutConsole : public IConsole {
public:
    // fwrite writes exactly text.size() bytes, so views without a terminating NUL or with embedded
    // NULs work.
    void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void WriteError(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
    // Only stdout is flushed; the C library leaves stderr unbuffered by default.
    void Flush() override { std::fflush(stdout); }
};

// No debugger watches the program: its debug strings go nowhere.
class UnwatchedDebugOutput : public IDebugOutput {
public:
    void Write(std::string_view) override {}
};

// Random (version 4) GUIDs.
class RandomGuidSource : public IGuidSource {
public:
    // Each of the 16 bytes takes the low 8 bits of one random_device draw. Byte 6 gets version 4
    // in its high nibble and byte 8 gets the variant bits 10. The bytes then fill the fields
    // big-endian: bytes 12 34 56 78 give data1 0x12345678. It always reports success.
    bool Create(Guid& out) override {
        std::random_device rd;
        uint8_t bytes[16];
        for (auto& b : bytes) b = static_cast<uint8_t>(rd());
        bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
        out.data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                    static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
        out.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
        out.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
        for (int i = 0; i < 8; ++i) out.data4[i] = bytes[8 + i];
        return true;
    }
};

}  // namespace

// Statics are built once, with thread-safe initialization, and live until exit. Every returned
// Host points at the same objects, and copying a Host copies only pointers.
Host SystemHost() {
    static LinuxClock clock;
    static LinuxFileSystem files;
    static StdoutConsole console;
    static RandomGuidSource guids;
    static Latin1TextCodec text;
    static UnavailableOsInfo os;
    static UnavailableServiceManager services;
    static LinuxProcessLauncher processes;
    static ProfileFile profile;
    static InihIniLoader ini;
    static UnavailableHubPorts hubPorts;
    static UnavailableDeviceTree deviceTree;
    static UnavailableDeviceSetup deviceSetup;
    static UnavailableWinUsb winUsb;
    static ConsoleUserInterface ui;
    static UnavailableRegistry registry;
    static UnwatchedDebugOutput debugOutput;
    static UnavailableDeviceNotifications notifications;
    static UnavailableRunningProcesses runningProcesses;
    static NoTopLevelWindows windows;
    static UnavailableHid hid;
    Host host;
    host.clock = &clock;
    host.files = &files;
    host.console = &console;
    host.guids = &guids;
    host.text = &text;
    host.os = &os;
    host.services = &services;
    host.processes = &processes;
    host.profile = &profile;
    host.ini = &ini;
    host.hubPorts = &hubPorts;
    host.deviceTree = &deviceTree;
    host.deviceSetup = &deviceSetup;
    host.winUsb = &winUsb;
    host.ui = &ui;
    host.registry = &registry;
    host.debugOutput = &debugOutput;
    host.notifications = &notifications;
    host.runningProcesses = &runningProcesses;
    host.windows = &windows;
    host.hid = &hid;
    return host;
}

}  // namespace platform

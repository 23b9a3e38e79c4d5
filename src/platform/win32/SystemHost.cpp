/*
 * Builds the Windows host by pointing each interface slot of a Host at an implementation held in a
 * function-local static. The statics are made on the first call and shared by every Host returned
 * later, so all hosts reach the same objects for the rest of the process. Text goes through the
 * ANSI code page codec, and INI reading goes through the profile-based loader.
 */
#include "platform/Host.h"
#include "platform/ProfileIniLoader.h"
#include "platform/win32/Win32Clock.h"
#include "platform/win32/Win32Console.h"
#include "platform/win32/Win32DeviceNotifications.h"
#include "platform/win32/Win32DevicePort.h"
#include "platform/win32/Win32DeviceSetup.h"
#include "platform/win32/Win32DeviceTree.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32GuidSource.h"
#include "platform/win32/Win32Hid.h"
#include "platform/win32/Win32HubPorts.h"
#include "platform/win32/Win32OsInfo.h"
#include "platform/win32/Win32ProcessLauncher.h"
#include "platform/win32/Win32Profile.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/Win32RunningProcesses.h"
#include "platform/win32/Win32Text.h"
#include "platform/win32/Win32TopLevelWindows.h"
#include "platform/win32/Win32UserInterface.h"
#include "platform/win32/Win32WinUsb.h"

namespace platform {

// The dialog host runs the dialogs of the program's resources: a program that shows them links
// platform_dialogs.
Host SystemHost() {
    // Function-local statics are constructed once, on the first call, and C++11 makes that
    // construction thread-safe. The addresses stored below therefore stay valid after this
    // function returns.
    static Win32Clock clock;
    static Win32FileSystem files;
    static Win32Console console;
    static Win32GuidSource guids;
    static AnsiCodePageCodec text;
    static Win32Profile profile;
    static ProfileIniLoader ini;
    static Win32OsInfo os;
    static Win32ServiceManager services;
    static Win32ProcessLauncher processes;
    static Win32DevicePort devices;
    static Win32HubPorts hubPorts;
    static Win32DeviceTree deviceTree;
    static Win32DeviceSetup deviceSetup;
    static Win32WinUsb winUsb;
    static Win32Hid hid;
    static Win32Registry registry;
    static Win32DebugOutput debugOutput;
    static Win32DeviceNotifications notifications;
    static Win32UserInterface ui;
    static Win32RunningProcesses runningProcesses;
    static Win32TopLevelWindows windows;
    // A new Host is filled on each call, but each call stores the same addresses, so two hosts
    // never hold separate clocks, registries or listeners.
    Host host;
    host.clock = &clock;
    host.files = &files;
    host.console = &console;
    host.guids = &guids;
    host.text = &text;
    host.profile = &profile;
    host.ini = &ini;
    host.os = &os;
    host.services = &services;
    host.processes = &processes;
    host.devices = &devices;
    host.hubPorts = &hubPorts;
    host.deviceTree = &deviceTree;
    host.deviceSetup = &deviceSetup;
    host.winUsb = &winUsb;
    host.hid = &hid;
    host.registry = &registry;
    host.debugOutput = &debugOutput;
    host.notifications = &notifications;
    host.ui = &ui;
    host.runningProcesses = &runningProcesses;
    host.windows = &windows;
    return host;
}

}  // namespace platform

#pragma once
// The installed platform: one set of interfaces through which the system reaches its operating
// system. The program installs the system's own implementation at start; tests install virtual
// pieces (clock, host, dock) for their duration with ScopedHost.

namespace platform {

class IClock;
class IFileSystem;
class IConsole;
class IDebugOutput;
class IGuidSource;
class ITextCodec;
class IProfile;
class IIniLoader;
class IOsInfo;
class IServiceManager;
class IProcessLauncher;
class IDevicePort;
class IHubPorts;
class IDeviceTree;
class IDeviceSetup;
class IWinUsb;
class IUserInterface;
class IRegistry;
class IDeviceNotifications;
class IRunningProcesses;
class ITopLevelWindows;
class IHid;

struct Host {
    IClock* clock = nullptr;
    IFileSystem* files = nullptr;
    IConsole* console = nullptr;
    IGuidSource* guids = nullptr;
    ITextCodec* text = nullptr;
    IProfile* profile = nullptr;
    IIniLoader* ini = nullptr;
    IOsInfo* os = nullptr;
    IServiceManager* services = nullptr;
    IProcessLauncher* processes = nullptr;
    IDevicePort* devices = nullptr;
    IHubPorts* hubPorts = nullptr;
    IDeviceTree* deviceTree = nullptr;
    IDeviceSetup* deviceSetup = nullptr;
    IWinUsb* winUsb = nullptr;
    IUserInterface* ui = nullptr;
    IRegistry* registry = nullptr;
    IDebugOutput* debugOutput = nullptr;
    IDeviceNotifications* notifications = nullptr;
    IRunningProcesses* runningProcesses = nullptr;
    ITopLevelWindows* windows = nullptr;
    IHid* hid = nullptr;
};

// The operating system's own implementation of every interface it has.
Host SystemHost();

// The host in force. Before any Install it is SystemHost(). A host is installed (or a ScopedHost
// ends) only while no other thread of the system runs: the program installs its host at start,
// and a test installs its host before it starts threads and ends it after they are joined.
const Host& Current();
// Installs `host`; members left null take the system's implementation.
void Install(const Host& host);

// Installs a host for one scope and restores the previous one afterwards.
class ScopedHost {
public:
    explicit ScopedHost(const Host& host);
    ~ScopedHost();
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

private:
    Host m_previous;
};

IClock& Clock();
IFileSystem& Files();
IConsole& Console();
IGuidSource& Guids();
ITextCodec& Text();
IProfile& Profile();
IIniLoader& Ini();
IOsInfo& Os();
IServiceManager& Services();
IProcessLauncher& Processes();
IDevicePort& Devices();
IHubPorts& HubPorts();
IDeviceTree& DeviceTree();
IDeviceSetup& DeviceSetup();
IWinUsb& WinUsb();
IUserInterface& Ui();
IRegistry& Registry();
IDebugOutput& DebugOutput();
IDeviceNotifications& Notifications();
IRunningProcesses& RunningProcesses();
ITopLevelWindows& Windows();
IHid& Hid();

}  // namespace platform

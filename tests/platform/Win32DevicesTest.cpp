// The device adapters where no dock, no filter driver and no WinUSB device is: every one fails
// cleanly with "no device". The device-change listener's hidden window comes and goes, and reads
// of its broadcast records stay within the size each record gives.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>

#include <cstring>
#include <vector>

#include "platform/DeviceTree.h"
#include "platform/win32/Win32DeviceNotifications.h"
#include "platform/win32/Win32DevicePort.h"
#include "platform/win32/Win32DeviceSetup.h"
#include "platform/win32/Win32DeviceTree.h"
#include "platform/win32/Win32Hid.h"
#include "platform/win32/Win32HubPorts.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/Win32TopLevelWindows.h"
#include "platform/win32/Win32WinUsb.h"

namespace {

using namespace platform;

// An instance ID that names no device; every lookup below that uses it must fail.
constexpr const char* kNoInstance = "USB\\VID_0000&PID_0000\\NO_SUCH_DEVICE";

// The filter driver's device name fails to open with file-not-found. The service manager neither
// finds nor can query the service, and QueryConfig reports OpenService as the step where it
// stopped.
TEST(Win32DevicesTest, WithoutTheFilterDriverItsPortDoesNotOpenAndSaysWhy) {
    Win32DevicePort port;
    EXPECT_EQ(port.Open("\\\\.\\kvusbflt"), kInvalidDevice);
    EXPECT_EQ(port.LastError(), kErrorFileNotFound);
    Win32ServiceManager services;
    EXPECT_FALSE(services.Exists("kvusbflt"));
    EXPECT_FALSE(services.IsRunning("KvUsbFltService"));
    ServiceConfig config;
    ServiceFailure failure;
    EXPECT_FALSE(services.QueryConfig("kvusbflt", config, failure));
    EXPECT_EQ(failure.step, ServiceStep::OpenService);
}

TEST(Win32DevicesTest, NoHubNoWinUsbDeviceAndNoDeviceNodeAreFound) {
    Win32HubPorts hubs;
    EXPECT_EQ(hubs.Open("\\\\.\\NoSuchHub"), kInvalidHub);
    Win32WinUsb winUsb;
    EXPECT_EQ(winUsb.OpenFile("\\\\?\\usb#vid_0000&pid_0000#none#{6f0c2e91-7a44-4d3b-b815-2c9e70d41a63}"),
              kNoWinUsbFile);
    // Only a nonzero error is required; the exact code for a missing WinUSB path is left open.
    EXPECT_NE(winUsb.LastError(), 0u);

    Win32DeviceTree tree;
    std::vector<DeviceInterface> found;
    // PresentInterfaces may fail outright when no device exists, so the list is checked only when
    // it succeeds, and then it must be empty.
    if (tree.PresentInterfaces(kKvWinUsbInterface, found)) {
        EXPECT_TRUE(found.empty());
    }
    std::vector<std::string> paths;
    EXPECT_FALSE(tree.InterfacesOf(kNoInstance, kUsbHubInterface, paths));
    DevNode node = 0;
    EXPECT_FALSE(tree.Locate(kNoInstance, node));
    std::string text;
    EXPECT_FALSE(tree.Property(kNoInstance, DeviceProperty::DriverKey, text));

    Win32DeviceSetup setup;
    EXPECT_FALSE(setup.Known(kUsbHubInterface, kNoInstance));
    EXPECT_EQ(setup.OpenDeviceKey(kNoInstance), kNoDeviceKey);
    EXPECT_NE(setup.LastError(), 0u);
    // Any result other than Done passes, since which failure ChangeState reports is left open.
    EXPECT_NE(setup.ChangeState(kNoInstance, false), StateChange::Done);
}

TEST(Win32DevicesTest, NoHidDeviceOpensAndTheListHoldsNoDock) {
    Win32Hid hid;
    EXPECT_EQ(hid.Open("\\\\?\\hid#vid_0000&pid_0000&mi_00#none#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
              kInvalidHid);
    EXPECT_NE(hid.LastError(), 0u);
    std::vector<std::string> paths;
    // Other HID devices may be present on the host, so the check is only that none of their paths
    // carries vid_0000.
    if (hid.PresentInterfaces(paths)) {
        for (const std::string& path : paths) EXPECT_EQ(path.find("vid_0000"), std::string::npos) << path;
    }
}

TEST(Win32DevicesTest, ASubscriptionOpensItsListenerAndEndsIt) {
    Win32DeviceNotifications notifications;
    int heard = 0;
    Win32TopLevelWindows windows;
    // The listener's name is the class of its hidden window; two listeners of one name share it.
    constexpr const char* kName = "Win32DevicesTestListener";
    // The callback only counts. No device change is produced, so heard must stay zero.
    auto hear = [&](const DeviceBroadcast&) { ++heard; };
    // Two subscriptions to different interface classes under one name must get distinct handles
    // but share one window class.
    const Subscription first = notifications.Subscribe(kUsbHubInterface, kName, hear);
    const Subscription second = notifications.Subscribe(kKvWinUsbInterface, kName, hear);
    ASSERT_NE(first, kNoSubscription);
    ASSERT_NE(second, kNoSubscription);
    EXPECT_NE(first, second);
    EXPECT_TRUE(windows.ClassExists(kName));
    // After the first unsubscribe the class remains for the second listener, and only the last
    // unsubscribe removes it.
    notifications.Unsubscribe(first);
    notifications.Unsubscribe(first);  // a second end does nothing
    EXPECT_TRUE(windows.ClassExists(kName)) << "the second listener's window";
    notifications.Unsubscribe(second);
    EXPECT_FALSE(windows.ClassExists(kName));
    EXPECT_EQ(heard, 0);
}

// A broadcast record of `declaredSize` bytes by its header, in a buffer that goes on beyond it
// with the hub interface's class and a name, as memory after a short record might.
std::vector<uint8_t> Record(DWORD type, DWORD declaredSize, const char* nameInRecord) {
    // 128 zero bytes leave room past any declared size, so a reader that ignored dbcc_size would
    // find the class and name there and fail the expectations.
    std::vector<uint8_t> bytes(128, 0);
    DEV_BROADCAST_DEVICEINTERFACE_A full{};
    full.dbcc_size = declaredSize;
    full.dbcc_devicetype = type;
    // This class is the one each DeviceInterface case compares against kUsbHubInterface.
    full.dbcc_classguid = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
    std::memcpy(bytes.data(), &full, sizeof full);
    // The name and its terminator are copied at dbcc_name's offset, whatever declaredSize says.
    std::memcpy(bytes.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name), nameInRecord,
                std::strlen(nameInRecord) + 1);
    return bytes;
}

TEST(Win32DevicesTest, ABroadcastRecordIsReadOnlyWithinItsDeclaredSize) {
    // Sizes are built from where each record type's name starts, so a case can end the record a
    // set number of name bytes in.
    constexpr size_t kInterfaceName = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    constexpr size_t kPortName = offsetof(DEV_BROADCAST_PORT_A, dbcp_name);
    struct Case {
        const char* what;
        DWORD type;
        DWORD size;
        BroadcastKind kind;
        const char* name;
    };
    // Worked: a declared size of kInterfaceName plus 4 leaves room for four name characters, so
    // only the first four of the name survive. A size of 20 ends inside the class and 8 is shorter
    // than a header, so both give Other with no name.
    const Case cases[] = {
        {"a whole interface record", DBT_DEVTYP_DEVICEINTERFACE, kInterfaceName + 9, BroadcastKind::DeviceInterface,
         R"(\\?\hub#1)"},
        {"a header alone that says interface", DBT_DEVTYP_DEVICEINTERFACE, sizeof(DEV_BROADCAST_HDR),
         BroadcastKind::Other, ""},
        {"an interface record cut inside its class", DBT_DEVTYP_DEVICEINTERFACE, 20, BroadcastKind::Other, ""},
        {"a name cut by the record's end", DBT_DEVTYP_DEVICEINTERFACE, kInterfaceName + 4,
         BroadcastKind::DeviceInterface, R"(\\?\)"},
        {"a header shorter than a header", DBT_DEVTYP_DEVICEINTERFACE, 8, BroadcastKind::Other, ""},
        {"a port record without room for a name", DBT_DEVTYP_PORT, kPortName, BroadcastKind::Port, ""},
        {"a port name cut by the record's end", DBT_DEVTYP_PORT, kPortName + 2, BroadcastKind::Port, R"(\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The port's name lies where an interface record's class would: both start at the header's end.
        const char* name = c.type == DBT_DEVTYP_PORT ? "" : R"(\\?\hub#1)";
        std::vector<uint8_t> bytes = Record(c.type, c.size, name);
        // Nine bytes copy the port name with its terminator.
        if (c.type == DBT_DEVTYP_PORT) std::memcpy(bytes.data() + kPortName, R"(\\.\COM1)", 9);
        // Every case is an arrival, so the event must be Arrival whatever the record's kind or
        // size.
        const DeviceBroadcast b = TranslateDeviceChange(DBT_DEVICEARRIVAL, bytes.data());
        EXPECT_EQ(b.event, DeviceEvent::Arrival);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.name, c.name);
        if (c.kind == BroadcastKind::DeviceInterface) {
            EXPECT_TRUE(SameGuid(b.interfaceClass, kUsbHubInterface));
        }
    }
    // A null record still yields a broadcast, of kind Other.
    EXPECT_EQ(TranslateDeviceChange(DBT_DEVICEREMOVECOMPLETE, nullptr).kind, BroadcastKind::Other);
}

}  // namespace

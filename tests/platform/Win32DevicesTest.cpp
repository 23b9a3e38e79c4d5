// The device adapters where no dock, no filter driver and no WinUSB device is: every one fails
// cleanly with "no device". The device-change listener's hidden window comes and goes.
#include <gtest/gtest.h>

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

constexpr const char* kNoInstance = "USB\\VID_0000&PID_0000\\NO_SUCH_DEVICE";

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
    EXPECT_NE(winUsb.LastError(), 0u);

    Win32DeviceTree tree;
    std::vector<DeviceInterface> found;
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
    EXPECT_NE(setup.ChangeState(kNoInstance, false), StateChange::Done);
}

TEST(Win32DevicesTest, NoHidDeviceOpensAndTheListHoldsNoDock) {
    Win32Hid hid;
    EXPECT_EQ(hid.Open("\\\\?\\hid#vid_0000&pid_0000&mi_00#none#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
              kInvalidHid);
    EXPECT_NE(hid.LastError(), 0u);
    std::vector<std::string> paths;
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
    auto hear = [&](const DeviceBroadcast&) { ++heard; };
    const Subscription first = notifications.Subscribe(kUsbHubInterface, kName, hear);
    const Subscription second = notifications.Subscribe(kKvWinUsbInterface, kName, hear);
    ASSERT_NE(first, kNoSubscription);
    ASSERT_NE(second, kNoSubscription);
    EXPECT_NE(first, second);
    EXPECT_TRUE(windows.ClassExists(kName));
    notifications.Unsubscribe(first);
    notifications.Unsubscribe(first);  // a second end does nothing
    EXPECT_TRUE(windows.ClassExists(kName)) << "the second listener's window";
    notifications.Unsubscribe(second);
    EXPECT_FALSE(windows.ClassExists(kName));
    EXPECT_EQ(heard, 0);
}

}  // namespace

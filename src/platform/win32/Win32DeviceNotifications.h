#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DeviceNotifications.h"

namespace platform {

// What a WM_DEVICECHANGE message tells: its event `code` and its broadcast `record` (or null). No
// field is read beyond the size that the record's header gives: a device-interface record too
// short to hold its class tells nothing, and a name ends at the record's end at the latest.
DeviceBroadcast TranslateDeviceChange(uintptr_t code, const void* record);

// Device-change broadcasts of Windows: each subscription owns a hidden top-level window of the
// window class its listener names, on a thread of its own, registered for the arrivals and
// removals of its interface class (a hidden top-level window also hears the broadcasts that reach
// every window). The handler runs on that thread; Unsubscribe closes the window and joins the
// thread.
class Win32DeviceNotifications : public IDeviceNotifications {
public:
    class Listener;

    Win32DeviceNotifications();
    ~Win32DeviceNotifications() override;
    Subscription Subscribe(const Guid& interfaceClass, const std::string& listenerName, Handler handler) override;
    void Unsubscribe(Subscription subscription) override;

private:
    std::mutex m_lock;
    Subscription m_next = 1;
    std::map<Subscription, std::unique_ptr<Listener>> m_listeners;
};

}  // namespace platform

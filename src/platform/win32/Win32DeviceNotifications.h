#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DeviceNotifications.h"

namespace platform {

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

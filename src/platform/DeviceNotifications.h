#pragma once
// Device-change notifications as the platform broadcasts them: the arrivals and removals of the
// device interfaces of one class that a subscriber asked for, and the broadcasts that reach every
// listener whatever it asked for (volumes, ports, other events). The subscriber picks what it
// needs; the platform delivers each notification as it happens.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Guid.h"

namespace platform {

enum class DeviceEvent {
    Arrival,         // a device (or interface) arrived
    RemoveComplete,  // it is gone
    Other,           // any other device-change event (query remove, node changes, ...)
};

// What a notification is about.
enum class BroadcastKind {
    DeviceInterface,
    Volume,
    Port,
    Other,
};

struct DeviceBroadcast {
    DeviceEvent event = DeviceEvent::Other;
    BroadcastKind kind = BroadcastKind::Other;
    Guid interfaceClass;  // a device interface's class
    std::string name;     // the interface path, the port's name; empty for others
};

using Subscription = uint32_t;
constexpr Subscription kNoSubscription = 0;

class IDeviceNotifications {
public:
    using Handler = std::function<void(const DeviceBroadcast&)>;

    virtual ~IDeviceNotifications() = default;
    // Delivers to `handler` the arrivals and removals of the interfaces of `interfaceClass` and
    // every broadcast to all listeners, until Unsubscribe. `listenerName` names the subscriber's
    // listener (on Windows the class of the hidden window that receives the broadcasts). The
    // handler runs on a thread of the platform's and must return promptly. kNoSubscription when
    // none can be made.
    virtual Subscription Subscribe(const Guid& interfaceClass, const std::string& listenerName, Handler handler) = 0;
    // Ends the subscription: no call of its handler runs once this returns.
    virtual void Unsubscribe(Subscription subscription) = 0;
};

}  // namespace platform

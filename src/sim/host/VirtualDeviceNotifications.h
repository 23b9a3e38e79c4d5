#pragma once
// The virtual host's device-change broadcasts: each interface arrival or removal that the virtual
// dock's device tree announces reaches the subscribers of that interface class, and a broadcast to
// every listener (a volume, a port) reaches every subscriber, at once and in order, on the thread
// where it happens (at its virtual time). Every delivery is recorded; open subscriptions are
// counted.
// Tests install it as the `notifications` slot of platform::ScopedHost.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceNotifications.h"

namespace sim {

// One broadcast as the host sent it, with its virtual time.
struct BroadcastEntry {
    platform::DeviceBroadcast broadcast;
    uint64_t atMs = 0;
};

class VirtualDeviceNotifications : public platform::IDeviceNotifications {
public:
    platform::Subscription Subscribe(const platform::Guid& interfaceClass, const std::string& listenerName,
                                     Handler handler) override;
    void Unsubscribe(platform::Subscription subscription) override;

    // An interface of `interfaceClass` arrived or is gone.
    void Announce(const platform::Guid& interfaceClass, platform::DeviceEvent event, const std::string& path);
    // A broadcast to every listener, whatever it subscribed to.
    void Broadcast(const platform::DeviceBroadcast& broadcast);
    // The next subscriptions cannot be made.
    void FailSubscriptions(bool fail);

    size_t OpenSubscriptions() const;
    // The listener names of the open subscriptions, in the order they were made.
    std::vector<std::string> ListenerNames() const;
    std::vector<BroadcastEntry> Sent() const;
    void ClearSent();

private:
    struct Subscriber {
        platform::Guid interfaceClass;
        std::string listenerName;
        Handler handler;
    };
    void Deliver(const platform::DeviceBroadcast& broadcast, bool everyone);

    // Held while a handler runs, so that no handler call outlives its Unsubscribe.
    mutable std::recursive_mutex m_lock;
    std::map<platform::Subscription, Subscriber> m_subscribers;
    platform::Subscription m_next = 1;
    bool m_fail = false;
    std::vector<BroadcastEntry> m_sent;
};

}  // namespace sim

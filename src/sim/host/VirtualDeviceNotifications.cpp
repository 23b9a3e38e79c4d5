/*
 * Keeps a map of handlers by subscription id and delivers each broadcast to the matching handlers
 * synchronously under a recursive lock, so a handler may subscribe or unsubscribe on its own
 * thread. Announce wraps an interface event as a broadcast filtered by interface class; Broadcast
 * reaches every subscriber. Every delivery is logged with the installed clock's tick.
 */
#include "sim/host/VirtualDeviceNotifications.h"

#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"

namespace sim {

platform::Subscription VirtualDeviceNotifications::Subscribe(const platform::Guid& interfaceClass,
                                                             const std::string& listenerName, Handler handler) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Ids start at 1 and only increase, so they are never reused; a failure or an empty handler
    // gets kNoSubscription and stores nothing.
    if (m_fail || !handler) return platform::kNoSubscription;
    const platform::Subscription id = m_next++;
    m_subscribers[id] = Subscriber{interfaceClass, listenerName, std::move(handler)};
    return id;
}

void VirtualDeviceNotifications::Unsubscribe(platform::Subscription subscription) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_subscribers.erase(subscription);
}

void VirtualDeviceNotifications::Announce(const platform::Guid& interfaceClass, platform::DeviceEvent event,
                                          const std::string& path) {
    platform::DeviceBroadcast broadcast;
    broadcast.event = event;
    broadcast.kind = platform::BroadcastKind::DeviceInterface;
    broadcast.interfaceClass = interfaceClass;
    broadcast.name = path;
    Deliver(broadcast, false);
}

void VirtualDeviceNotifications::Broadcast(const platform::DeviceBroadcast& broadcast) { Deliver(broadcast, true); }

void VirtualDeviceNotifications::Deliver(const platform::DeviceBroadcast& broadcast, bool everyone) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Logged even when no subscriber matches.
    m_sent.push_back({broadcast, platform::Clock().TickMs()});
    // A copy: a handler may end its own subscription.
    const std::map<platform::Subscription, Subscriber> subscribers = m_subscribers;
    for (const auto& [id, subscriber] : subscribers) {
        // Skips a subscriber that an earlier handler removed during this delivery; a subscription
        // made during it is not in the copy, so it misses this broadcast.
        if (m_subscribers.count(id) == 0) continue;
        if (everyone || platform::SameGuid(subscriber.interfaceClass, broadcast.interfaceClass))
            subscriber.handler(broadcast);
    }
}

void VirtualDeviceNotifications::FailSubscriptions(bool fail) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fail = fail;
}

size_t VirtualDeviceNotifications::OpenSubscriptions() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_subscribers.size();
}

std::vector<std::string> VirtualDeviceNotifications::ListenerNames() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<std::string> names;
    // The map is ordered by id, and ids increase with each Subscribe, which gives the order the
    // subscriptions were made in.
    for (const auto& [id, subscriber] : m_subscribers) names.push_back(subscriber.listenerName);
    return names;
}

std::vector<BroadcastEntry> VirtualDeviceNotifications::Sent() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sent;
}

void VirtualDeviceNotifications::ClearSent() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_sent.clear();
}

}  // namespace sim

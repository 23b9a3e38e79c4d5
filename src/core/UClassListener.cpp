/*
 * Runs the listener's thread: Run subscribes to the class's notifications, reports the initial
 * change, then waits on the stop event and m_changed, with a timeout from the debounce. Broadcasts
 * arrive through OnBroadcast, which feeds the debounce under m_lock and wakes the thread; after
 * each wake TakeDueFlags collects what is due and OnDeviceChange reports it.
 */
#include "core/UClassListener.h"

#include "platform/Clock.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"

UClassListener::UClassListener() : m_interfaceGuid(platform::kUsbHubInterface) {}

UClassListener::~UClassListener() { StopAndJoin(); }

uint32_t UClassListener::GetInterval() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_debounce.Interval();
}

void UClassListener::SetInterval(uint32_t ms) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_debounce.SetInterval(ms);
}

void UClassListener::IgnoreFor(uint32_t ms) { m_debounce.IgnoreUntil(platform::Clock().TickMs() + ms); }

bool UClassListener::Start() {
    m_debounce.IgnoreUntil(0);
    return UThread::Start();
}

bool UClassListener::Stop() {
    std::lock_guard<std::mutex> guard(m_stopLock);
    if (!Running()) return false;
    // Ignoring everything first keeps broadcasts that arrive while the thread stops from waking it
    // or being reported.
    m_debounce.IgnoreUntil(kvi::DeviceChangeDebounce::kIgnoreAll);
    return UThread::Stop(kStopTimeoutMs);
}

void UClassListener::StopAndJoin() {
    // Stop gives false both when no thread ran and on a time-out; Running tells the two apart, and
    // the second Stop waits without limit.
    if (!Stop() && Running()) UThread::Stop();
}

void UClassListener::OnBroadcast(const platform::DeviceBroadcast& broadcast) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_debounce.Take(broadcast, platform::Clock().TickMs())) m_changed.Set();
}

uint32_t UClassListener::NextWaitMs() {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<uint64_t> due = m_debounce.DueAt();
    if (!due) return platform::kInfinite;
    const uint64_t now = platform::Clock().TickMs();
    if (*due <= now) return 0;
    // A due time too far off is clamped below kInfinite, so it never becomes an unlimited wait.
    return *due - now < platform::kInfinite ? static_cast<uint32_t>(*due - now) : platform::kInfinite - 1;
}

int UClassListener::TakeDueFlags() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_debounce.TakeDue(platform::Clock().TickMs());
}

void UClassListener::Run() {
    platform::IDeviceNotifications& notifications = platform::Notifications();
    const platform::Subscription subscription = notifications.Subscribe(
        m_interfaceGuid, kWindowClass, [this](const platform::DeviceBroadcast& broadcast) { OnBroadcast(broadcast); });
    OnDeviceChange(kInitialReport);
    // The loop ends when WaitAny returns 0, which, with the stop event listed first, marks the
    // stop.
    while (platform::Event::WaitAny({&StopEvent(), &m_changed}, NextWaitMs()) != 0) {
        const int flags = TakeDueFlags();
        if (flags != 0) OnDeviceChange(flags);
    }
    if (subscription != platform::kNoSubscription) notifications.Unsubscribe(subscription);
    std::lock_guard<std::mutex> guard(m_lock);
    m_debounce.CancelTimer();
}

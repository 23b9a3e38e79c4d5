#pragma once
// Watches the arrivals and removals of the device interfaces of one class and reports them,
// debounced, to its owner: OnDeviceChange on the listener's own thread, with 1 once at start and
// then with the changes seen (2 arrival, 4 removal, 6 both) one interval after the last of them.
//
// The owner's override hands the change to its own thread and returns at once: it posts, and
// takes no lock that another thread may hold while it stops this listener. Stop waits only a
// bounded time for the thread, and may be called from several threads at once: the thread is
// stopped once. A derived class that overrides OnDeviceChange calls StopAndJoin in its own
// destructor, so that the thread never calls the override of an object already gone.
#include <cstdint>
#include <mutex>

#include "core/DeviceChangeDebounce.h"
#include "core/UThread.h"
#include "platform/DeviceNotifications.h"
#include "platform/Event.h"
#include "platform/Guid.h"

class UClassListener : public UTool::UThread {
public:
    static constexpr int kInitialReport = 1;
    static constexpr uint32_t kDefaultIntervalMs = 1000;
    // How long Stop waits for the thread to end.
    static constexpr uint32_t kStopTimeoutMs = 5000;
    // The class of the hidden window that receives the notifications.
    static constexpr const char* kWindowClass = "CLASSLISTENDER";

    UClassListener();
    // Stops the thread; when it does not end in time, waits on until it has: the listener is never
    // freed while its thread runs.
    ~UClassListener() override;

    // The watched interface class (the USB hub interface unless set); set it before Start.
    void SetInterfaceGuid(const platform::Guid& guid) { m_interfaceGuid = guid; }
    void GetInterfaceGuid(platform::Guid& out) const { out = m_interfaceGuid; }
    uint32_t GetInterval() const;
    void SetInterval(uint32_t ms);
    // Drops the notifications of the next `ms` milliseconds.
    void IgnoreFor(uint32_t ms);

    // Ends any ignore period and starts the thread (a running one is kept); true when it runs.
    bool Start();
    // Drops every further notification and ends the thread, waiting at most kStopTimeoutMs. True
    // when a running thread ended; false when none ran (also when another Stop ended it) or it
    // did not end in time.
    bool Stop();
    // Stop, and when the thread did not end in time, waits on until it has.
    void StopAndJoin();

protected:
    virtual void OnDeviceChange(int flags) { (void)flags; }
    void Run() override;

private:
    void OnBroadcast(const platform::DeviceBroadcast& broadcast);
    // How long the thread may wait for the next change before a report is due.
    uint32_t NextWaitMs();
    int TakeDueFlags();

    platform::Guid m_interfaceGuid;
    std::mutex m_stopLock;  // one Stop at a time
    mutable std::mutex m_lock;  // guards the debounce's flags and due time
    kvi::DeviceChangeDebounce m_debounce{kDefaultIntervalMs};
    platform::Event m_changed{false, false};
};

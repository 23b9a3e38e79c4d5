#pragma once
// Events with Windows semantics: auto-reset (a satisfied wait clears it) or manual-reset.
// Timed waits go through the installed clock.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace platform {

enum class WaitResult { Signaled, Timeout };

class Event {
public:
    Event(bool manualReset, bool initialState);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    WaitResult Wait(uint32_t ms);
    // Waits until one of the events is set; returns its index, or -1 on time-out.
    // When several are set, the lowest index wins (as WaitForMultipleObjects does).
    static int WaitAny(std::initializer_list<Event*> events, uint32_t ms);

private:
    bool TryConsume();
    const bool m_manualReset;
    bool m_state;
};

}  // namespace platform

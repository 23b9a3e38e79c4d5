#include "platform/Event.h"

#include <condition_variable>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace platform {
namespace {

// One lock and one condition for all events keeps waits on several events simple. Both live until
// the process is gone: a thread left to end alone (after a join that gave up) may still set an
// event while the process exits, after the static objects have been destroyed.
std::mutex& EventMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::condition_variable& EventCondition() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

}  // namespace

Event::Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_state(initialState) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(EventMutex());
        m_state = true;
    }
    EventCondition().notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(EventMutex());
    m_state = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(EventMutex());
    return m_state;
}

bool Event::TryConsume() {
    if (!m_state) return false;
    if (!m_manualReset) m_state = false;
    return true;
}

WaitResult Event::Wait(uint32_t ms) {
    return WaitAny({this}, ms) == 0 ? WaitResult::Signaled : WaitResult::Timeout;
}

int Event::WaitAny(std::initializer_list<Event*> events, uint32_t ms) {
    std::unique_lock<std::mutex> lock(EventMutex());
    int index = -1;
    auto ready = [&] {
        int i = 0;
        for (Event* e : events) {
            if (e->TryConsume()) {
                index = i;
                return true;
            }
            ++i;
        }
        return false;
    };
    Clock().WaitFor(lock, EventCondition(), ms, ready);
    return index;
}

}  // namespace platform

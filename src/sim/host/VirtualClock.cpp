/*
 * Simulates a clock whose tick is a microsecond counter that moves only through Pass; local times
 * come from converting the start time to seconds since 1970, adding the elapsed time and
 * converting back with day-count arithmetic. Sleep and Advance go through MoveBy, which repeatedly
 * asks Next for the next due timeline action and runs it after Next has released the timeline
 * lock. Timed waits in WaitFor use the same Next with `waiting` set, so a hold by another thread
 * pauses them. The free helpers at the end use dynamic_cast to check whether the installed
 * platform clock is a VirtualClock.
 */
#include "sim/host/VirtualClock.h"

#include <chrono>

#include "platform/Host.h"

namespace sim {
namespace {

// The seconds that FileTimeToLocal subtracts to move from the file-time epoch to 1970, after
// dividing 100-nanosecond units down to seconds.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day falls at the end of the year; 400-year eras of
    // 146097 days keep negative years correct. Traced for 1970-01-01: y=1969, era=4, yoe=369,
    // doy=306, doe=135080, and 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // The inverse of DaysFromCivil: shifts day 0 to a March-based epoch, splits the result into a
    // 400-year era and a day within it, and maps a month index counted from March back to
    // January-based months, adding one to the year for January and February.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

VirtualClock::VirtualClock(platform::LocalTime start) : m_start(start) {}

uint64_t VirtualClock::TickMs() { return m_us / 1000; }
uint64_t VirtualClock::TickUs() { return m_us; }

int64_t VirtualClock::StartSeconds() const {
    return DaysFromCivil(m_start.year, static_cast<unsigned>(m_start.month), static_cast<unsigned>(m_start.day)) *
               86400 +
           m_start.hour * 3600 + m_start.minute * 60 + m_start.second;
}

platform::LocalTime VirtualClock::FromSeconds(int64_t seconds, int ms) {
    // Floor division, so a time before 1970 still gets a non-negative remainder: seconds=-1 gives
    // days=-1 and rest=86399, which is 23:59:59 on 1969-12-31.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    platform::LocalTime t;
    CivilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.milliseconds = ms;
    return t;
}

platform::LocalTime VirtualClock::Now() {
    // Adds the start's milliseconds before splitting, so a start at .900 with a tick of 200
    // carries over: 1100 ms becomes one more second and 100 ms.
    uint64_t ms = TickMs() + static_cast<uint64_t>(m_start.milliseconds);
    return FromSeconds(StartSeconds() + static_cast<int64_t>(ms / 1000), static_cast<int>(ms % 1000));
}

bool VirtualClock::FileTimeToLocal(uint64_t fileTime, platform::LocalTime& out) {
    int64_t seconds = static_cast<int64_t>(fileTime / 10000000ULL) - kFileTimeEpochSeconds;
    // Applies the configured UTC offset; the milliseconds come from 100-nanosecond units divided
    // by 10000, modulo 1000.
    out = FromSeconds(seconds + m_utcOffsetMinutes * 60, static_cast<int>(fileTime / 10000ULL % 1000));
    return true;
}

void VirtualClock::Sleep(uint32_t ms) { MoveBy(static_cast<uint64_t>(ms) * 1000, true); }

void VirtualClock::Spin() { Pass(kSpinUs, false); }

void VirtualClock::At(uint64_t tickMs, std::function<void()> action) {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    m_timeline.emplace(tickMs * 1000, std::move(action));
}

size_t VirtualClock::PendingActions() const {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    return m_timeline.size();
}

void VirtualClock::OnWaitWithoutLimit(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    m_waitWithoutLimit = std::move(hook);
}

std::function<void()> VirtualClock::WaitWithoutLimitHook() const {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    return m_waitWithoutLimit;
}

void VirtualClock::Hold() {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    ++m_holds[std::this_thread::get_id()];
}

void VirtualClock::Release() {
    {
        std::lock_guard<std::mutex> guard(m_timelineLock);
        auto mine = m_holds.find(std::this_thread::get_id());
        if (mine != m_holds.end() && --mine->second == 0) m_holds.erase(mine);
    }
    m_released.notify_all();
}

// Caller must hold m_timelineLock. Two or more holders always include another thread; a single
// holder counts only when it is not the caller.
bool VirtualClock::HeldByOther() const {
    return !m_holds.empty() && (m_holds.size() > 1 || m_holds.count(std::this_thread::get_id()) == 0);
}

void VirtualClock::Pass(uint64_t us, bool slept) {
    m_us += us;
    if (slept) m_sleptUs += us;
}

// Example: now=1000 us, us=5000 and an action due at 3000 moves the clock to 3000, leaves us=3000
// and returns the action. An action already overdue runs with a step of 0. The action is erased
// before the lock is released, so no other thread can run it too.
VirtualClock::Step VirtualClock::Next(uint64_t& us, bool slept, bool waiting, std::function<void()>& action) {
    std::lock_guard<std::mutex> guard(m_timelineLock);
    if (waiting && HeldByOther()) return Step::Held;
    auto first = m_timeline.begin();
    const uint64_t now = m_us;
    if (first == m_timeline.end() || first->first > now + us) {
        Pass(us, slept);
        us = 0;
        return Step::Done;
    }
    const uint64_t step = first->first > now ? first->first - now : 0;
    Pass(step, slept);
    us -= step;
    action = std::move(first->second);
    m_timeline.erase(first);
    return Step::Action;
}

void VirtualClock::MoveBy(uint64_t us, bool slept) {
    // Passes waiting=false, so Sleep and Advance move the clock even while another thread holds
    // it.
    std::function<void()> action;
    while (Next(us, slept, false, action) == Step::Action) action();
}

bool VirtualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                           const std::function<bool()>& ready) {
    // A wait without limit blocks on the real condition variable. The hook runs without `lock`, so
    // it can touch the state that the waiter guards.
    if (ms == platform::kInfinite) {
        if (ready()) return true;
        if (const std::function<void()> hook = WaitWithoutLimitHook()) {
            lock.unlock();
            hook();
            lock.lock();
        }
        cv.wait(lock, ready);
        return true;
    }
    if (ready()) return true;
    // The real grace never exceeds the time-out itself.
    uint32_t grace = m_realGraceMs < ms ? m_realGraceMs.load() : ms;
    if (grace > 0 && cv.wait_for(lock, std::chrono::milliseconds(grace), ready)) return true;
    uint64_t left = static_cast<uint64_t>(ms) * 1000;
    for (;;) {
        std::function<void()> action;
        const Step step = Next(left, true, true, action);
        // Done means Next has already moved the clock by the rest of the time-out and counted it
        // as slept, so the wait times out.
        if (step == Step::Done) return false;
        // Without `lock`: the action, or the thread that holds the clock, may need it.
        lock.unlock();
        if (step == Step::Action) {
            action();
        } else {
            // After a hold by another thread is released, the loop tries again with `left`
            // unchanged; the clock has not moved.
            std::unique_lock<std::mutex> timeline(m_timelineLock);
            m_released.wait(timeline, [&] { return !HeldByOther(); });
        }
        lock.lock();
        if (ready()) return true;
    }
}

void PassDeviceTime(uint32_t ms) {
    if (ms == 0) return;
    // On a virtual clock the time passes without running the timeline or counting as sleep; on any
    // other clock it is slept in real time.
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(&platform::Clock())) {
        virtualClock->AdvanceDeviceTime(ms);
    } else {
        platform::Clock().Sleep(ms);
    }
}

// m_clock stays null when the installed clock is not virtual, which makes both the constructor and
// the destructor do nothing.
ClockHold::ClockHold() : m_clock(dynamic_cast<VirtualClock*>(&platform::Clock())) {
    if (m_clock != nullptr) m_clock->Hold();
}

ClockHold::~ClockHold() {
    if (m_clock != nullptr) m_clock->Release();
}

void AtDeviceTime(uint64_t tickMs, std::function<void()> action) {
    if (auto* virtualClock = dynamic_cast<VirtualClock*>(&platform::Clock())) virtualClock->At(tickMs, std::move(action));
}

}  // namespace sim

/*
 * Reads the Windows clocks: the tick count in milliseconds, the performance counter turned into
 * microseconds, and local time. It also converts file times, sleeps and yields. Timed waits go to
 * the shared WaitOnCondition helper.
 */
#include "platform/win32/Win32Clock.h"

#include <windows.h>

namespace platform {
namespace {

LocalTime FromSystemTime(const SYSTEMTIME& t) {
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

uint64_t Win32Clock::TickMs() { return GetTickCount64(); }

uint64_t Win32Clock::TickUs() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    // When the performance counter is unavailable or reports a zero frequency, which would divide
    // by zero below, the millisecond tick count is scaled to microseconds instead.
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&count) || frequency.QuadPart == 0) {
        return TickMs() * 1000;
    }
    const uint64_t ticks = static_cast<uint64_t>(count.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart so that ticks*1000000 cannot overflow. For
    // example, frequency 10,000,000 and count 25,000,005 give 2*1000000 +
    // 5,000,005*1000000/10,000,000 = 2,500,000 µs.
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

LocalTime Win32Clock::Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FromSystemTime(t);
}

bool Win32Clock::FileTimeToLocal(uint64_t fileTime, LocalTime& out) {
    FILETIME utc;
    // The 64-bit count is split into FILETIME's two halves. If either conversion fails, `out` is
    // left untouched.
    utc.dwLowDateTime = static_cast<DWORD>(fileTime);
    utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME universal;
    SYSTEMTIME local;
    if (!FileTimeToSystemTime(&utc, &universal)) return false;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) return false;
    out = FromSystemTime(local);
    return true;
}

void Win32Clock::Sleep(uint32_t ms) { ::Sleep(ms); }

void Win32Clock::Spin() { SwitchToThread(); }

bool Win32Clock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint32_t ms,
                         const std::function<bool()>& ready) {
    return WaitOnCondition(lock, cv, ms, ready);
}

}  // namespace platform

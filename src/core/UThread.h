#pragma once
// Base of the system's long-lived threads: a derived class supplies Run, which watches the
// stop event and returns when it is set. Start and Stop may be called from any number of threads
// at once: one runs at a time, so a thread is started once and stopped once, and a Stop that
// comes after another has ended the thread finds nothing to stop.
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace UTool {

class UThread {
public:
    UThread();
    // A derived class stops its thread in its own destructor, while its Run can still use it; this
    // stop is the last guard, so the thread never outlives the object.
    virtual ~UThread() { Stop(); }
    UThread(const UThread&) = delete;
    UThread& operator=(const UThread&) = delete;

    // True when the thread runs (also when it ran already). A thread that was asked to stop and
    // has ended since is released first; one still ending gives false.
    bool Start();
    // Asks the thread to stop and waits for it up to `ms` (kInfinite: no limit); true when it
    // ended. After a time-out the request stands, so the thread still ends when it can, and a
    // later Stop waits for it again.
    bool Stop(uint32_t ms = platform::kInfinite);
    // A thread cannot be killed from outside on every platform: the owner stops it instead.
    // Returns false.
    bool Terminate(unsigned exitCode);
    bool Running() const { return m_thread.Running(); }

protected:
    virtual void Run() = 0;
    platform::Event& StopEvent() { return m_stopEvent; }

private:
    std::mutex m_control;  // one Start or Stop at a time; held while Stop waits
    platform::Event m_stopEvent;
    platform::Thread m_thread;
    bool m_stopRequested = false;
};

}  // namespace UTool

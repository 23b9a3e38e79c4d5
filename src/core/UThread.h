#pragma once
// Base of the system's long-lived threads: a derived class supplies Run, which watches the
// stop event and returns when it is set.
#include <cstdint>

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

    // True when the thread runs (also when it ran already).
    bool Start();
    // Asks the thread to stop and waits for it; true when it ended.
    bool Stop();
    // A thread cannot be killed from outside on every platform: the owner stops it instead.
    // Returns false.
    bool Terminate(unsigned exitCode);
    bool Running() const { return m_thread.Running(); }

protected:
    virtual void Run() = 0;
    platform::Event& StopEvent() { return m_stopEvent; }

private:
    platform::Event m_stopEvent;
    platform::Thread m_thread;
};

}  // namespace UTool

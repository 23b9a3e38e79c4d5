#include "platform/Thread.h"

#include <pthread.h>


namespace platform {

// POSIX threads serve both builds (the Windows one through the toolchain's thread library);
// their creation reports a failure as a code, never as an exception.
struct Thread::Native {
    pthread_t thread{};
};

namespace {

// pthread_t is an integer in both builds' thread libraries.
uint32_t IdOf(pthread_t thread) {
    const auto value = static_cast<uint64_t>(thread);
    return static_cast<uint32_t>(value ^ (value >> 32));
}

}  // namespace

Thread::Thread(size_t stackBytes) : m_stackBytes(stackBytes) {}

Thread::~Thread() {
    // The owner stops a thread before releasing it; a thread still running is left to end alone.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running) pthread_detach(m_native->thread);
}

uint32_t Thread::CurrentId() { return IdOf(pthread_self()); }

void* Thread::Entry(void* start) {
    // The thread owns one reference to its state until it has reported its end.
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(start));
    State& s = **state;
    s.exitCode = s.body();
    s.body = nullptr;
    s.done.Set();
    return nullptr;
}

bool Thread::Running() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

unsigned Thread::ExitCode() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state ? m_state->exitCode.load() : 0;
}

std::shared_ptr<Thread::State> Thread::RunningState() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running ? m_state : nullptr;
}

bool Thread::Start(std::function<unsigned()> body) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running || !body) return false;
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    auto native = std::make_unique<Native>();
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool ok = m_stackBytes == 0 || pthread_attr_setstacksize(&attributes, m_stackBytes) == 0;
    auto* start = new std::shared_ptr<State>(state);
    ok = ok && pthread_create(&native->thread, &attributes, &Thread::Entry, start) == 0;
    pthread_attr_destroy(&attributes);
    if (!ok) {
        delete start;
        return false;
    }
    m_state = std::move(state);
    m_native = std::move(native);
    m_running = true;
    m_id = IdOf(m_native->thread);
    return true;
}

bool Thread::Join(uint32_t ms) {
    // The wait holds no lock, so several joiners wait side by side; the end is a manual-reset
    // event, which every one of them sees.
    const std::shared_ptr<State> state = RunningState();
    if (!state) return true;
    if (state->done.Wait(ms) != WaitResult::Signaled) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the first joiner releases the thread; a later one finds it released, or a new thread
    // started since, which is not the one it waited for.
    if (m_running && m_state == state) {
        pthread_join(m_native->thread, nullptr);
        m_running = false;
    }
    return true;
}

}  // namespace platform

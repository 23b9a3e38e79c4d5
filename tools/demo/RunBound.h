#pragma once
// A bound on the whole run: a demonstration that has not ended by then is stopped with exit code
// kExitNoEnd after saying why, so that a run that never ends fails instead of hanging.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace demo {

constexpr int kExitNoEnd = 3;

class RunBound {
public:
    // `reason` tells, at the bound, why the run has not ended (as the end of a sentence).
    RunBound(unsigned seconds, std::function<std::string()> reason);
    // The run ended in time.
    ~RunBound();
    RunBound(const RunBound&) = delete;
    RunBound& operator=(const RunBound&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch;
};

}  // namespace demo

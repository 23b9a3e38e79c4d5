#pragma once
// A bound in real time on work that could hang: when `work` has not returned within `bound`, the
// test program ends at once with a message, as a hung thread can be neither stopped nor joined and
// the program would otherwise wait for it until the test run's own time-out.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

inline void WithinRealTime(std::chrono::seconds bound, const std::string& what, const std::function<void()>& work) {
    struct Done {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    std::thread runner([&work, done] {
        work();
        std::lock_guard<std::mutex> guard(done->lock);
        done->done = true;
        done->ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(done->lock);
    if (!done->ended.wait_for(lock, bound, [&] { return done->done; })) {
        std::fprintf(stderr, "%s did not end within %lld s: it hangs\n", what.c_str(),
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    runner.join();
}

}  // namespace testing_support

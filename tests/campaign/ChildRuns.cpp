#include "campaign/ChildRuns.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <utility>

namespace campaign {
namespace {

constexpr int kChildNiceness = 10;

struct Child {
    pid_t pid;
    int pipe;
    size_t run;
    std::chrono::steady_clock::time_point deadline;
    std::vector<uint8_t> told;
};

// Forks a child that runs `run(i)` and writes what it returns into a pipe. It runs at a lower
// priority: the campaign takes the processors the other tests leave, and tests that wait for
// their threads in real time are not starved.
Child Start(size_t i, const std::function<std::vector<uint8_t>(size_t)>& run, int hangSeconds) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int niceness = nice(kChildNiceness);  // a child left at the usual priority runs all the same
        static_cast<void>(niceness);
        const std::vector<uint8_t> told = run(i);
        if (write(fds[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())) _exit(3);
        _exit(0);
    }
    close(fds[1]);
    // The parent takes what a child writes as it comes, so that a child never waits on a full pipe.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return {pid, fds[0], i, std::chrono::steady_clock::now() + std::chrono::seconds(hangSeconds), {}};
}

// What the child wrote so far.
void Drain(Child& child) {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(child.pipe, buffer, sizeof buffer);
        if (n <= 0) return;
        child.told.insert(child.told.end(), buffer, buffer + n);
    }
}

// Waits for one of the children to end (or to pass its deadline) and hands its end on.
void Reap(std::deque<Child>& running, const std::function<void(size_t, const ChildEnd&)>& end) {
    for (;;) {
        for (auto it = running.begin(); it != running.end(); ++it) {
            Drain(*it);
            int status = 0;
            const pid_t done = waitpid(it->pid, &status, WNOHANG);
            const bool late = done == 0 && std::chrono::steady_clock::now() > it->deadline;
            if (done == 0 && !late) continue;
            ChildEnd ended;
            if (late) {
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &status, 0);
                ended.hung = true;
            } else {
                Drain(*it);
                ended.told = std::move(it->told);
                ended.crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
            }
            close(it->pipe);
            const size_t run = it->run;
            running.erase(it);
            end(run, ended);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

void RunInChildren(size_t count, const ChildLimits& limits, const std::function<std::vector<uint8_t>(size_t)>& run,
                   const std::function<void(size_t, const ChildEnd&)>& end) {
    std::deque<Child> running;
    for (size_t i = 0; i < count; ++i) {
        if (static_cast<int>(running.size()) >= limits.parallelRuns) Reap(running, end);
        running.push_back(Start(i, run, limits.hangSeconds));
    }
    while (!running.empty()) Reap(running, end);
}

}  // namespace campaign

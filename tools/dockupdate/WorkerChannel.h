#pragma once
// The hand-over between the update's worker thread and the thread that reports it: the worker
// posts text lines and progress, and asks questions whose answer it waits for; the reporting
// thread takes them one at a time, in order. Every wait is on the platform's clock.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/Event.h"

namespace dockupdate {

struct WorkerMessage {
    enum class Kind { Text, Progress, Question, Done };
    Kind kind = Kind::Text;
    std::string text;     // Text, Question; Done: what a failed run was doing, or why it stopped or failed
    uint32_t value = 0;   // Progress: the percent; Question: the question's status; Done: the result
    std::string closing;  // Done: the line the run ends with, after its result and time; empty for none
};

class WorkerChannel {
public:
    // Worker side.
    void Post(WorkerMessage message);
    // Posts a question and waits until the reporting thread answers it.
    uint32_t Ask(WorkerMessage question);

    // Reporting side: waits for the next message.
    WorkerMessage Next();
    void Answer(uint32_t answer);

private:
    std::mutex m_lock;
    std::deque<WorkerMessage> m_queue;
    uint32_t m_answer = 0;
    platform::Event m_posted{false, false};
    platform::Event m_answered{false, false};
};

}  // namespace dockupdate

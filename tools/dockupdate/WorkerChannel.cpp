/*
 * Keeps a mutex-guarded FIFO of worker messages and signals m_posted after each push. Next returns
 * them in order and waits only when the queue is empty. Ask posts a question, then blocks on
 * m_answered until Answer has stored the value.
 */
#include "dockupdate/WorkerChannel.h"

#include <utility>

#include "platform/Clock.h"

namespace dockupdate {

void WorkerChannel::Post(WorkerMessage message) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(std::move(message));
    }
    // The event is set outside the lock. Next rechecks the queue on every pass, so a wake that
    // finds it already drained simply waits again.
    m_posted.Set();
}

uint32_t WorkerChannel::Ask(WorkerMessage question) {
    // The kind is forced to Question, whatever the caller set.
    question.kind = WorkerMessage::Kind::Question;
    Post(std::move(question));
    m_answered.Wait(platform::kInfinite);
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answer;
}

WorkerMessage WorkerChannel::Next() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_queue.empty()) {
                WorkerMessage message = std::move(m_queue.front());
                m_queue.pop_front();
                return message;
            }
        }
        m_posted.Wait(platform::kInfinite);
    }
}

void WorkerChannel::Answer(uint32_t answer) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answer = answer;
    }
    m_answered.Set();
}

}  // namespace dockupdate

/*
 * Answers message boxes from a queue of scripted answers, all under one mutex, so a test thread
 * can queue answers and read the record while the code under test shows boxes on another thread.
 */
#include "sim/ScriptedUserInterface.h"

namespace sim {

void ScriptedUserInterface::Answer(int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back(answer);
}

void ScriptedUserInterface::SetFallbackAnswer(int answer) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_fallback = answer;
}

std::vector<ShownMessageBox> ScriptedUserInterface::Shown() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so the caller can read it after the lock is released.
    return m_shown;
}

size_t ScriptedUserInterface::Pending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answers.size();
}

int ScriptedUserInterface::ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    std::lock_guard<std::mutex> lock(m_lock);
    int answer = m_fallback;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    // The record keeps the answer actually returned, fallback answers included.
    m_shown.push_back({text, caption, flags, answer});
    return answer;
}

}  // namespace sim

#pragma once
// A user who answers message boxes from a script. Tests queue the answers and read back every
// box that was shown, in order. A box shown after the script ran out gets the fallback answer
// (No unless the test sets another).
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace sim {

struct ShownMessageBox {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
    int answer = 0;
};

class ScriptedUserInterface : public platform::IUserInterface {
public:
    // The answers of the next boxes, in order.
    void Answer(int answer);
    void SetFallbackAnswer(int answer);

    std::vector<ShownMessageBox> Shown() const;
    // Answers still queued.
    size_t Pending() const;

    int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;

private:
    mutable std::mutex m_lock;
    std::deque<int> m_answers;
    int m_fallback = platform::kIdNo;
    std::vector<ShownMessageBox> m_shown;
};

}  // namespace sim

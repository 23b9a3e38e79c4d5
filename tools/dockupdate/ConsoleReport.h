#pragma once
// The reporting side of the update program, on the thread that started the worker: it prints the
// worker's text lines, draws its progress as a bar, answers its questions and, when the worker is
// done, prints the result code, the time the update took on the dock's clock and the line the
// worker ends the run with.
#include <cstdint>
#include <iostream>
#include <string>

#include "core/ResultCodes.h"
#include "dockupdate/WorkerChannel.h"
#include "platform/Clock.h"

namespace dockupdate {

class ConsoleReport {
public:
    // `answers` is where the user's answers to the worker's questions are read (standard input).
    ConsoleReport(WorkerChannel& channel, platform::IClock& clock, std::istream& answers = std::cin)
        : m_channel(channel), m_clock(clock), m_answers(answers) {}

    // Reports until the worker's Done message; returns its result.
    kvi::Result Follow();

private:
    void Line(const std::string& text);
    void Progress(uint32_t percent);
    // The Power Delivery question, asked on the terminal: 0 stop, 1 go on.
    uint32_t Answer(uint32_t status);
    void Summary(kvi::Result result, const std::string& failure);

    WorkerChannel& m_channel;
    platform::IClock& m_clock;
    std::istream& m_answers;
    bool m_barOpen = false;
};

}  // namespace dockupdate

#include "dockupdate/ConsoleReport.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "core/ConsoleProgress.h"
#include "core/ResultMeaning.h"
#include "dockupdate/UpdateWorker.h"
#include "platform/Console.h"
#include "platform/Host.h"

namespace dockupdate {

kvi::Result ConsoleReport::Follow() {
    const uint64_t start = m_clock.TickMs();
    for (;;) {
        WorkerMessage message = m_channel.Next();
        switch (message.kind) {
            case WorkerMessage::Kind::Text:
                Line(message.text);
                break;
            case WorkerMessage::Kind::Progress:
                Progress(message.value);
                break;
            case WorkerMessage::Kind::Question:
                m_channel.Answer(Answer(message.value));
                break;
            case WorkerMessage::Kind::Done: {
                const kvi::Result result = static_cast<kvi::Result>(message.value);
                Summary(result, message.text);
                char text[64];
                std::snprintf(text, sizeof text, "Modelled time: %.3f s",
                              static_cast<double>(m_clock.TickMs() - start) / 1000.0);
                Line(text);
                if (!message.closing.empty()) Line(message.closing);
                return result;
            }
        }
    }
}

void ConsoleReport::Line(const std::string& text) {
    std::string line = m_barOpen ? "\n" : "";
    m_barOpen = false;
    line += text + "\n";
    platform::Console().Write(line);
    platform::Console().Flush();
}

void ConsoleReport::Progress(uint32_t percent) {
    PrintProgressBar(static_cast<double>(percent) / 100.0);
    m_barOpen = true;
}

// The Power Delivery question: the controller did not confirm the sink role, so the update may
// go on only when no power adapter is attached to the dock. Only a plain "n" or "no" goes on; any
// other answer, or none (end of input), stops the update.
uint32_t ConsoleReport::Answer(uint32_t status) {
    Line("The Power Delivery controller did not confirm the sink role (status " + std::to_string(status) + ").");
    platform::Console().Write("Is a power adapter attached to the dock? [y/n] ");
    platform::Console().Flush();
    std::string reply;
    if (!std::getline(m_answers, reply)) reply.clear();
    for (char& c : reply) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool goOn = reply == "n" || reply == "no";
    Line(goOn ? "No power adapter: the update goes on." : "The update stops.");
    return goOn ? 1u : 0u;
}

// The code with its meaning and, for a failure, what the run was doing (the item and its image
// file) or why it stopped. A run whose update ended with a code of success fails when a chip it
// wrote does not run its image after the re-plug: its line says so first, never the code alone.
void ConsoleReport::Summary(kvi::Result result, const std::string& failure) {
    if (UpdateWorker::Succeeded(result) && !failure.empty()) {
        Line("Result: failed: the update ended with " + kvi::ResultWithMeaning(result) + ", but " + failure);
        return;
    }
    Line("Result: " + kvi::ResultWithMeaning(result) + (failure.empty() ? "" : ", " + failure));
}

}  // namespace dockupdate

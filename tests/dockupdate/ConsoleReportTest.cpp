#include "dockupdate/ConsoleReport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/Host.h"
#include "sim/host/VirtualClock.h"
#include "support/CapturedConsole.h"

namespace {

// The worker asks whether a power adapter is attached; only a plain "no" lets the update go on,
// and no answer at all (the end of standard input) stops it.
TEST(ConsoleReportTest, ThePowerDeliveryQuestionGoesOnOnlyOnAPlainNo) {
    struct Case {
        const char* input;
        uint32_t answer;
    };
    const Case cases[] = {{"n\n", 1}, {"No\n", 1}, {"y\n", 0}, {"yes\n", 0}, {"", 0}, {"maybe\n", 0}, {"\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.input)));
        testing_support::CapturedConsole console;
        sim::VirtualClock clock;
        platform::Host host;
        host.console = &console;
        host.clock = &clock;
        platform::ScopedHost scope(host);
        dockupdate::WorkerChannel channel;
        std::istringstream answers(c.input);
        uint32_t answer = 99;
        std::thread worker([&] {
            answer = channel.Ask({dockupdate::WorkerMessage::Kind::Question, {}, 1, {}});
            channel.Post({dockupdate::WorkerMessage::Kind::Done, {}, 0, {}});
        });
        dockupdate::ConsoleReport(channel, clock, answers).Follow();
        worker.join();
        EXPECT_EQ(answer, c.answer);
        EXPECT_NE(console.out.find("Is a power adapter attached to the dock? [y/n] "), std::string::npos);
    }
}

}  // namespace

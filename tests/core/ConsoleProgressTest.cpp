/*
 * Tests PrintProgressBar and the busy waits against a virtual clock and a captured console
 * installed by a ScopedHost. The bar is a carriage return, a truncated three-column percent and a
 * sixty-column bar, flushed after each draw; waits spin the virtual clock rather than sleep.
 */
#include "core/ConsoleProgress.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Console.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace {

class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override {
        written += text;
        unflushed = true;
    }
    void WriteError(std::string_view) override {}
    void Flush() override { unflushed = false; }
    std::string written;
    bool unflushed = false;
};

class ConsoleProgressTest : public ::testing::Test {
protected:
    // Fake takes the addresses of clock and console, which are declared before m_host and so
    // already built.
    ConsoleProgressTest() : m_host(Fake()) {}

    platform::Host Fake() {
        platform::Host host;
        host.clock = &clock;
        host.console = &console;
        return host;
    }

    sim::VirtualClock clock;
    CapturedConsole console;

private:
    platform::ScopedHost m_host;
};

// For example, Line(" 50", 30) gives "\r 50% [", 30 bars, 30 spaces and "]".
std::string Line(const char* percent, int bars) {
    return std::string("\r") + percent + "% [" + std::string(bars, '|') + std::string(60 - bars, ' ') + "]";
}

TEST_F(ConsoleProgressTest, ProgressBarShowsTruncatedPercentAndSixtyColumns) {
    struct Case {
        double fraction;
        const char* percent;
        int bars;
    };
    // 0.999 gives 59.94 columns, truncated to 59 with 99 percent; 0.01 gives 1 percent but only
    // 0.6 of a column, so none.
    const Case cases[] = {
        {0.5, " 50", 30},
        {0.0, "  0", 0},
        {1.0, "100", 60},
        {0.25, " 25", 15},
        {0.999, " 99", 59},
        {0.01, "  1", 0},
        {-0.5, "  0", 0},  // outside 0..1: clamped
        {3.0, "100", 60},
    };
    for (const auto& c : cases) {
        console.written.clear();
        PrintProgressBar(c.fraction);
        EXPECT_EQ(console.written, Line(c.percent, c.bars)) << c.fraction;
        EXPECT_FALSE(console.unflushed) << c.fraction;
    }
}

TEST_F(ConsoleProgressTest, BusyWaitsAdvanceTheClockByWholeMilliseconds) {
    struct Case {
        int count;
        uint64_t atLeastUs;
    };
    // A zero or negative count waits nothing; the upper bound allows one spin of overshoot per
    // millisecond, and at least one spin.
    for (const Case c : {Case{1, 1000}, Case{5, 5000}, Case{0, 0}, Case{-3, 0}}) {
        const uint64_t start = clock.TickUs();
        BusyWaitMs(c.count);
        const uint64_t waited = clock.TickUs() - start;
        EXPECT_GE(waited, c.atLeastUs) << c.count;
        // Each millisecond ends within one spin of being reached.
        EXPECT_LT(waited, c.atLeastUs + sim::VirtualClock::kSpinUs * (c.count > 0 ? c.count : 1)) << c.count;
    }
    const uint64_t start = clock.TickUs();
    BusyWaitOneMs();
    EXPECT_GE(clock.TickUs() - start, 1000u);
    EXPECT_EQ(clock.SleptMs(), 0u);  // spun, not slept
}

}  // namespace

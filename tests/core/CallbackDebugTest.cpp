/*
 * Tests CallbackDebug through a subclass that exposes RaiseEvent, with a Client recording each
 * callback and a captured console receiving what is logged. The tests check how DebugPrint picks
 * an event type from its flags, that messages are cut to 255 characters and also logged, how
 * Progress and StepProgress turn counts into percents without overflow, and what happens when the
 * record has no context or is null.
 */
#include "core/CallbackDebug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "platform/Console.h"
#include "platform/Host.h"

namespace {

struct Event {
    int type;
    std::string text;
    uint32_t percent;
};

struct Client {
    std::vector<Event> events;

    // Decodes data by type: progress carries a uint32_t percent, and types numbered at or below
    // kCbErrorText carry a C string; other types record only their type.
    static void Callback(void* context, int type, void* data) {
        auto* self = static_cast<Client*>(context);
        Event e{type, {}, 0};
        if (type == kCbProgress) {
            e.percent = *static_cast<uint32_t*>(data);
        } else if (type <= kCbErrorText) {
            e.text = static_cast<const char*>(data);
        }
        self->events.push_back(e);
    }
};

class CaptureConsole : public platform::IConsole {
public:
    std::string text;
    void Write(std::string_view t) override { text.append(t); }
    void WriteError(std::string_view) override {}
    void Flush() override {}
};

// A reporter that raises its own events, as the programmers do.
class Reporter : public kvi::CallbackDebug {
public:
    using kvi::CallbackDebug::RaiseEvent;
};

class CallbackDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogResetForTest();
        record.context = &client;
        record.function = &Client::Callback;
    }
    void TearDown() override { LogResetForTest(); }

    Client client;
    CallbackRecord record;
    CaptureConsole console;
    // The lambda runs at once, so the ScopedHost gets the console's address; console is declared
    // first, so it already exists.
    platform::ScopedHost host{[this] {
        platform::Host h;
        h.console = &console;
        return h;
    }()};
    Reporter reporter;
};

TEST_F(CallbackDebugTest, DebugPrintChoosesTheEventTypeFromTheFlags) {
    reporter.SetCallbackRecord(&record);
    ASSERT_TRUE(reporter.Enabled());
    // The high bit gives error text whatever else is set, and 0x4 gives result text even with
    // 0x20000; otherwise 0x10000 gives info text and 0x20000 step trace.
    const struct {
        uint32_t flags;
        int type;
    } cases[] = {
        {0x10001, kCbInfoText},        {0x20001, kCbStepTrace}, {0x80000001, kCbErrorText},
        {0x80000004, kCbErrorText},    {0x4, kCbResultText},    {0x20004, kCbResultText},
    };
    for (const auto& c : cases) {
        client.events.clear();
        reporter.DebugPrint(c.flags, "step %d", 7);
        ASSERT_EQ(client.events.size(), 1u);
        EXPECT_EQ(client.events[0].type, c.type) << std::hex << c.flags;
        EXPECT_EQ(client.events[0].text, "step 7");
    }
}

TEST_F(CallbackDebugTest, DebugPrintAlsoLogsAndCutsLongMessages) {
    reporter.SetCallbackRecord(&record);
    // 400 characters come back cut to 255, both in LastMessage and in the console line.
    reporter.DebugPrint(0x10001, "%s", std::string(400, 'x').c_str());
    EXPECT_EQ(std::string(reporter.LastMessage()), std::string(255, 'x'));
    EXPECT_EQ(console.text, std::string(255, 'x') + "\n");
}

TEST_F(CallbackDebugTest, ProgressReportsOnlyWholePercentChanges) {
    reporter.SetCallbackRecord(&record);
    // 1/3 reports 33; 2/6 is also 33, so no event is raised; 3/3 reports 100.
    reporter.Progress(1, 3, "Write");
    reporter.Progress(2, 6, "Write");
    reporter.Progress(3, 3, "Write");
    ASSERT_EQ(client.events.size(), 2u);
    EXPECT_EQ(client.events[0].percent, 33u);
    EXPECT_EQ(client.events[1].percent, 100u);
}

TEST_F(CallbackDebugTest, ProgressOfLargeImagesDoesNotOverflow) {
    reporter.SetCallbackRecord(&record);
    // 48000000 * 100 = 4800000000, past 4294967295, yet the result must be exactly 75.
    reporter.Progress(48000000, 64000000, "Write");  // done * 100 exceeds 32 bits
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].percent, 75u);
    reporter.Progress(5, 0, "Write");  // a zero total reports nothing
    EXPECT_EQ(client.events.size(), 1u);
}

TEST_F(CallbackDebugTest, WithoutContextOnlyLogsButRaisedEventsStillArrive) {
    record.context = nullptr;
    reporter.SetCallbackRecord(&record);
    EXPECT_FALSE(reporter.Enabled());
    reporter.DebugPrint(0x10001, "hello");
    reporter.Progress(1, 2, "Erase");
    // Without a context, DebugPrint still logs the text with a newline, and Progress writes a "\r"
    // line with name, counts and percent.
    EXPECT_EQ(console.text, "hello\n\rErase----1/2(50%).");  // the console shows one percent sign
    CallbackRecord r;
    // A lambda without captures converts to the callback's function pointer; RaiseEvent reaches it
    // even with a null context, and the answer written through data is read back by GetAnswer.
    r.function = [](void* context, int type, void* data) {
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(type, kCbPdQuestion);
        static_cast<CallbackRecord*>(data)->answer = 1;
    };
    reporter.SetCallbackRecord(&r);
    reporter.RaiseEvent(kCbPdQuestion, &reporter.Record());
    EXPECT_EQ(reporter.Record().GetAnswer(), 1u);
}

TEST_F(CallbackDebugTest, StepProgressWrapsToZeroPastHundred) {
    reporter.SetCallbackRecord(&record);
    // Events are 100, then 0 as the next step passes 100, 0 on reset, then 5, so each step adds 5.
    reporter.StepProgress(true);
    reporter.StepProgress(false);
    reporter.ResetProgress();
    reporter.StepProgress(false);
    std::vector<uint32_t> seen;
    for (const auto& e : client.events) seen.push_back(e.percent);
    EXPECT_EQ(seen, (std::vector<uint32_t>{100, 0, 0, 5}));
}

TEST_F(CallbackDebugTest, NullRecordClearsTheCopy) {
    reporter.SetCallbackRecord(&record);
    reporter.SetCallbackRecord(nullptr);
    EXPECT_FALSE(reporter.Enabled());
    reporter.DebugPrint(0x10001, "quiet");
    EXPECT_TRUE(client.events.empty());
}

}  // namespace

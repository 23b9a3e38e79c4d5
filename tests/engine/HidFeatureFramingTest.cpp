// A KV_USB_REQUEST as feature reports: the exact reports of writes and reads of 0, 1, 64, 65
// and 130 bytes, and what a failing report does to the result.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/HidFeatureFraming.h"
#include "engine/UsbRequestBuffer.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kvi::HidFeatureFraming;

struct Report {
    bool set;
    // For a get this is the buffer as handed in, captured before the channel fills it.
    Bytes bytes;  // as sent, or as handed to the get
};

// Records every report; the reports whose number (from 0) is in `failing` fail; a successful get
// delivers 64 bytes counting up from `next`.
class ScriptedChannel : public kvi::HidReportChannel {
public:
    bool SetFeature(std::span<const uint8_t> report) override {
        // Each report is recorded before failing is checked, so failed reports still count and
        // take their index.
        reports.push_back({true, Bytes(report.begin(), report.end())});
        return !failing.count(reports.size() - 1);
    }
    bool GetFeature(std::span<uint8_t> report) override {
        reports.push_back({false, Bytes(report.begin(), report.end())});
        // getsFail fails every get and `failing` fails chosen ones; a failed get leaves the buffer
        // unfilled.
        if (failing.count(reports.size() - 1) || getsFail) return false;
        // Byte 0, the report ID, is left alone; `next` wraps as a byte and carries across gets, so
        // successive slices continue the count.
        for (size_t i = 1; i < report.size(); ++i) report[i] = next++;
        return true;
    }
    uint32_t LastError() override { return 31; }

    std::vector<Report> reports;
    std::set<size_t> failing;
    bool getsFail = false;
    uint8_t next = 0;
};

Bytes SetupReport(const kvflt::UsbSetup& s) {
    // 65 bytes: a zero report ID, then the 8 setup bytes with each 16-bit field low byte first,
    // the rest zero.
    Bytes r(65, 0);
    r[1] = s.bmRequestType;
    r[2] = s.bRequest;
    r[3] = static_cast<uint8_t>(s.wValue);
    r[4] = static_cast<uint8_t>(s.wValue >> 8);
    r[5] = static_cast<uint8_t>(s.wIndex);
    r[6] = static_cast<uint8_t>(s.wIndex >> 8);
    r[7] = static_cast<uint8_t>(s.wLength);
    r[8] = static_cast<uint8_t>(s.wLength >> 8);
    return r;
}

class FramingTest : public ::testing::Test {
protected:
    FramingTest() : m_host(Host()) {}
    platform::Host Host() {
        platform::Host h;
        h.clock = &clock;
        return h;
    }
    sim::VirtualClock clock;
    platform::ScopedHost m_host;
    ScriptedChannel channel;
    // Declared after channel, so the channel it is built on already exists.
    HidFeatureFraming framing{channel};
};

// Covers no data, one byte, exactly one slice, one past it, and three slices (64 + 64 + 2).
const uint16_t kLengths[] = {0, 1, 64, 65, 130};

TEST_F(FramingTest, AWriteIsItsSetupReportItsDataInSlicesOf64AndAClosingGetOfItsSetup) {
    for (uint16_t length : kLengths) {
        SCOPED_TRACE("wLength " + std::to_string(length));
        channel.reports.clear();
        const kvflt::UsbSetup setup{0x40, 0x83, 0x2000, 0x0180, length};
        Bytes data(length);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x80 + i);
        kvflt::RequestBuffer request(setup, data.data());
        ASSERT_TRUE(framing.Write(request.Bytes()));
        // Rounds up: 130 gives 3 slices, 0 gives none.
        const size_t slices = (length + 63u) / 64u;
        ASSERT_EQ(channel.reports.size(), 2 + slices);
        EXPECT_TRUE(channel.reports.front().set);
        EXPECT_EQ(channel.reports.front().bytes, SetupReport(setup));
        // Data slices are compared against this buffer, which starts as the setup report and is
        // overwritten one slice at a time.
        Bytes expected = SetupReport(setup);
        for (size_t s = 0; s < slices; ++s) {
            // The slice after the report ID; a short last slice leaves the previous bytes behind it.
            const size_t n = std::min<size_t>(64, length - 64 * s);
            std::copy(data.begin() + static_cast<long>(64 * s), data.begin() + static_cast<long>(64 * s + n),
                      expected.begin() + 1);
            EXPECT_TRUE(channel.reports[1 + s].set);
            EXPECT_EQ(channel.reports[1 + s].bytes, expected) << "slice " << s;
        }
        EXPECT_FALSE(channel.reports.back().set);
        EXPECT_EQ(channel.reports.back().bytes, SetupReport(setup)) << "the closing get carries the setup";
    }
}

TEST_F(FramingTest, AReadIsItsSetupReportThenOneGetPerSliceAndItsSetupAgainPast64Bytes) {
    for (uint16_t length : kLengths) {
        SCOPED_TRACE("wLength " + std::to_string(length));
        channel.reports.clear();
        channel.next = 0;
        const kvflt::UsbSetup setup{0xC0, 0x82, 0x0000, 0x0100, length};
        kvflt::RequestBuffer request(setup);
        ASSERT_TRUE(framing.Read(request.Bytes()));
        const size_t slices = (length + 63u) / 64u;
        // A closing setup report follows only when the data spans more than one slice.
        const size_t closing = length > 64 ? 1 : 0;
        ASSERT_EQ(channel.reports.size(), 1 + slices + closing);
        EXPECT_EQ(channel.reports.front().bytes, SetupReport(setup));
        for (size_t s = 0; s < slices; ++s) {
            EXPECT_FALSE(channel.reports[1 + s].set);
            EXPECT_EQ(channel.reports[1 + s].bytes, Bytes(65, 0)) << "a zeroed report is fetched";
        }
        if (closing != 0) {
            EXPECT_TRUE(channel.reports.back().set);
            EXPECT_EQ(channel.reports.back().bytes, SetupReport(setup));
        }
        // Slice s delivered 64 s, 64 s + 1, ...: the data hold the slices' first bytes in order.
        for (size_t i = 0; i < length; ++i)
            EXPECT_EQ(request.Data()[i], static_cast<uint8_t>(64 * (i / 64) + i % 64)) << "byte " << i;
    }
}

TEST_F(FramingTest, ASliceThatCannotBeFetchedIsTriedThreeTimesAndTheReadFails) {
    channel.getsFail = true;
    kvflt::RequestBuffer request(kvflt::UsbSetup{0xC0, 0x82, 0, 0, 130});
    EXPECT_FALSE(framing.Read(request.Bytes()));
    // No closing report follows a failed slice; the read stops after the third try.
    ASSERT_EQ(channel.reports.size(), 4u) << "setup, then three fetches of the first slice";
    for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(channel.reports[i].set);
}

TEST_F(FramingTest, ASliceFetchedOnItsThirdTryIsKept) {
    // Reports 1 and 2 are the first two gets; nothing advances `next` on failure, so the third try
    // delivers 0 and 1.
    channel.failing = {1, 2};
    kvflt::RequestBuffer request(kvflt::UsbSetup{0xC0, 0x82, 0, 0, 2});
    EXPECT_TRUE(framing.Read(request.Bytes()));
    // Setup plus three gets, with no closing report since 2 bytes fit one slice.
    EXPECT_EQ(channel.reports.size(), 4u);
    EXPECT_EQ(request.Data()[0], 0);
    EXPECT_EQ(request.Data()[1], 1);
}

struct FailureCase {
    const char* name;
    uint8_t requestType;
    uint16_t length;
    std::set<size_t> failing;
    size_t reports;  // the sequence still runs to this many reports
};

TEST_F(FramingTest, AFailedReportFailsTheRequestAndTheSequenceStillCompletes) {
    // Counts traced: a 130-byte write is setup, three slices and a closing get, 5; a 1-byte read
    // is setup and one get, 2; a read without data is its setup alone, 1.
    const FailureCase cases[] = {
        {"write: setup report", 0x40, 130, {0}, 5},
        {"write: second data report", 0x40, 130, {2}, 5},
        {"write: closing get", 0x40, 130, {4}, 5},
        {"write without data: closing get", 0x40, 0, {1}, 2},
        {"read: setup report", 0xC0, 1, {0}, 2},
        {"read: setup report without data", 0xC0, 0, {0}, 1},
        {"read: closing setup report", 0xC0, 130, {4}, 5},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        channel.reports.clear();
        channel.failing = c.failing;
        kvflt::RequestBuffer request(kvflt::UsbSetup{c.requestType, 0x83, 0, 0, c.length});
        const bool ok = c.requestType == 0xC0 ? framing.Read(request.Bytes()) : framing.Write(request.Bytes());
        EXPECT_FALSE(ok);
        EXPECT_EQ(channel.reports.size(), c.reports);
    }
}

}  // namespace

// The campaign's choice of requests in a long flow: the inner rounds of a loop are bulk, while the
// steps around loops, a loop's first and last rounds and the change from one loop to the next are
// not; and on the dock's long flows, the requests that once hid faults are among those tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "campaign/FaultCampaign.h"
#include "campaign/LoopRounds.h"

namespace {

using campaign::InnerRounds;
using sim::UsbSetup;

UsbSetup Write(uint16_t reg, uint16_t length = 1, uint16_t index = 0) { return {0x40, 0xAB, reg, index, length}; }
UsbSetup Read(uint16_t reg, uint16_t length = 1) { return {0xC0, 0xAA, reg, 0, length}; }

// Requests, each with whether it belongs in the bulk.
struct Sequence {
    std::vector<UsbSetup> requests;
    std::vector<bool> bulk;

    Sequence& Once(std::initializer_list<UsbSetup> steps) { return Add(steps, false); }
    Sequence& Add(std::initializer_list<UsbSetup> steps, bool inner) {
        for (const UsbSetup& s : steps) {
            requests.push_back(s);
            bulk.push_back(inner);
        }
        return *this;
    }
    // `count` rounds made by `round` (given the round's number); all but the `edge` at each end
    // are bulk.
    Sequence& Loop(int count, const std::function<std::vector<UsbSetup>(int)>& round, int edge = 2) {
        for (int r = 0; r < count; ++r) {
            for (const UsbSetup& s : round(r)) {
                requests.push_back(s);
                bulk.push_back(r >= edge && r < count - edge);
            }
        }
        return *this;
    }
};

// A page's write: its address (in the index), its data, then a status poll that the chip answers
// after one to three reads.
std::vector<UsbSetup> PageWrite(int page) {
    std::vector<UsbSetup> round = {Write(0x64, 1, static_cast<uint16_t>(page)), Write(0x70, 64)};
    round.insert(round.end(), 1 + page % 3, Read(0x6F));
    return round;
}

// A page's check: its address, the check command, the two bytes of the answer.
std::vector<UsbSetup> PageCheck(int page) {
    return {Write(0x64, 1, static_cast<uint16_t>(page)), Write(0x6A), Read(0x70, 2)};
}

struct RoundsCase {
    const char* name;
    Sequence sequence;
};

void PrintTo(const RoundsCase& c, std::ostream* out) { *out << c.name; }

class LoopRoundsTest : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(LoopRoundsTest, MarksTheInnerRoundsOfLoops) {
    const Sequence& s = GetParam().sequence;
    EXPECT_EQ(InnerRounds(s.requests), s.bulk);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LoopRoundsTest,
    ::testing::Values(
        // The handshake and the flag around the write are each sent once.
        RoundsCase{"HandshakeWriteLoopAndFlag",
                   Sequence()
                       .Once({Write(0x01), Read(0x02), Write(0x03), Read(0x04)})
                       .Loop(20, PageWrite)
                       .Once({Write(0x65), Write(0x66)})},
        // The write, then the check of every page: the change from one to the other is tried.
        RoundsCase{"WriteThenCheck", Sequence().Once({Write(0x01)}).Loop(10, PageWrite).Loop(12, PageCheck)},
        // A chip polled until it is ready: the first and last reads are tried.
        RoundsCase{"LongPoll", Sequence()
                                   .Once({Write(0x01)})
                                   .Loop(30, [](int) { return std::vector<UsbSetup>{Read(0x6F)}; })
                                   .Once({Write(0x02)})},
        // Seven rounds are not a loop.
        RoundsCase{"TooFewRounds", Sequence().Loop(7, PageCheck, 7)},
        // A register of its own each time: a handshake, not a loop.
        RoundsCase{"OtherRegisterEachTime",
                   Sequence().Loop(
                       20,
                       [](int r) {
                           const auto reg = static_cast<uint16_t>(r);
                           return std::vector<UsbSetup>{Write(reg), Read(reg)};
                       },
                       20)}),
    [](const ::testing::TestParamInfo<RoundsCase>& info) { return std::string(info.param.name); });

const campaign::FlowInfo& FlowNamed(const std::string& name) {
    const std::vector<campaign::FlowInfo>& flows = campaign::Flows();
    return *std::find_if(flows.begin(), flows.end(), [&](const campaign::FlowInfo& f) { return f.name == name; });
}

bool Picked(const std::vector<uint64_t>& picked, uint64_t index) {
    return std::binary_search(picked.begin(), picked.end(), index);
}

// The indexes (1-based) of `requests` that `match` takes.
std::vector<uint64_t> IndexesOf(const std::vector<UsbSetup>& requests,
                                const std::function<bool(const UsbSetup&)>& match) {
    std::vector<uint64_t> indexes;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (match(requests[i])) indexes.push_back(i + 1);
    }
    return indexes;
}

// The Realtek scaler's update: every request of the mailbox handshake and the erase before the
// image's first page, and of the user flag and the reset after its last check, is tried; the
// pages between are spread.
TEST(CampaignPicks, TheRealtekHandshakeAndFlagWhole) {
    const std::vector<UsbSetup> requests = campaign::CleanUpdateSetups(FlowNamed("Realtek scaler"));
    const campaign::PickedRequests picked = campaign::PickRequests(requests);
    const std::vector<uint64_t> pages = IndexesOf(requests, [](const UsbSetup& s) { return s.length == 256; });
    const std::vector<uint64_t> checks = IndexesOf(requests, [](const UsbSetup& s) { return s.value == 0x6A94; });
    ASSERT_FALSE(pages.empty());
    ASSERT_FALSE(checks.empty());
    for (uint64_t i = 1; i < pages.front(); ++i) EXPECT_TRUE(Picked(picked.indexes, i)) << "request " << i;
    for (uint64_t i = checks.back() + 1; i <= requests.size(); ++i)
        EXPECT_TRUE(Picked(picked.indexes, i)) << "request " << i;
    EXPECT_LT(picked.indexes.size(), requests.size() / 10);
}

// The bridge's Power Delivery update reads the running bank, writes and reads back bank 1, then
// bank 0, in chunks of 64 bytes: every request but the chunks is tried (the bank switches among
// them).
TEST(CampaignPicks, EveryPdBridgeRequestButTheChunks) {
    const std::vector<UsbSetup> requests = campaign::CleanUpdateSetups(FlowNamed("PD through the bridge"));
    const campaign::PickedRequests picked = campaign::PickRequests(requests);
    const std::vector<uint64_t> steps = IndexesOf(requests, [](const UsbSetup& s) { return s.length != 64; });
    ASSERT_GT(steps.size(), 10u);
    for (uint64_t i : steps) EXPECT_TRUE(Picked(picked.indexes, i)) << "request " << i;
    EXPECT_LT(picked.indexes.size(), requests.size() / 10);
}

}  // namespace

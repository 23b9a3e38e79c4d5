// ISP mode and flash status on the virtual dock: the mode requests, the EWSR step, the unprotect
// sequence and its placement around ISP mode, and the ready wait's time-outs on a flash that stays
// busy or does not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "engine/FlashRecord.h"

namespace engine_dock {
namespace {

using Texts = std::vector<std::string>;

// Keeps every request except the one-byte status read "C0 82 0502 0000 1" that follows entering
// ISP mode, so a test can compare only the mode requests and the opcodes.
bool NotStatusRead(const sim::UsbSetup& s) { return !(s.request == 0x82 && s.value == 0x0502); }

class IspModeOnDock : public EngineDockTest {
protected:
    // One 5869 hub, identified (and so in ISP mode), with part A described by `record`.
    void BuildWith(const PartBytes& record) {
        // Setting the flash table before Build lets identification pick up the patched record. The
        // hub must come out as kind 11. Clearing the request log afterwards leaves only what the
        // test step sends, so a test can call this again to start fresh, as the EWSR test does
        // twice.
        SetFlashTable(record);
        Build(OneHub());
        ASSERT_EQ(engine->HubInitial(0), 11);
        dock->ClearRequests();
    }
    // Wraps raw part bytes in the record type that UnprotectFlash takes, so the opcodes it sends
    // come from the same bytes as the flash table.
    kvi::FlashRecord Record(const PartBytes& bytes) {
        kvi::FlashRecord r;
        r.bytes = bytes;
        return r;
    }
};

// Passing false enters ISP mode with wValue 0001 and then reads the flash status once. Passing
// true leaves with wValue 0000 and reads nothing, after which the simulated hub reports it is out
// of ISP mode.
TEST_F(IspModeOnDock, EnteringPollsTheFlashAndLeavingDoesNot) {
    BuildWith(PartARecord());
    ASSERT_TRUE(engine->ModifyHubIspMode(0, false));
    EXPECT_EQ(Sent(), (Texts{"40 81 0001 0000 0", "C0 82 0502 0000 1"}));
    dock->ClearRequests();
    ASSERT_TRUE(engine->ModifyHubIspMode(0, true));
    EXPECT_EQ(Sent(), (Texts{"40 81 0000 0000 0"}));
    EXPECT_FALSE(dock->Hub(0).InIspMode());
}

// Byte 8 of the part record is the EWSR opcode and travels in the high byte of the mode request's
// wValue: 0x50 gives "5001".
TEST_F(IspModeOnDock, WriteEnableStatusSendsThePartsEwsrOpcodeWithTheModeRequest) {
    PartBytes ewsr = PartARecord();
    ewsr[8] = 0x50;
    BuildWith(ewsr);
    ASSERT_TRUE(engine->WriteEnableStatus(0));
    EXPECT_EQ(Sent(), (Texts{"40 81 5001 0000 0", "C0 82 0502 0000 1"}));

    BuildWith(PartARecord());
    // The unpatched record asks for no EWSR step, so the call succeeds without sending anything.
    EXPECT_TRUE(engine->WriteEnableStatus(0)) << "a part without EWSR needs no step";
    EXPECT_TRUE(Sent().empty());

    BuildWith(ewsr);
    // With the device closed the step fails before any request goes out.
    engine->CloseDevice();
    EXPECT_FALSE(engine->WriteEnableStatus(0));
    EXPECT_TRUE(Sent().empty());
}

// Byte 13 is the opcode count and bytes 14 onward are the opcodes. A count of 2 sends 0x06 and
// 0x98, each as the high byte of a 0x83 request, with a mode request on either side.
TEST_F(IspModeOnDock, UnprotectSendsThePartsOpcodesBetweenTwoModeRequests) {
    PartBytes part = PartARecord();
    part[13] = 0x02;
    part[14] = 0x06;
    part[15] = 0x98;
    BuildWith(part);
    ASSERT_TRUE(engine->UnprotectFlash(0, Record(part)));
    EXPECT_EQ(Sent(NotStatusRead),
              (Texts{"40 81 0001 0000 0", "40 83 0606 0000 0", "40 83 9806 0000 0", "40 81 0001 0000 0"}));
}

// Only four opcode slots, bytes 14 to 17, exist. Counts 5 and 15 both fail with error 444 before
// any 0x83 opcode request is sent.
TEST_F(IspModeOnDock, AnUnprotectCountPastTheFourOpcodesSendsNoOpcode) {
    for (uint8_t count : {uint8_t{5}, uint8_t{15}}) {
        SCOPED_TRACE(count);
        PartBytes part = PartARecord();
        part[13] = count;
        for (size_t i = 14; i < 18; ++i) part[i] = 0x06;
        BuildWith(part);
        EXPECT_FALSE(engine->UnprotectFlash(0, Record(part)));
        EXPECT_EQ(engine->LastError(), "444 Un-protect flash ERROR.");
        EXPECT_EQ(Sent([](const sim::UsbSetup& s) { return s.request == 0x83; }), Texts{}) << "no opcode went out";
    }
}

// One protection-byte value with the exact tail of requests that must end at the chip erase.
struct PlacementCase {
    const char* name;
    uint8_t protection;
    Texts expected;  // mode requests, opcodes and the erase, in order
};

// Bit 7 of byte 13 chooses the placement, and the low bits give the count. With 0x82, the two
// opcodes come before a single mode request. With 0x02, they sit between two mode requests. With
// 0x80, the count is zero, so only the mode request precedes the erase.
TEST_F(IspModeOnDock, TheChipEraseSendsTheOpcodesBeforeOrAfterIspModeByBit7) {
    const PlacementCase cases[] = {
        {"Bit7Set", 0x82, {"40 83 0606 0000 0", "40 83 9806 0000 0", "40 81 0001 0000 0", "40 83 C701 0000 0"}},
        {"Bit7Clear",
         0x02,
         {"40 81 0001 0000 0", "40 83 0606 0000 0", "40 83 9806 0000 0", "40 81 0001 0000 0", "40 83 C701 0000 0"}},
        {"NoOpcodes", 0x80, {"40 81 0001 0000 0", "40 83 C701 0000 0"}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        PartBytes part = PartARecord();
        part[13] = c.protection;
        part[14] = 0x06;
        part[15] = 0x98;
        BuildWith(part);
        ASSERT_TRUE(engine->EraseChip(0, nullptr)) << engine->LastError();
        // Up to the erase, after the flash identification that every erase starts with.
        Texts sent = Sent([](const sim::UsbSetup& s) {
            // A 0x83 request whose wValue has a zero low byte is dropped here, which keeps only
            // opcode and erase requests.
            return s.request == 0x81 || (s.request == 0x83 && (s.value & 0xFF) != 0);
        });
        const auto erase = std::find(sent.begin(), sent.end(), "40 83 C701 0000 0");
        ASSERT_NE(erase, sent.end());
        // Guards the iterator arithmetic on the next line, which would otherwise step before the
        // start of the log.
        ASSERT_GE(erase - sent.begin() + 1, static_cast<long>(c.expected.size()));
        EXPECT_EQ(Texts(erase + 1 - static_cast<long>(c.expected.size()), erase + 1), c.expected);
    }
}

// ---- Waiting for the flash ----

struct WaitCase {
    const char* name;
    uint32_t timeout;
    bool answers;  // the hub answers RDSR (busy); otherwise every status read fails
    // The lower bound in milliseconds that the failed wait must exceed.
    uint64_t after;
};

// A timeout of 500 still waits just past 1500 ms, while 3000 waits just past 3000. The extra 60 ms
// allows one more poll. A busy flash and a failing status read end with the same error 443.
TEST_F(IspModeOnDock, AFlashThatStaysBusyFailsJustAfterTheLongerOfTimeOutAnd1500Ms) {
    const WaitCase cases[] = {
        {"Busy500", 500, true, 1500},
        {"Busy3000", 3000, true, 3000},
        {"Silent500", 500, false, 1500},
        {"Silent3000", 3000, false, 3000},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildWith(PartARecord());
        // Write enable must come first so that the chip erase that follows is accepted and the
        // flash stays busy.
        Flash().Command(0x06);
        Flash().Command(0xC7);  // a chip erase keeps the flash busy for 4 s
        if (!c.answers) FailNext(0x82, sim::FaultKind::Stall, 0);
        const uint64_t start = clock.TickMs();
        EXPECT_FALSE(engine->WaitReady(c.timeout));
        const uint64_t elapsed = clock.TickMs() - start;
        EXPECT_GT(elapsed, c.after);
        EXPECT_LE(elapsed, c.after + 60) << "one poll later at most";
        EXPECT_EQ(engine->LastError(), "443 Read RDSR ERROR.");
    }
}

// The erase's 4 s of busy time bounds the wait from below. The 60 ms of slack allows at most one
// poll after the flash becomes ready.
TEST_F(IspModeOnDock, TheWaitEndsWhenTheFlashIsReady) {
    BuildWith(PartARecord());
    Flash().Command(0x06);
    Flash().Command(0xC7);
    const uint64_t start = clock.TickMs();
    EXPECT_TRUE(engine->WaitReady(5000));
    const uint64_t elapsed = clock.TickMs() - start;
    EXPECT_GE(elapsed, 4000u);
    EXPECT_LE(elapsed, 4060u);
}

}  // namespace
}  // namespace engine_dock

// The hub's flash requests through the driver port: ISP mode, identification, status polling,
// erase, program and block protection as a host reaches them.
#include <gtest/gtest.h>

#include "DockFixture.h"

namespace {

using docktest::DockTest;
using sim::ViolationKind;
namespace wire = dockwire;

// Adds nothing to DockTest; each test builds its own dock through BuildOneHub or Build, so no dock
// state carries from one test to the next.
class HubFlash : public DockTest {};

// The setup fields of one control request as Send takes them: bmRequestType, bRequest, wValue,
// wIndex and wLength; name only labels the SCOPED_TRACE.
struct FlashRequest {
    const char* name;
    uint8_t type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

// One of each flash request form, with the classic codes.
const FlashRequest kFlashRequests[] = {
    {"status read", 0xC0, 0x82, 0x0502, 0, 1},
    {"identification", 0xC0, 0x82, 0x9F02, 0, 3},
    {"data read", 0xC0, 0x82, 0x1000, 0x0100, 16},
    {"sector erase", 0x40, 0x83, 0x2001, 0x0100, 0},
    {"status write", 0x40, 0x83, 0x0002, 0, 0},
    {"bare opcode", 0x40, 0x83, 0x0606, 0, 0},
    {"data write", 0x40, 0x83, 0x0000, 0x0200, 4},
};

// Outside ISP mode each of the seven forms must stall with the model's stallError and be recorded
// once, so the RequestOutsideIspMode count equals std::size(kFlashRequests); the bytes preloaded
// at 0x200 show that even the data write to 0x200 never reached the flash. Inside ISP mode the
// same table is accepted form by form.
TEST_F(HubFlash, FlashRequestsAreRefusedOutsideIspMode) {
    BuildOneHub();
    Flash().Load(0x200, {0x12, 0x34, 0x56, 0x78});
    for (const FlashRequest& r : kFlashRequests) {
        SCOPED_TRACE(r.name);
        // Every form gets a zero-filled buffer of its own wLength, so the OUT data write carries
        // four bytes and the zero-length forms carry none.
        wire::Result result = Send(r.type, r.request, r.value, r.index, r.length, std::vector<uint8_t>(r.length, 0));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, dock->Settings().stallError);
    }
    EXPECT_EQ(dock->Violations().Count(ViolationKind::RequestOutsideIspMode), std::size(kFlashRequests));
    EXPECT_EQ(Flash().Contents(0x200, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78})) << "nothing reached the flash";

    ASSERT_TRUE(EnterIsp().ok);
    for (const FlashRequest& r : kFlashRequests) {
        SCOPED_TRACE(r.name);
        clock.Advance(1000);  // let the previous write finish
        EXPECT_TRUE(Send(r.type, r.request, r.value, r.index, r.length, std::vector<uint8_t>(r.length, 0)).ok);
    }
    ASSERT_TRUE(LeaveIsp().ok);
    EXPECT_FALSE(Send(0xC0, 0x82, 0x0502, 0, 1).ok) << "leaving ISP mode closes the bridge again";
}

TEST_F(HubFlash, IdentificationAnswersThePartsIdBytes) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    wire::Result jedec = Send(0xC0, 0x82, 0x9F02, 0, 3);  // no dummy cycles
    ASSERT_TRUE(jedec.ok);
    EXPECT_EQ(wire::Data(jedec), (std::vector<uint8_t>{0xC8, 0x40, 0x15}));
    wire::Result rems = Send(0xC0, 0x82, 0x9001, 0, 2);  // with the address phase
    ASSERT_TRUE(rems.ok);
    EXPECT_EQ(wire::Data(rems), (std::vector<uint8_t>{0xC8, 0x15}));
    // An opcode the part does not know (0x4B here) still completes on the wire, but every byte
    // reads as the model's idle bus byte.
    wire::Result unknown = Send(0xC0, 0x82, 0x4B02, 0, 3);
    ASSERT_TRUE(unknown.ok);
    EXPECT_EQ(wire::Data(unknown), std::vector<uint8_t>(3, dock->Settings().idleBusByte));
}

TEST_F(HubFlash, SectorEraseThroughTheAddressCodeGivesErasedBytes) {
    BuildOneHub();
    // 0x1002 zero bytes from 0x16FFF cover the 4 KB sector at 0x17000 plus one byte before it
    // (0x16FFF) and one after it (0x18000), so the checks below can see that the erase stays
    // inside the sector.
    Flash().Load(0x16FFF, std::vector<uint8_t>(0x1002, 0x00));
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(Send(0x40, 0x83, 0x2001, 0x0171, 0).ok);  // sector 7 of block 1
    // WaitReadyMs returns how long the busy bit stayed set, which must match the part's erase time
    // for a 0x1000-byte unit.
    EXPECT_EQ(WaitReadyMs(), Flash().Part().EraseMs(0x1000));
    // ReadFlash goes through the wire while Contents reads the model directly; both must show
    // erased 0xFF bytes.
    EXPECT_EQ(ReadFlash(0x17000, 256), std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(Flash().Contents(0x17000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(Flash().Contents(0x16FFF, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(Flash().Contents(0x18000, 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(HubFlash, ChipEraseKeepsTheBusyBitForThePartsEraseTime) {
    BuildOneHub();
    Flash().Load(0, {0x00});
    ASSERT_TRUE(EnterIsp().ok);
    // wValue 0xC701 is opcode 0xC7 with function 1 and wIndex 0, the erase this test treats as a
    // chip erase; EraseMs(0) supplies its duration.
    ASSERT_TRUE(Send(0x40, 0x83, 0xC701, 0, 0).ok);
    // Bit 0x01 of the status is the busy bit, set right after the erase request.
    EXPECT_EQ(ReadStatus() & 0x01, 0x01);
    // The status read took one transfer's time of the erase's.
    EXPECT_EQ(WaitReadyMs(), Flash().Part().EraseMs(0) - dock->Settings().controlTransferMs);
    EXPECT_EQ(ReadStatus(), 0x00) << "the latch clears with the erase";
    EXPECT_EQ(ReadFlash(0, 1), std::vector<uint8_t>{0xFF});
}

TEST_F(HubFlash, RequestsWhileBusyAreIgnoredAndRecorded) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    // EraseSector leaves the flash busy; the following write and read complete on the wire but the
    // flash ignores them, the read answering the idle bus byte. After the erase the byte is still
    // 0xFF, so the write was dropped rather than delayed. The count is only a lower bound: at
    // least the write and the read add a CommandWhileBusy entry each.
    ASSERT_TRUE(EraseSector(0).ok);
    ASSERT_TRUE(WriteFlash(0x10, {0x00}).ok) << "the transfer itself completes";
    EXPECT_EQ(ReadFlash(0x10, 1), std::vector<uint8_t>{dock->Settings().idleBusByte});
    WaitReadyMs();
    EXPECT_EQ(Flash().Contents(0x10, 1), std::vector<uint8_t>{0xFF}) << "the write was lost";
    EXPECT_GE(dock->Violations().Count(ViolationKind::CommandWhileBusy), 2u);
    // Every recorded violation names hub 0 and a nonzero call number that links it to a logged
    // request.
    for (const sim::Violation& v : dock->Violations().Entries()) {
        EXPECT_EQ(v.hub, 0);
        EXPECT_NE(v.call, 0u);
    }
}

TEST_F(HubFlash, ProgrammingOverUnerasedDataIsRecorded) {
    BuildOneHub();
    Flash().Load(0x400, {0x0F});
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(WriteFlash(0x400, {0xF1}).ok);
    WaitReadyMs();
    // Programming can only clear bits: 0x0F programmed with 0xF1 ends as 0x0F & 0xF1 = 0x01, and
    // the 0 -> 1 changes asked for in bits 4-7 are what ProgramOverUnerased records.
    EXPECT_EQ(ReadFlash(0x400, 1), std::vector<uint8_t>{0x01});
    std::vector<sim::Violation> v = dock->Violations().Entries();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].kind, ViolationKind::ProgramOverUnerased);
    EXPECT_EQ(v[0].address, 0x400u);
    // The violation's call number must equal the log number of each 0x83 request, tying it to the
    // data write and not to the 0x81 request that entered ISP mode.
    for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
        if (e.setup.request == 0x83) {
            EXPECT_EQ(v[0].call, e.number) << "recorded against the write request";
        }
    }
}

TEST_F(HubFlash, DataAddressesUseWValueBits12To15) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    // wValue 0xF000 with wIndex 0x0080 addresses 0xF0080: the top four bits of wValue give address
    // bits 16-19 and wIndex gives bits 0-15. Every data form in this file has a zero low byte in
    // wValue.
    ASSERT_TRUE(Send(0x40, 0x83, 0xF000, 0x0080, 2, {0xAB, 0xCD}).ok);
    WaitReadyMs();
    EXPECT_EQ(Flash().Contents(0xF0080, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
    wire::Result r = Send(0xC0, 0x82, 0xF000, 0x0080, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(wire::Data(r), (std::vector<uint8_t>{0xAB, 0xCD}));
    // Bits 8-11 of wValue carry nothing for data (model choice: ignored).
    EXPECT_EQ(wire::Data(Send(0xC0, 0x82, 0xFF00, 0x0080, 2)), (std::vector<uint8_t>{0xAB, 0xCD}));
}

TEST_F(HubFlash, ProtectedWritesAreSwallowedUntilTheUnprotectSequence) {
    // The second argument preloads the flash status with 0x1C, setting the BP bits that protect
    // the part against erase and program.
    BuildOneHub({}, 0x1C);
    Flash().Load(0x800, {0x5A});
    ASSERT_TRUE(EnterIsp().ok);
    // Both the erase and the program complete on the wire, but the flash swallows them, which
    // gives the two WriteWhileProtected entries and leaves 0x5A in place.
    ASSERT_TRUE(EraseSector(0x800).ok);
    WaitReadyMs();
    ASSERT_TRUE(WriteFlash(0x800, {0x00}).ok);
    WaitReadyMs();
    EXPECT_EQ(ReadFlash(0x800, 1), std::vector<uint8_t>{0x5A});
    EXPECT_EQ(dock->Violations().Count(ViolationKind::WriteWhileProtected), 2u);
    EXPECT_EQ(ReadStatus() & 0x1C, 0x1C);

    // Write enable (the hub sends it before a status write; model choice), then clear the BP bits.
    ASSERT_TRUE(dock->Settings().hubWriteEnablesBeforeWrites);
    // wValue 0x0002 with no data is the status write; after the hub's own write enable it leaves
    // the status at 0x00 and keeps busy set for the part's statusWriteMs.
    ASSERT_TRUE(Send(0x40, 0x83, 0x0002, 0, 0).ok);
    EXPECT_EQ(WaitReadyMs(), Flash().Part().statusWriteMs);
    EXPECT_EQ(ReadStatus(), 0x00);
    // With the BP bits clear, the same erase-then-program sequence now lands.
    ASSERT_TRUE(EraseSector(0x800).ok);
    WaitReadyMs();
    ASSERT_TRUE(WriteFlash(0x800, {0x3C}).ok);
    WaitReadyMs();
    EXPECT_EQ(ReadFlash(0x800, 1), std::vector<uint8_t>{0x3C});
}

TEST_F(HubFlash, WithoutTheHubsOwnWriteEnableTheHostMustSendIt) {
    sim::DockModelSettings settings;
    // With this setting off WriteFlash sends the program without a write enable, so the flash
    // drops it (the byte stays erased at 0xFF) and records WriteWithoutWel once; nothing started,
    // so no wait is needed before checking.
    settings.hubWriteEnablesBeforeWrites = false;
    BuildOneHub(settings);
    ASSERT_TRUE(EnterIsp().ok);
    ASSERT_TRUE(WriteFlash(0x20, {0x00}).ok);
    EXPECT_EQ(Flash().Contents(0x20, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(dock->Violations().Count(ViolationKind::WriteWithoutWel), 1u);

    ASSERT_TRUE(Send(0x40, 0x83, 0x0606, 0, 0).ok);  // write enable as a bare opcode
    ASSERT_TRUE(WriteFlash(0x20, {0x00}).ok);
    // After the host's own write enable the same write programs 0x00.
    WaitReadyMs();
    EXPECT_EQ(Flash().Contents(0x20, 1), std::vector<uint8_t>{0x00});

    // EnterIsp can carry an opcode to forward to the flash; 0x06 sets the write-enable latch,
    // which the status read shows as bit 0x02 with busy clear.
    ASSERT_TRUE(EnterIsp(0x06).ok);  // the opcode sent on entering ISP mode reaches the flash
    EXPECT_EQ(ReadStatus(), 0x02);
}

TEST_F(HubFlash, BareStatusWriteOpcodeIsMalformedUnlessTheModelSaysOtherwise) {
    // Each pass rebuilds the hub with BP bits 0x1C, sends a write enable, then opcode 0x01 as a
    // bare opcode (wValue 0x0106), a status write without its data byte. With
    // bareStatusWriteClearsStatus the BP bits drop to 0 and nothing is recorded; without it the
    // status keeps 0x1C and one MalformedCommand is recorded.
    for (bool clears : {false, true}) {
        SCOPED_TRACE(clears);
        sim::DockModelSettings settings;
        settings.bareStatusWriteClearsStatus = clears;
        BuildOneHub(settings, 0x1C);
        ASSERT_TRUE(EnterIsp().ok);
        ASSERT_TRUE(Send(0x40, 0x83, 0x0606, 0, 0).ok);
        ASSERT_TRUE(Send(0x40, 0x83, 0x0106, 0, 0).ok);
        WaitReadyMs();
        EXPECT_EQ(ReadStatus() & 0x1C, clears ? 0x00 : 0x1C);
        EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), clears ? 0u : 1u);
    }
}

// One request-code setting and whether the hub should answer the 0x80-based codes (0x81 to 0x83)
// and the 0xA0-based codes (0xA1 to 0xA3).
struct CodeSetCase {
    sim::HubRequestCodes codes;
    bool classic;
    bool alternate;
};

TEST_F(HubFlash, TheHubAnswersTheRequestCodeSetsItsSettingNames) {
    const CodeSetCase cases[] = {
        {sim::HubRequestCodes::Classic, true, false},
        {sim::HubRequestCodes::Alternate, false, true},
        {sim::HubRequestCodes::Both, true, true},
    };
    for (const CodeSetCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.codes));
        sim::DockModelSettings settings;
        settings.requestCodes = c.codes;
        BuildOneHub(settings);
        // For each base the ISP entry (wValue 0x0001), a status read and a bare write enable must
        // all succeed or all stall as the setting says, and ISP mode follows the entry's result.
        for (uint8_t base : {uint8_t{0x80}, uint8_t{0xA0}}) {
            const bool answered = base == 0x80 ? c.classic : c.alternate;
            EXPECT_EQ(Send(0x40, base | 1, 0x0001, 0, 0).ok, answered);
            EXPECT_EQ(dock->Hub(0).InIspMode(), answered);
            EXPECT_EQ(Send(0xC0, base | 2, 0x0502, 0, 1).ok, answered);
            EXPECT_EQ(Send(0x40, base | 3, 0x0606, 0, 0).ok, answered);
            // Leaves ISP mode with wValue 0x0000 and ignores the result, so the next base starts
            // outside ISP mode whichever base entered it.
            Send(0x40, base | 1, 0x0000, 0, 0);
        }
    }
}

TEST_F(HubFlash, UnitNumberFormsEraseTheUnitTheyName) {
    // An erase opcode, a wIndex naming the unit, and the byte range that unit covers: unit 2 of 64
    // KB starts at 2 × 0x10000 = 0x20000, unit 3 of 32 KB at 3 × 0x8000 = 0x18000.
    struct Form {
        const char* name;
        uint8_t opcode;
        uint16_t index;
        uint32_t start, size;
    };
    const Form forms[] = {
        {"64 KB unit 2", 0xD8, 0x0202, 0x20000, 0x10000},
        {"32 KB unit 3", 0x52, 0x0303, 0x18000, 0x8000},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        BuildOneHub();
        // Zeroing the first 256 KB covers both ranges and their neighbouring bytes, which must
        // stay 0x00 after the erase.
        Flash().Load(0, std::vector<uint8_t>(0x40000, 0x00));
        ASSERT_TRUE(EnterIsp().ok);
        // The opcode goes in the high byte of wValue and function 1 in the low byte, so 0xD8 gives
        // 0xD801.
        ASSERT_TRUE(Send(0x40, 0x83, static_cast<uint16_t>(f.opcode << 8 | 1), f.index, 0).ok);
        WaitReadyMs();
        EXPECT_EQ(Flash().Contents(f.start, f.size), std::vector<uint8_t>(f.size, 0xFF));
        EXPECT_EQ(Flash().Contents(f.start - 1, 1), std::vector<uint8_t>{0x00});
        EXPECT_EQ(Flash().Contents(f.start + f.size, 1), std::vector<uint8_t>{0x00});
    }
    // With unitNumberEraseForms off, the same 64 KB request stalls.
    sim::DockModelSettings settings;
    settings.unitNumberEraseForms = false;
    BuildOneHub(settings);
    ASSERT_TRUE(EnterIsp().ok);
    EXPECT_FALSE(Send(0x40, 0x83, 0xD801, 0x0202, 0).ok) << "the forms are the model's choice";
}

TEST_F(HubFlash, WrongDirectionAndUnknownFormsStall) {
    BuildOneHub();
    ASSERT_TRUE(EnterIsp().ok);
    EXPECT_FALSE(Send(0x40, 0x82, 0x0502, 0, 1, {0}).ok);  // a read sent as OUT
    EXPECT_FALSE(Send(0xC0, 0x83, 0x0002, 0, 0).ok);       // a write sent as IN
    EXPECT_FALSE(Send(0x40, 0x83, 0x2001, 0x0400, 0).ok);  // an erase address form not known
    EXPECT_FALSE(Send(0x40, 0x81, 0x0001, 0, 1, {0}).ok);   // a mode request with data
    // Each of the four stalled forms above adds one UnknownRequest.
    EXPECT_EQ(dock->Violations().Count(ViolationKind::UnknownRequest), 4u);
    EXPECT_TRUE(Send(0x40, 0x90, 0, 0, 0).ok) << "the I/O-control request";
    // The IN form of 0x90 answers the model's firmwareUpdateIoByte at offset 16 of the result
    // buffer.
    wire::Result io = Send(0xC0, 0x90, 0, 0, 1);
    ASSERT_TRUE(io.ok);
    EXPECT_EQ(io.buffer[16], dock->Settings().firmwareUpdateIoByte);
}

// A hub described with only its USB3 side (0x40) gets no flash, so both the ISP entry and the 0x90
// request stall.
TEST_F(HubFlash, AHubWithoutFlashKnowsNoVendorRequest) {
    sim::DockDescription d;
    sim::HubDescription bare;
    bare.usb3 = sim::HubSide::Usb3(0x40);
    d.hubs.push_back(bare);
    Build(d);
    EXPECT_FALSE(EnterIsp().ok);
    EXPECT_FALSE(Send(0x40, 0x90, 0, 0, 0).ok);
    EXPECT_EQ(dock->Hub(0).Flash(), nullptr);
}

}  // namespace

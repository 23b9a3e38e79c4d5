// Erasing the hub's flash on the virtual dock: what each erase leaves in the flash (its range
// 0xFF, every other byte as it was), the requests that name the range, the blank check that
// decides the result, protected parts, and the hubs and arguments that are refused before
// anything is erased.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using Texts = std::vector<std::string>;

// 256 KB of part A's 2 MB. Only the chip-erase test compares the whole array.
constexpr uint32_t kSpan = 0x40000;  // the part of the flash the tests fill and compare

// Erase requests are vendor OUT 0x83 with wValue low byte 1 (the "oo01" form below), or any 0xCC
// request. The test is used both to filter Sent and to find the last erase in CheckRead.
bool IsErase(const sim::UsbSetup& s) {
    return (s.request == 0x83 && (s.value & 0xFF) == 1 && s.requestType == 0x40) || s.request == 0xCC;
}

// Known bytes that are never 0xFF.
std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> bytes(kSpan);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 13 + i / 251) % 255);
    return bytes;
}

// The range from `from` up to but not including `to` becomes 0xFF.
std::vector<uint8_t> ErasedBetween(uint32_t from, uint32_t to) {
    std::vector<uint8_t> bytes = Pattern();
    std::fill(bytes.begin() + from, bytes.begin() + to, 0xFF);
    return bytes;
}

// "40 83 oo01 iiii 0" for each wIndex.
Texts EraseRequests(uint8_t opcode, std::initializer_list<uint16_t> indexes) {
    Texts out;
    for (uint16_t index : indexes) {
        char text[40];
        std::snprintf(text, sizeof text, "40 83 %02X01 %04X 0", opcode, index);
        out.emplace_back(text);
    }
    return out;
}

class EraseOnDock : public EngineDockTest {
protected:
    // A board of `kind` whose flash holds the pattern, identified (and so in ISP mode).
    void BuildBoard(int kind, const PartBytes& record = PartARecord(), const sim::SpiFlashPart& part = PartA(),
                    uint8_t status = 0) {
        // The table is written before Build, because the engine built there reads it. The record
        // and part are parameters so the protection cases can change them.
        SetFlashTable(record);
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(kind, part));
        d.hubs[0].flashStatus = status;
        d.hubs[0].flashImages.push_back({0, Pattern()});
        Build(d);
        ASSERT_EQ(engine->HubInitial(0), kind) << engine->LastError();
        // The identification requests are dropped, so Sent and CheckRead see only the erase and
        // what follows it.
        dock->ClearRequests();
    }
    // The first difference from `expected` in the compared part of the flash; empty when none.
    std::string FlashDiffers(const std::vector<uint8_t>& expected) {
        // Reports the first mismatching offset in decimal, with the byte held and the byte
        // expected.
        const std::vector<uint8_t> held = Flash().Contents(0, kSpan);
        for (size_t i = 0; i < kSpan; ++i) {
            if (held[i] != expected[i])
                return "at 0x" + std::to_string(i) + ": " + std::to_string(held[i]) + " for " +
                       std::to_string(expected[i]);
        }
        return {};
    }
    // The first read-code request after the last erase request: the blank check.
    std::string CheckRead() {
        const std::vector<sim::RequestLogEntry> sent = dock->UsbRequests();
        // last stays 0 when no erase was sent, so the scan then starts at the first request.
        size_t last = 0;
        for (size_t i = 0; i < sent.size(); ++i)
            if (IsErase(sent[i].setup)) last = i;
        for (size_t i = last; i < sent.size(); ++i) {
            const sim::UsbSetup& s = sent[i].setup;
            // Reads are bRequest 0x82 with wValue low byte 0. wValue 0x0502 is left out so that
            // only the blank check's reads match.
            if (s.request == 0x82 && s.value != 0x0502 && (s.value & 0xFF) == 0) {
                char text[24];
                std::snprintf(text, sizeof text, "%04X %04X", s.value, s.index);
                return text;
            }
        }
        return "none";
    }
};

struct SectorCase {
    const char* name;
    int kind;
    uint32_t startSector, count;
    Texts erases;
    std::string check;  // wValue and wIndex of the blank check's first read
    uint32_t from, to;
};

// Here the wIndex for 4 KB sector s is 0x100 + 0x10 × (s mod 16) + s / 16. Sector 0x8 gives 0x180,
// 0x1E gives 0x1E1, and 0x20, past the first 128 KB, gives 0x102. Progress starts at 10 and grows
// by 2 + count + 5, for example to 23 for six sectors.
TEST_F(EraseOnDock, SectorErasesLeaveTheirRangeErasedAndEveryOtherByteAsItWas) {
    const SectorCase cases[] = {
        {"SixFrom0x8000", 7, 0x8, 6, EraseRequests(0x20, {0x180, 0x190, 0x1A0, 0x1B0, 0x1C0, 0x1D0}), "0000 DC00",
         0x8000, 0xE000},
        {"EightFrom0x10000", 11, 0x10, 8, EraseRequests(0x20, {0x101, 0x111, 0x121, 0x131, 0x141, 0x151, 0x161, 0x171}),
         "1000 7C00", 0x10000, 0x18000},
        {"AcrossABlock", 11, 0x1E, 3, EraseRequests(0x20, {0x1E1, 0x1F1, 0x102}), "2000 0C00", 0x1E000, 0x21000},
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBoard(c.kind);
        uint8_t progress = 10;
        ASSERT_TRUE(engine->EraseSectors(0, 0x20, c.startSector, c.count, 0x1000, &progress)) << engine->LastError();
        EXPECT_EQ(Sent(IsErase), c.erases);
        EXPECT_EQ(CheckRead(), c.check);
        EXPECT_EQ(FlashDiffers(ErasedBetween(c.from, c.to)), "");
        // On success, LastError holds this message.
        EXPECT_EQ(engine->LastError(), "XROM data is been erased!");
        EXPECT_EQ(progress, 10 + 2 + c.count + 5);
        EXPECT_TRUE(dock->Hub(0).InIspMode()) << "left in ISP mode for the write";
        // The first violation's detail is streamed only when the check fails, which is when an
        // entry exists.
        EXPECT_EQ(dock->Violations().Size(), 0u) << dock->Violations().Entries().front().detail;
    }
}

// Each kind sends one C7 erase. The virtual clock moves on at least 4 s, and progress ends at 11.
TEST_F(EraseOnDock, AChipEraseLeavesTheWholeFlashErased) {
    for (int kind : {7, 11, 12}) {
        SCOPED_TRACE(kind);
        BuildBoard(kind);
        uint8_t progress = 0;
        const uint64_t start = clock.TickMs();
        ASSERT_TRUE(engine->EraseChip(0, &progress)) << engine->LastError();
        EXPECT_GE(clock.TickMs() - start, 4000u) << "the part's chip-erase time";
        EXPECT_EQ(Sent(IsErase), (Texts{"40 83 C701 0000 0"}));
        EXPECT_EQ(Flash().Contents(0, Flash().Array().size()), std::vector<uint8_t>(Flash().Array().size(), 0xFF));
        EXPECT_EQ(progress, 11);
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

// ---- Protected parts ----

struct ProtectedCase {
    const char* name;
    uint8_t protection;
    std::vector<uint8_t> opcodes;
    bool sectors;  // six sectors from 0x8000 rather than the chip
    bool erased;
};

// Part A here lifts its protection only on opcode 0x98 and starts with status 0x1C. record[13] is
// the protection byte and record[14] onward the unprotect opcodes. With 0x06 and 0x98 the erase
// succeeds; with 0x06 alone, or with none, it fails with error 442 and the flash keeps the
// pattern.
TEST_F(EraseOnDock, AProtectedPartIsErasedOnlyWhenItsRecipeUnprotectsIt) {
    const ProtectedCase cases[] = {
        {"ChipRecipeAfterIsp", 0x02, {0x06, 0x98}, false, true},
        {"ChipRecipeBeforeIsp", 0x82, {0x06, 0x98}, false, true},
        {"ChipRecipeFails", 0x01, {0x06}, false, false},
        {"ChipNoRecipe", 0x00, {}, false, false},
        {"SectorsRecipeEachUnit", 0x22, {0x06, 0x98}, true, true},
        {"SectorsRecipeFails", 0x21, {0x06}, true, false},
    };
    sim::SpiFlashPart part = PartA();
    part.globalUnlockOpcode = 0x98;
    for (const ProtectedCase& c : cases) {
        SCOPED_TRACE(c.name);
        PartBytes record = PartARecord();
        record[13] = c.protection;
        for (size_t i = 0; i < c.opcodes.size(); ++i) record[14 + i] = c.opcodes[i];
        BuildBoard(11, record, part, 0x1C);
        const bool ok =
            c.sectors ? engine->EraseSectors(0, 0x20, 0x8, 6, 0x1000, nullptr) : engine->EraseChip(0, nullptr);
        EXPECT_EQ(ok, c.erased) << engine->LastError();
        if (c.erased) {
            EXPECT_EQ(FlashDiffers(c.sectors ? ErasedBetween(0x8000, 0xE000) : std::vector<uint8_t>(kSpan, 0xFF)), "");
            EXPECT_EQ(dock->Violations().Size(), 0u);
        } else {
            EXPECT_EQ(engine->LastError(), "442 XROM data is not been erased.");
            EXPECT_EQ(FlashDiffers(Pattern()), "") << "the protection swallowed the erase";
        }
    }
}

// ---- Units, ranges, banks ----

struct UnitCase {
    const char* name;
    int kind;
    uint8_t opcode;
    int selector;
    uint32_t count, unit;
    Texts erases;
    uint32_t from, to;
};

// 32 KB units 2 and 3 go as wIndex 0x302 and 0x303; 64 KB units 1 and 2 go as 0x201 and 0x202. The
// erased span is count × unit bytes, for example 0x10000 to 0x20000 for two 32 KB units. Progress
// grows by 1 + count + 5.
TEST_F(EraseOnDock, UnitErasesNameTheirUnits) {
    const UnitCase cases[] = {
        {"Kind11Units32K", 11, 0x52, 1, 2, 0x8000, EraseRequests(0x52, {0x302, 0x303}), 0x10000, 0x20000},
        {"Kind11Units64K", 11, 0xD8, 1, 2, 0x10000, EraseRequests(0xD8, {0x201, 0x202}), 0x10000, 0x30000},
        {"Kind7Sectors", 7, 0x20, 0, 3, 0x1000, EraseRequests(0x20, {0x100, 0x110, 0x120}), 0, 0x3000},
        {"Kind7Block", 9, 0xD8, 3, 1, 0x10000, EraseRequests(0xD8, {0x100}), 0, 0x10000},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBoard(c.kind);
        uint8_t progress = 0;
        ASSERT_TRUE(engine->EraseUnits(0, c.kind, c.opcode, c.selector, c.count, c.unit, &progress))
            << engine->LastError();
        EXPECT_EQ(Sent(IsErase), c.erases);
        EXPECT_EQ(FlashDiffers(ErasedBetween(c.from, c.to)), "");
        EXPECT_EQ(progress, 1 + c.count + 5);
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

// Each refusal comes before any request, so the unfiltered Sent() must be empty and the flash must
// keep the pattern. PastTheAddressCode asks for 17 units of 64 KB, 0x110000 bytes.
// PastTheUnitNumbers gives selector 200 and 120 units of 32 KB.
TEST_F(EraseOnDock, UnitErasesThatCannotNameTheirUnitsSendNothing) {
    struct Refused {
        const char* name;
        int kind, selector;
        uint32_t count, unit;
    };
    const Refused cases[] = {
        {"StatusWriteSelector", 7, 1, 2, 0x1000},
        {"Function3Selector", 7, 2, 2, 0x1000},
        {"NoUnits", 11, 0, 0, 0x8000},
        {"PastTheAddressCode", 7, 0, 17, 0x10000},
        {"PastTheUnitNumbers", 11, 200, 120, 0x8000},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBoard(c.kind);
        EXPECT_FALSE(engine->EraseUnits(0, c.kind, 0x20, c.selector, c.count, c.unit, nullptr));
        EXPECT_EQ(Sent(), Texts{});
        EXPECT_EQ(FlashDiffers(Pattern()), "");
    }
}

TEST_F(EraseOnDock, ARangeErasesEverySectorItTouches) {
    BuildBoard(11);
    uint8_t progress = 0;
    // 0x11800 + 0x2000 ends at 0x13800, touching sectors 0x11, 0x12 and 0x13, so 0x11000 to
    // 0x14000 is erased. Progress is 2 + 3 + 5.
    ASSERT_TRUE(engine->EraseRange(0, 0, 0x11800, 0x2000, &progress)) << engine->LastError();
    EXPECT_EQ(Sent(IsErase), EraseRequests(0x20, {0x111, 0x121, 0x131}));
    EXPECT_EQ(CheckRead(), "1000 3C00");
    EXPECT_EQ(FlashDiffers(ErasedBetween(0x11000, 0x14000)), "");
    EXPECT_EQ(progress, 2 + 3 + 5);
    EXPECT_FALSE(engine->EraseRange(0, 0, 0x11800, 0, nullptr)) << "an empty range";
}

TEST_F(EraseOnDock, A32KBankErasesItsEightSectors) {
    PartBytes record = PartARecord();
    // Byte 18 set to 0x52 is the opcode that EraseUnitOpcode reports afterwards.
    record[18] = 0x52;
    BuildBoard(11, record);
    // 32 KB bank 3 spans 0x18000 to 0x20000 and is erased with eight 4 KB sector requests.
    // Afterwards CurrentFlashBank reports 1, with a 0x8000 unit.
    ASSERT_TRUE(engine->EraseBank32K(0, 3)) << engine->LastError();
    EXPECT_EQ(Sent(IsErase), EraseRequests(0x20, {0x181, 0x191, 0x1A1, 0x1B1, 0x1C1, 0x1D1, 0x1E1, 0x1F1}));
    EXPECT_EQ(FlashDiffers(ErasedBetween(0x18000, 0x20000)), "");
    EXPECT_EQ(engine->CurrentFlashBank(), 1);
    EXPECT_EQ(engine->EraseUnitSize(), 0x8000u);
    EXPECT_EQ(engine->EraseUnitOpcode(), 0x52);
}

// ---- Failures ----

TEST_F(EraseOnDock, AFailedEraseRequestOrBlankCheckReadFailsTheErase) {
    BuildBoard(11);
    // A stalled erase request fails with error 418 before the flash changes.
    FailNext(0x83, sim::FaultKind::Stall);
    EXPECT_FALSE(engine->EraseSectors(0, 0x20, 0x10, 2, 0x1000, nullptr));
    EXPECT_EQ(engine->LastError(), "418 Error:Erase FLASH failed!");
    EXPECT_EQ(FlashDiffers(Pattern()), "");

    BuildBoard(11);
    // This time the erase goes through, but the blank check's read at wValue 0x1000 stalls. The
    // engine reports error 422 even though the dock did erase 0x10000 to 0x12000.
    sim::FaultRule check;
    check.request = 0x82;
    check.value = 0x1000;
    check.kind = sim::FaultKind::Stall;
    dock->InjectFault(check);
    EXPECT_FALSE(engine->EraseSectors(0, 0x20, 0x10, 2, 0x1000, nullptr)) << "the erase cannot be confirmed";
    EXPECT_EQ(engine->LastError().rfind("422 Error:Read data failed! address ", 0), 0u) << engine->LastError();
    EXPECT_EQ(FlashDiffers(ErasedBetween(0x10000, 0x12000)), "") << "what the dock holds nonetheless";
}

TEST_F(EraseOnDock, AHubOfMaskCode0600IsRefusedBeforeAnythingIsErased) {
    sim::DockDescription d;
    d.listSerial = 9;
    d.hubs.push_back(testing_support::MaskCode0600Hub(PartA()));
    d.hubs[0].flashImages.push_back({0, Pattern()});
    Build(d);
    // The hub is still identified as kind 11, yet all five erase calls are refused, the last
    // leaving this message. No erase request reaches the dock, and the flash keeps the pattern.
    ASSERT_TRUE(engine->IsMaskCode0600(0));
    ASSERT_EQ(engine->HubInitial(0), 11);
    dock->ClearRequests();
    EXPECT_FALSE(engine->EraseChip(0, nullptr));
    EXPECT_FALSE(engine->EraseSectors(0, 0x20, 0x10, 8, 0x1000, nullptr));
    EXPECT_FALSE(engine->EraseRange(0, 0, 0x1000, 0x1000, nullptr));
    EXPECT_FALSE(engine->EraseUnits(0, 11, 0x52, 0, 2, 0x8000, nullptr));
    EXPECT_FALSE(engine->EraseBank32K(0, 1));
    EXPECT_EQ(engine->LastError(), "Erase refused: a hub of mask code 0600 cannot read its flash back.");
    EXPECT_EQ(Sent(IsErase), Texts{});
    EXPECT_EQ(FlashDiffers(Pattern()), "");
}

}  // namespace
}  // namespace engine_dock

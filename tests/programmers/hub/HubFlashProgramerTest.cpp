// The hub flash programmer on the virtual dock: whole images round-trip on parts of different
// geometry, and every way the flash can refuse (unerased, protected, busy, a failed transfer, a
// byte that reads back wrong) ends in a failure code.
#include "programmers/hub/HubFlashProgramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HubDockFixture.h"

namespace {

using hubdock::Events;
using hubdock::HubDockTest;
using hubdock::Record;
using hubdock::TypicalRecord;
using kvi::HubFlashOwner;
using kvi::HubFlashProgramer;

// bcdUsb 0x0320 marks the owner as USB 3. Series 4, revision 1, not in mask ROM.
HubFlashOwner Usb3Owner(uint32_t readLimit, uint32_t writeLimit) {
    HubFlashOwner o;
    o.bcdUsb = 0x0320;
    o.series = 4;
    o.revision = 1;
    o.readChunkLimit = readLimit;
    o.writeChunkLimit = writeLimit;
    return o;
}

HubFlashOwner Usb2Owner() {
    // The same owner on USB 2. The chunk-size test shows that USB 2 chunks stay at 64 bytes
    // despite these 512-byte limits.
    HubFlashOwner o = Usb3Owner(512, 512);
    o.bcdUsb = 0x0210;
    return o;
}

sim::SpiFlashPart Part(const char* name, uint8_t maker, uint8_t type, uint8_t capacity, uint32_t size,
                       uint32_t pageSize) {
    sim::SpiFlashPart p = sim::SpiFlashPart::Typical(name, maker, type, capacity, size);
    // Overrides the page size that Typical gives, so the same ID can describe other page
    // geometries.
    p.pageSize = pageSize;
    return p;
}

// What the flash held before: a pattern without 0xFF, so that an erase shows.
std::vector<uint8_t> OldContents(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    // (i * 31 + 7) & 0x7F is at most 0x7F, so no byte is 0xFF and any erased byte stands out.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + 7) & 0x7F);
    return bytes;
}

// An image with some runs of 0xFF (every fifth 256-byte block is blank).
std::vector<uint8_t> Image(uint32_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed;
    for (uint32_t i = 0; i < length; ++i) {
        // A linear congruential generator seeded per case. Blocks are counted from the image's
        // start, so bytes 768 to 1023 of every 1280 are 0xFF.
        x = x * 1103515245u + 12345u;
        bytes[i] = (i / 256) % 5 == 3 ? 0xFF : static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// The first differing position, for readable failures.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return "at " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
        }
    }
    return "none";
}

// A write is request 0x83 with a data stage. IsBareOpcode matches a 0x83 request whose wValue has
// the opcode in its high byte and 6 in its low byte, whatever its length.
bool IsDataWrite(const sim::RequestLogEntry& e) { return e.setup.request == 0x83 && e.setup.length != 0; }
bool IsBareOpcode(const sim::RequestLogEntry& e, uint8_t opcode) {
    return e.setup.request == 0x83 && e.setup.value == (opcode << 8 | 6);
}

class FlashProgramerTest : public HubDockTest {
protected:
    // A programmer as the hub programmer makes one: ISP mode, identification, Init; then its own
    // ISP-mode entry.
    std::unique_ptr<HubFlashProgramer> Open(const std::optional<HubFlashOwner>& owner = std::nullopt) {
        // Create identifies the part and runs Init. A null owner pointer stands for no owner.
        std::unique_ptr<HubFlashProgramer> p = HubFlashProgramer::Create(owner ? &*owner : nullptr);
        if (!p) return p;
        CallbackRecord record = events.AsRecord();
        p->SetCallbackRecord(&record);
        EXPECT_EQ(p->EnterIspMode(), kvi::kOk);
        return p;
    }
    size_t CountFrom(size_t from, bool (*match)(const sim::RequestLogEntry&)) const {
        std::vector<sim::RequestLogEntry> r = RequestsFrom(from);
        return static_cast<size_t>(std::count_if(r.begin(), r.end(), match));
    }
    void ExpectNoViolations() {
        // Turns every protocol violation the virtual dock recorded into a test failure.
        for (const sim::Violation& v : dock->Violations().Entries()) ADD_FAILURE() << v.detail;
    }

    Events events;
};

// ---- Values derived from the part ----

struct DerivedCase {
    kvi::FlashRecord record;
    uint32_t pageSize;
    uint32_t flashSize;
    uint32_t eraseTimeout;
};

TEST_F(FlashProgramerTest, PageSizeFlashSizeAndEraseTimeOutComeFromThePart) {
    // Build sets up the host and engine the programmer runs under. Init gets its record directly,
    // not through identification.
    Build(Part("any", 0xEF, 0x40, 0x14, 0x100000, 256), {});
    const DerivedCase cases[] = {
        {Record({{6, 0x82}, {20, 2}, {21, 1}, {11, 5}, {22, 1}}), 256, 0x200000, 5000},
        {Record({{6, 0x40}, {20, 4}, {21, 0}, {11, 5}, {22, 0}}), 64, 0x20000, 500},
        {Record({{6, 0x81}, {20, 1}, {21, 1}, {11, 0}, {22, 1}}), 128, 0x100000, 0},
        {Record({{6, 0x80}, {20, 16}, {21, 2}}), 128, 0x80000, 0},
    };
    for (const DerivedCase& c : cases) {
        HubFlashProgramer p;
        // In these cases page code 0x82 gives 256 bytes, 0x40 gives 64, and 0x81 and 0x80 both
        // give 128. Byte 22 set to 1 counts byte 11 in seconds (5000 ms), and set to 0 in tenths
        // (500 ms).
        EXPECT_EQ(p.Init(nullptr, c.record), kvi::kOk);
        EXPECT_EQ(p.PageSize(), c.pageSize);
        EXPECT_EQ(p.GetFlashSize(), c.flashSize);
        EXPECT_EQ(p.ChipEraseTimeout(), c.eraseTimeout);
        // The status time-out is 500 ms whatever the record, and no unprotect is counted as done
        // after Init.
        EXPECT_EQ(p.StatusTimeout(), 500u);
        EXPECT_FALSE(p.EraseUnprotected() || p.ProgramUnprotected());
    }
}

struct ChunkCase {
    const char* name;
    std::optional<HubFlashOwner> owner;
    uint8_t pageCode;
    bool aai;
    uint32_t read;
    uint32_t write;
};

HubFlashOwner MaskRomSeries2() {
    HubFlashOwner o = Usb3Owner(512, 512);
    o.series = 2;
    o.revision = 10;
    o.maskRom = true;
    return o;
}

TEST_F(FlashProgramerTest, ChunkSizesFollowTheOwnersSpeedAndLimits) {
    Build(Part("any", 0xEF, 0x40, 0x14, 0x100000, 256), {});
    const ChunkCase cases[] = {
        {"no owner", std::nullopt, 0x82, false, 64, 64},
        {"USB 2, 256-byte pages", Usb2Owner(), 0x82, false, 64, 64},
        {"USB 2, 32-byte pages", Usb2Owner(), 0x20, false, 64, 32},
        {"USB 3, limits 512", Usb3Owner(512, 512), 0x82, false, 256, 256},
        {"USB 3, write limit 128", Usb3Owner(128, 128), 0x82, false, 128, 128},
        {"USB 3, write limit 128, program function", Usb3Owner(128, 128), 0x82, true, 128, 256},
        {"series 2 rev 10 in mask ROM, program function", MaskRomSeries2(), 0x82, true, 256, 1},
        {"series 2 rev 10 in mask ROM, page program", MaskRomSeries2(), 0x82, false, 256, 256},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        HubFlashProgramer p;
        // A 5 in byte 9 selects the program function. It lifts the USB 3 write chunk to 256
        // despite a limit of 128, and drops the series 2 mask-ROM write chunk to 1. A 32-byte page
        // caps the USB 2 write chunk at 32.
        p.Init(c.owner ? &*c.owner : nullptr, Record({{6, c.pageCode}, {9, c.aai ? uint8_t{5} : uint8_t{0}}}));
        EXPECT_EQ(p.GetReadChunkSize(), c.read) << "reads above 256 bytes would not fit one request";
        EXPECT_EQ(p.GetWriteChunkSize(), c.write);
    }
}

// ---- Whole images ----

struct RoundTripCase {
    const char* name;
    sim::SpiFlashPart part;
    kvi::FlashRecord record;
    std::optional<HubFlashOwner> owner;
    uint32_t address;
    uint32_t length;
    bool chipErase;
    uint32_t writeChunk;
    uint8_t flashStatus = 0;
    bool bareStatusWriteClears = false;
};

std::vector<RoundTripCase> RoundTrips() {
    // aaiOpcode 0xAD on the part matches byte 10 of aaiRecord, and byte 9 set to 5 picks the
    // program function.
    sim::SpiFlashPart aai = Part("AAI 128 KB", 0xBF, 0x25, 0x8D, 0x20000, 256);
    aai.aaiOpcode = 0xAD;
    sim::SpiFlashPart unlock = Part("global unlock", 0xBF, 0x26, 0x41, 0x200000, 256);
    unlock.globalUnlockOpcode = 0x98;
    kvi::FlashRecord aaiRecord = TypicalRecord(0xBF, 0x25, 0x8D, 0x40, 4, 0);
    aaiRecord.bytes[9] = 0x05;
    aaiRecord.bytes[10] = 0xAD;
    kvi::FlashRecord unlockRecord = TypicalRecord(0xBF, 0x26, 0x41, 0x82, 2, 1);
    // Byte 13 is the protection mode and bytes 14 and 15 are the unprotect opcodes, here 06 then
    // 98. The part's globalUnlockOpcode 0x98 makes that sequence lift the protection.
    unlockRecord.bytes[13] = 0x02;
    unlockRecord.bytes[14] = 0x06;
    unlockRecord.bytes[15] = 0x98;
    kvi::FlashRecord statusRecord = TypicalRecord(0x20, 0x20, 0x14, 0x82, 1, 1);
    statusRecord.bytes[13] = 0x02;
    statusRecord.bytes[14] = 0x06;
    statusRecord.bytes[15] = 0x01;
    kvi::FlashRecord chipErase60 = TypicalRecord(0x1F, 0x84, 0x01, 0x20, 2, 0);
    // Byte 5 is the chip-erase opcode. This case chip-erases with 0x60 instead of Typical's 0xC7.
    chipErase60.bytes[5] = 0x60;
    // The order matters: other tests take cases 0, 4 and 5 by position. Cases with flashStatus
    // 0x1C start protected, and only the 06 01 case needs bareStatusWriteClears to unlock.
    return {
        {"1 MB, 256-byte pages, no owner", Part("1 MB/256", 0xEF, 0x40, 0x14, 0x100000, 256),
         TypicalRecord(0xEF, 0x40, 0x14, 0x82, 1, 1), std::nullopt, 0x3010, 0x9000 + 123, false, 64},
        {"512 KB, 64-byte pages, USB 3", Part("512 KB/64", 0xC2, 0x20, 0x13, 0x80000, 64),
         TypicalRecord(0xC2, 0x20, 0x13, 0x40, 16, 0), Usb3Owner(512, 512), 0x10000, 0x8000, false, 64},
        {"64 KB, 32-byte pages, chip erase 0x60", Part("64 KB/32", 0x1F, 0x84, 0x01, 0x10000, 32), chipErase60,
         std::nullopt, 0, 0x10000, true, 64},
        {"1 MB, 128-byte pages, USB 2, unaligned", Part("1 MB/128", 0x1C, 0x30, 0x14, 0x100000, 128),
         TypicalRecord(0x1C, 0x30, 0x14, 0x81, 1, 1), Usb2Owner(), 0x2345, 0x5000, false, 64},
        {"2 MB, the first MB's last 64 KB, USB 3", Part("2 MB/256", 0xC8, 0x40, 0x15, 0x200000, 256),
         TypicalRecord(0xC8, 0x40, 0x15, 0x82, 2, 1), Usb3Owner(512, 256), 0xF0000, 0x10000, false, 256},
        {"128 KB with AAI programming, USB 3", aai, aaiRecord, Usb3Owner(512, 512), 0x100, 0x4000, false, 64},
        {"protected, unlocked by 06 98", unlock, unlockRecord, Usb3Owner(256, 256), 0x8000, 0x3000, false, 256, 0x1C},
        {"protected, unlocked by 06 01", Part("status unlock", 0x20, 0x20, 0x14, 0x100000, 256), statusRecord,
         std::nullopt, 0, 0x2000, true, 64, 0x1C, true},
        {"1 MB, across the first 64 KB boundary, USB 3", Part("1 MB across", 0xEF, 0x70, 0x14, 0x100000, 256),
         TypicalRecord(0xEF, 0x70, 0x14, 0x82, 1, 1), Usb3Owner(512, 256), 0xF800, 0x1000, false, 256},
    };
}

TEST_F(FlashProgramerTest, WholeImagesRoundTripOnPartsOfDifferentGeometry) {
    const std::vector<RoundTripCase> cases = RoundTrips();
    std::vector<kvi::FlashRecord> table;
    // The table holds every case's record, so Open must pick the right part by ID among all of
    // them.
    for (const RoundTripCase& c : cases) table.push_back(c.record);
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockModelSettings settings;
        settings.bareStatusWriteClearsStatus = c.bareStatusWriteClears;
        Build(c.part, table, settings, c.flashStatus);
        events = Events();
        // Loads the old pattern so the final comparison can tell erased, written and untouched
        // bytes apart.
        Flash().Load(0, OldContents(c.part.sizeBytes));
        const std::vector<uint8_t> image = Image(c.length, c.address);

        std::unique_ptr<HubFlashProgramer> p = Open(c.owner);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Part(), c.record) << "identified among every part of the table";
        EXPECT_EQ(p->GetWriteChunkSize(), c.writeChunk);
        EXPECT_EQ(c.chipErase ? p->Erase() : p->Erase(c.address, c.length), kvi::kOk);
        EXPECT_EQ(p->VerifyData(c.address, nullptr, c.length), kvi::kOk) << "blank after the erase";
        // Requests are counted from here on, so the page and blank checks below see only the
        // program's writes.
        const size_t programStart = RequestCount();
        ASSERT_EQ(p->ProgramData(c.address, image.data(), c.length), kvi::kOk);
        EXPECT_EQ(p->VerifyData(c.address, image.data(), c.length), kvi::kOk);
        std::vector<uint8_t> back(c.length);
        EXPECT_EQ(p->ReadData(c.address, back.data(), c.length), kvi::kOk);
        EXPECT_EQ(back, image) << FirstDifference(back, image);
        EXPECT_EQ(p->ExitIspMode(), kvi::kOk);
        EXPECT_FALSE(dock->Hub(0).InIspMode());

        // The flash: the image, 0xFF in the rest of the erased sectors (or chip), the old
        // contents elsewhere.
        std::vector<uint8_t> expected = OldContents(c.part.sizeBytes);
        // Sector erases round out to 4 KB. For case 0, 0x3010 + 0x907B = 0xC08B, which gives
        // 0x3000 up to 0xD000.
        const uint32_t eraseFrom = c.chipErase ? 0 : c.address / 0x1000 * 0x1000;
        const uint32_t eraseTo = c.chipErase ? c.part.sizeBytes : (c.address + c.length + 0xFFF) / 0x1000 * 0x1000;
        std::fill(expected.begin() + eraseFrom, expected.begin() + eraseTo, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin() + c.address);
        EXPECT_EQ(Flash().Array(), expected) << FirstDifference(Flash().Array(), expected);
        ExpectNoViolations();

        // Every write stays inside one page and blank chunks were not sent.
        size_t writes = 0, blankChunks = 0;
        for (const sim::RequestLogEntry& e : RequestsFrom(programStart)) {
            if (!IsDataWrite(e)) continue;
            ++writes;
            // wIndex carries the address. A write of length n at offset o within a page must have
            // o + n no greater than the page size.
            EXPECT_LE(e.setup.index % c.part.pageSize + e.setup.length, c.part.pageSize) << hubdock::Describe(e.setup);
            EXPECT_FALSE(std::all_of(e.dataOut.begin(), e.dataOut.end(), [](uint8_t b) { return b == 0xFF; }));
        }
        // Repeats the chunking expected of the programmer (the smallest of the chunk size, the
        // rest of the image and the rest of the page). Counting blank chunks proves that the image
        // had some to skip, so the no-blank-write check is not empty.
        for (uint32_t at = c.address; at < c.address + c.length;) {
            const uint32_t n = std::min({c.writeChunk, c.address + c.length - at, c.part.pageSize - at % c.part.pageSize});
            if (std::all_of(image.begin() + (at - c.address), image.begin() + (at - c.address + n),
                            [](uint8_t b) { return b == 0xFF; }))
                ++blankChunks;
            at += n;
        }
        EXPECT_GT(blankChunks, 0u);
        EXPECT_GT(writes, 0u);
        EXPECT_FALSE(events.percents.empty());
        EXPECT_EQ(events.percents.back(), 100u);
        EXPECT_TRUE(events.Said(kCbInfoText, "Write data complete"));
        EXPECT_TRUE(events.Said(kCbInfoText, "Compare data complete."));
    }
}

TEST_F(FlashProgramerTest, ProgramFunctionWritesCarryTheOpcodeAndFunctionInWValue) {
    // Case 5 is the 128 KB AAI part on USB 3.
    const RoundTripCase c = RoundTrips()[5];
    Build(c.part, {c.record});
    std::unique_ptr<HubFlashProgramer> p = Open(c.owner);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Erase(0, 0x1000), kvi::kOk);
    const size_t before = RequestCount();
    const std::vector<uint8_t> data = {1, 2, 3};
    ASSERT_EQ(p->ProgramData(0x0202, data.data(), 3), kvi::kOk);
    std::vector<sim::RequestLogEntry> sent = RequestsFrom(before);
    ASSERT_FALSE(sent.empty());
    // Vendor OUT 0x40, request 0x83, wValue 0xAD05 (opcode from byte 10, function from byte 9),
    // wIndex the address 0x0202 and 3 data bytes.
    EXPECT_TRUE(hubdock::SameSetup(sent[0].setup, 0x40, 0x83, 0xAD05, 0x0202, 3)) << hubdock::Describe(sent[0].setup);
    EXPECT_EQ(Flash().Contents(0x200, 6), (std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 3, 0xFF}))
        << "an odd last byte is padded with 0xFF";
    ExpectNoViolations();
}

// ---- Failures ----

TEST_F(FlashProgramerTest, ProgrammingOverUnerasedDataFailsTheVerify) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    // No erase comes first, so the writes land over the 0x7F-limited old pattern.
    Flash().Load(0, OldContents(c.part.sizeBytes));
    const std::vector<uint8_t> image = Image(0x1000, 1);
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ProgramData(0x1000, image.data(), 0x1000), kvi::kOk) << "the flash takes the writes";
    EXPECT_GT(dock->Violations().Count(sim::ViolationKind::ProgramOverUnerased), 0u);
    EXPECT_EQ(p->VerifyData(0x1000, image.data(), 0x1000), kvi::kDataMismatch);
    // The mismatch is reported at the start of the first chunk that differs.
    EXPECT_TRUE(events.Said(kCbErrorText, "Compare failed at (0x1000)"));
    // A null buffer checks for blank bytes, and the flash is not blank either.
    EXPECT_EQ(p->VerifyData(0x1000, nullptr, 0x1000), kvi::kDataMismatch) << "nor is it blank";
}

struct ProtectionCase {
    const char* name;
    uint8_t mode;
    std::vector<uint8_t> opcodes;
    bool bareStatusWriteClears;
    kvi::Result verify;
    sim::ViolationKind violation;
};

TEST_F(FlashProgramerTest, AProtectedFlashIsWrittenOnlyAfterAWorkingUnprotect) {
    const ProtectionCase cases[] = {
        {"part says no protection", 0x00, {}, false, kvi::kDataMismatch, sim::ViolationKind::WriteWhileProtected},
        {"06 01 on a flash that ignores a bare 01", 0x02, {0x06, 0x01}, false, kvi::kDataMismatch,
         sim::ViolationKind::MalformedCommand},
        {"06 98", 0x02, {0x06, 0x98}, false, kvi::kOk, sim::ViolationKind::UnknownRequest},
    };
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SpiFlashPart part = Part("protected", 0xBF, 0x26, 0x41, 0x100000, 256);
        part.globalUnlockOpcode = 0x98;
        kvi::FlashRecord record = TypicalRecord(0xBF, 0x26, 0x41, 0x82, 1, 1);
        record.bytes[13] = c.mode;
        // Copies the unprotect opcodes into bytes 14 and on.
        std::copy(c.opcodes.begin(), c.opcodes.end(), record.bytes.begin() + 14);
        sim::DockModelSettings settings;
        settings.bareStatusWriteClearsStatus = c.bareStatusWriteClears;
        // A flash status of 0x1C starts the flash protected.
        Build(part, {record}, settings, 0x1C);
        Flash().Load(0, OldContents(0x4000));
        const std::vector<uint8_t> image = Image(0x2000, 2);
        std::unique_ptr<HubFlashProgramer> p = Open();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Erase(0, 0x2000), kvi::kOk);
        EXPECT_EQ(p->ProgramData(0, image.data(), 0x2000), kvi::kOk);
        EXPECT_EQ(p->VerifyData(0, image.data(), 0x2000), c.verify);
        if (c.verify == kvi::kOk) {
            ExpectNoViolations();
            EXPECT_EQ(Flash().Contents(0, 0x2000), image);
        } else {
            EXPECT_GT(dock->Violations().Count(c.violation), 0u);
            EXPECT_EQ(Flash().Contents(0, 0x4000), OldContents(0x4000)) << "nothing reached the array";
        }
    }
}

TEST_F(FlashProgramerTest, AnUnprotectThatFailsEndsTheStepWithItsCode) {
    sim::SpiFlashPart part = Part("protected", 0xBF, 0x26, 0x41, 0x100000, 256);
    kvi::FlashRecord record = TypicalRecord(0xBF, 0x26, 0x41, 0x82, 1, 1);
    record.bytes[13] = 0x01;
    record.bytes[14] = 0x98;
    Build(part, {record});
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    // Stalls the bare 0x98 unprotect, which has wValue 0x9806.
    sim::FaultRule stall = sim::FaultRule::OnRequestCode(0x83, sim::FaultKind::Stall);
    stall.value = 0x9806;
    dock->InjectFault(stall);
    EXPECT_EQ(p->Erase(0, 0x1000), kvi::kUsbRequestFailed);
    EXPECT_TRUE(events.Said(kCbErrorText, "Unprotect flash failed at (0:98)"));
    // A failed unprotect is not counted as done.
    EXPECT_FALSE(p->EraseUnprotected());
}

struct UnprotectCountCase {
    uint8_t mode;
    size_t opcodesForErase;  // over an erase of three sectors
    size_t opcodesForProgram;  // over a program of four chunks
};

TEST_F(FlashProgramerTest, TheUnprotectRunsAsOftenAsTheProtectionModeSays) {
    const UnprotectCountCase cases[] = {
        {0x02, 1, 0},  // once, for good
        {0x22, 1, 4},  // lasting bits: the erase unprotect does not cover programming
        {0x82, 3, 4},  // ISP mode first: before every step
    };
    for (const UnprotectCountCase& c : cases) {
        SCOPED_TRACE(c.mode);
        sim::SpiFlashPart part = Part("unlock", 0xBF, 0x26, 0x41, 0x100000, 256);
        part.globalUnlockOpcode = 0x98;
        kvi::FlashRecord record = TypicalRecord(0xBF, 0x26, 0x41, 0x82, 1, 1);
        record.bytes[8] = 0x06;  // the hub sends write-enable on entering ISP mode
        record.bytes[13] = c.mode;
        record.bytes[14] = 0x06;
        record.bytes[15] = 0x98;
        Build(part, {record}, {}, 0x1C);
        std::unique_ptr<HubFlashProgramer> p = Open();
        ASSERT_TRUE(p);
        size_t from = RequestCount();
        ASSERT_EQ(p->Erase(0, 0x3000), kvi::kOk);
        EXPECT_EQ(CountFrom(from, [](const sim::RequestLogEntry& e) { return IsBareOpcode(e, 0x98); }),
                  c.opcodesForErase);
        const std::vector<uint8_t> image = Image(256, 3);
        from = RequestCount();
        ASSERT_EQ(p->ProgramData(0, image.data(), 256), kvi::kOk);
        EXPECT_EQ(CountFrom(from, [](const sim::RequestLogEntry& e) { return IsBareOpcode(e, 0x98); }),
                  c.opcodesForProgram);
        if (c.mode == 0x82) {
            // ISP mode with the part's opcode before and right after each unprotect sequence.
            std::vector<sim::RequestLogEntry> r = RequestsFrom(from);
            for (size_t i = 0; i < r.size(); ++i) {
                if (!IsBareOpcode(r[i], 0x98)) continue;
                ASSERT_GE(i, 3u);
                EXPECT_TRUE(IsBareOpcode(r[i - 1], 0x06));
                // Three requests back is 0x81 with wValue 0x0601, the ISP-mode entry, followed by
                // the ready poll and write-enable 06 before 98.
                EXPECT_TRUE(hubdock::SameSetup(r[i - 3].setup, 0x40, 0x81, 0x0601, 0, 0)) << "then the ready poll";
                ASSERT_LT(i + 1, r.size());
                EXPECT_TRUE(hubdock::SameSetup(r[i + 1].setup, 0x40, 0x81, 0x0601, 0, 0));
            }
        }
        EXPECT_EQ(Flash().Contents(0, 256), image);
        ExpectNoViolations();
    }
}

TEST_F(FlashProgramerTest, EraseStepsWaitForTheBusyFlashOnTheVirtualClock) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    const size_t from = RequestCount();
    const uint64_t start = clock.TickMs();
    ASSERT_EQ(p->Erase(0, 0x3000), kvi::kOk);
    // Each 50 ms sector erase, its three polls 30 ms apart (busy, busy, ready), every transfer
    // taking its time on the bus; the next erase only then.
    std::vector<std::string> shape;
    for (const sim::RequestLogEntry& e : RequestsFrom(from)) {
        // A request other than 0x83 is a status poll, and bit 0 of its first byte means busy.
        shape.push_back(e.setup.request == 0x83 ? "erase" : (e.dataIn.at(0) & 1) != 0 ? "busy" : "ready");
    }
    const std::vector<std::string> once = {"erase", "busy", "busy", "ready"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(shape, expected);
    // For each sector, two 30 ms gaps between its three polls, plus four transfers (one erase and
    // three polls) at controlTransferMs each.
    EXPECT_EQ(clock.TickMs() - start, 3u * (60u + 4u * dock->Settings().controlTransferMs));
    // One report before the first sector and one after each of the three: 0, 33, 66, 100.
    EXPECT_EQ(events.percents, (std::vector<uint32_t>{0, 33, 66, 100}));
    ExpectNoViolations();
}

TEST_F(FlashProgramerTest, AFlashBusyLongerThanThePartsTimeOutFailsTheErase) {
    sim::SpiFlashPart part = Part("slow", 0xEF, 0x40, 0x14, 0x100000, 256);
    // The sector erase takes 700 ms and the chip erase 9000 ms.
    part.eraseCommands = {{0x20, 0x1000, 700}, {0xC7, 0, 9000}};
    kvi::FlashRecord record = TypicalRecord(0xEF, 0x40, 0x14, 0x82, 1, 1);
    record.bytes[22] = 0;  // 5 tenths: 500 ms
    Build(part, {record});
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Erase(0, 0x1000), kvi::kTimeout);
    // Lets the 700 ms sector erase that the time-out left busy end before the chip erase starts.
    clock.Advance(1000);
    EXPECT_EQ(p->Erase(), kvi::kTimeout) << "the chip erase takes 9 s of a 500 ms time-out";
}

TEST_F(FlashProgramerTest, ATransferThatFailsInTheMiddleStopsTheProgramAtThatChunk) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    const std::vector<uint8_t> image = Image(0x20000, 4);
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    // Without an owner the chunks are 64 bytes, so the 128 KB program spans many writes.
    ASSERT_EQ(p->Erase(0, 0x20000), kvi::kOk);
    sim::FaultRule stall = sim::FaultRule::OnRequestCode(0x83, sim::FaultKind::Stall);
    stall.value = 0x1000;  // the first write above 64 KB
    stall.times = 1;
    dock->InjectFault(stall);
    EXPECT_EQ(p->ProgramData(0, image.data(), 0x20000), kvi::kUsbRequestFailed);
    EXPECT_TRUE(events.Said(kCbErrorText, "Write failed at (0x10000)"));
    // Everything below the failed chunk is written and everything from it on stays erased, so the
    // program stopped at that chunk.
    EXPECT_EQ(Flash().Contents(0, 0x10000), std::vector<uint8_t>(image.begin(), image.begin() + 0x10000));
    EXPECT_EQ(Flash().Contents(0x10000, 0x10000), std::vector<uint8_t>(0x10000, 0xFF));

    sim::FaultRule timeout = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::Timeout);
    timeout.value = 0x1000;
    timeout.times = 1;
    dock->InjectFault(timeout);
    std::vector<uint8_t> back(0x20000);
    const uint64_t start = clock.TickMs();
    EXPECT_EQ(p->ReadData(0, back.data(), 0x20000), kvi::kUsbRequestFailed);
    EXPECT_TRUE(events.Said(kCbErrorText, "Read failed at (0x10000)"));
    // The read time-out used up the dock's transfer time-out on the virtual clock.
    EXPECT_GE(clock.TickMs() - start, dock->Settings().transferTimeoutMs);
}

TEST_F(FlashProgramerTest, AByteThatReadsBackWrongFailsTheVerifyAtItsChunk) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    const std::vector<uint8_t> image = Image(0x1000, 5);
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Erase(0x4000, 0x1000), kvi::kOk);
    ASSERT_EQ(p->ProgramData(0x4000, image.data(), 0x1000), kvi::kOk);
    ASSERT_EQ(p->VerifyData(0x4000, image.data(), 0x1000), kvi::kOk);
    Flash().Load(0x4000 + 300, {static_cast<uint8_t>(image[300] ^ 0x10)});
    EXPECT_EQ(p->VerifyData(0x4000, image.data(), 0x1000), kvi::kDataMismatch);
    // Byte 300 lies in the 64-byte chunk at offset 256, which is 0x4100.
    EXPECT_TRUE(events.Said(kCbErrorText, "Compare failed at (0x4100)")) << "64-byte chunks: 300 lies in 0x4100..";
}

// ---- Erase addressing ----

struct SectorCase {
    uint32_t address;
    uint32_t length;
    std::vector<uint16_t> codes;
};

TEST_F(FlashProgramerTest, SectorErasesNameBlockAndSectorOfEveryTouchedSector) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    const SectorCase cases[] = {
        {0x7F00, 0x200, {0x170, 0x180}},
        {0xF000, 0x2000, {0x1F0, 0x101}},
        {0xFFFFF, 1, {0x1FF}},
        {0x3000, 0, {}},
        {0x3001, 0, {}},  // an empty range touches no sector, aligned or not
    };
    for (const SectorCase& s : cases) {
        SCOPED_TRACE(s.address);
        events = Events();
        std::unique_ptr<HubFlashProgramer> p = Open();
        ASSERT_TRUE(p);
        const size_t from = RequestCount();
        EXPECT_EQ(p->Erase(s.address, s.length), kvi::kOk);
        std::vector<uint16_t> codes;
        for (const sim::RequestLogEntry& e : RequestsFrom(from)) {
            if (e.setup.request != 0x83) continue;
            // Every sector erase request carries wValue 0x2001, and only wIndex names the sector.
            EXPECT_EQ(e.setup.value, 0x2001);
            codes.push_back(e.setup.index);
        }
        EXPECT_EQ(codes, s.codes);
        // An empty range still reports completion.
        EXPECT_TRUE(events.Said(kCbInfoText, "Erase flash complete."));
    }
    ExpectNoViolations();
}

TEST_F(FlashProgramerTest, AllFFDataSendsNoWriteYetCompletes) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    const std::vector<uint8_t> blank(0x800, 0xFF);
    const size_t from = RequestCount();
    EXPECT_EQ(p->ProgramData(0x1000, blank.data(), 0x800), kvi::kOk);
    // Not even a status poll or ISP request is sent for a blank image.
    EXPECT_EQ(RequestCount(), from);
    EXPECT_EQ(events.percents.back(), 100u);
    EXPECT_TRUE(events.Said(kCbInfoText, "Write data complete"));
}

TEST_F(FlashProgramerTest, EachProgramRunReportsItsOwnPercentsFromTheStart) {
    const RoundTripCase c = RoundTrips()[0];
    Build(c.part, {c.record});
    std::unique_ptr<HubFlashProgramer> p = Open();
    ASSERT_TRUE(p);
    const std::vector<uint8_t> first(0x40, 0x11), second(0x40, 0x22);
    ASSERT_EQ(p->ProgramData(0x1000, first.data(), 0x40), kvi::kOk);
    // The 0x40 bytes fit in one 64-byte chunk, so a run reports only 100.
    ASSERT_EQ(events.percents, (std::vector<uint32_t>{100}));
    ASSERT_EQ(p->ProgramData(0x2000, second.data(), 0x40), kvi::kOk);
    EXPECT_EQ(events.percents, (std::vector<uint32_t>{100, 100})) << "the second run reaches 100 too";
}

// ---- Ranges and records that the requests cannot carry ----

TEST_F(FlashProgramerTest, RangesBeyondTheFlashOrTheRequestsAddressesAreRefusedUnsent) {
    const RoundTripCase big = RoundTrips()[4];  // 2 MB
    Build(big.part, {big.record});
    std::unique_ptr<HubFlashProgramer> p = Open(big.owner);
    ASSERT_TRUE(p);
    std::vector<uint8_t> bytes(0x200, 0x12);
    const size_t from = RequestCount();
    // 0x1FFF00 + 0x200 runs past the 2 MB end.
    EXPECT_EQ(p->ProgramData(0x1FFF00, bytes.data(), 0x200), kvi::kAddressBeyondFlash) << "past the flash";
    EXPECT_EQ(p->Erase(0x1FF000, 0x2000), kvi::kAddressBeyondFlash);
    // 0xFFF00 + 0x200 crosses 0x100000, the highest address a flash request can carry, even though
    // the flash is larger.
    EXPECT_EQ(p->ProgramData(0xFFF00, bytes.data(), 0x200), kvi::kAddressBeyondFlash) << "past 1 MB";
    EXPECT_EQ(p->ReadData(0x100000, bytes.data(), 16), kvi::kAddressBeyondFlash);
    EXPECT_EQ(p->Erase(0x100000, 0x1000), kvi::kAddressBeyondFlash);
    EXPECT_EQ(p->VerifyData(0xFFFF0, nullptr, 0x20), kvi::kAddressBeyondFlash);
    // Every refused range was refused before any request went out.
    EXPECT_EQ(RequestCount(), from);
    EXPECT_TRUE(events.Said(kCbErrorText, "Address 0x100000 is beyond what a flash request can address (0x100000)"));
    EXPECT_EQ(Flash().Contents(0, 16), std::vector<uint8_t>(16, 0xFF)) << "nothing wrapped onto low addresses";
    EXPECT_EQ(p->Erase(), kvi::kOk) << "the whole chip needs no address";

    const RoundTripCase aai = RoundTrips()[5];  // 128 KB, program function
    Build(aai.part, {aai.record});
    p = Open(aai.owner);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->Erase(0x10000, 0x1000), kvi::kOk) << "erasing above 64 KB is fine";
    const size_t before = RequestCount();
    // 0xFFC0 + 0x80 = 0x10040 goes past 0x10000. Erasing above 64 KB is allowed, so the limit
    // applies to program-function writes only.
    EXPECT_EQ(p->ProgramData(0xFFC0, bytes.data(), 0x80), kvi::kAddressBeyondFlash)
        << "the opcode in wValue leaves the address 16 bits";
    EXPECT_EQ(RequestCount(), before);
}

struct UnusablePageCase {
    const char* name;
    uint8_t pageCode;
    std::optional<HubFlashOwner> owner;
};

TEST_F(FlashProgramerTest, APageSizeNoRequestCanCarryFailsClearlyBeforeAnyWrite) {
    const UnusablePageCase cases[] = {
        {"page size 0, no owner", 0x00, std::nullopt},
        {"page size 0, USB 3", 0x00, Usb3Owner(512, 512)},
        {"page size 384, USB 3", 0x83, Usb3Owner(512, 512)},
        {"write limit 0, USB 3", 0x82, Usb3Owner(512, 0)},
    };
    for (const UnusablePageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(RoundTrips()[0].part, {TypicalRecord(0xEF, 0x40, 0x14, c.pageCode, 1, 1)});
        events = Events();
        std::unique_ptr<HubFlashProgramer> p = Open(c.owner);
        ASSERT_TRUE(p);
        std::vector<uint8_t> bytes(0x400, 0x12);
        const size_t from = RequestCount();
        EXPECT_EQ(p->ProgramData(0, bytes.data(), 0x400), kvi::kFail);
        EXPECT_EQ(RequestCount(), from);
        ASSERT_FALSE(events.texts.empty());
        EXPECT_EQ(events.texts.back().first, kCbErrorText);
        EXPECT_NE(events.texts.back().second.find("cannot be programmed"), std::string::npos);
    }
}

// A part the table does not know makes no programmer: the hub leaves the ISP mode that identifying
// the part entered, and the caller learns the ID the part answered.
TEST_F(FlashProgramerTest, NoProgrammerWithoutAnIdentifiedPart) {
    // The table knows only the ID C2 20 14, while the flash answers EF 40 14.
    Build(RoundTrips()[0].part, {TypicalRecord(0xC2, 0x20, 0x14, 0x82, 1, 1)});
    std::vector<kvi::FlashId> unknown;
    EXPECT_EQ(HubFlashProgramer::Create(nullptr, &unknown), nullptr);
    EXPECT_EQ(unknown, (std::vector<kvi::FlashId>{{0xEF, 0x40, 0x14}})) << "the part's JEDEC ID";
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    ASSERT_FALSE(dock->UsbRequests().empty());
    // The last request is 0x81 with wValue 0, which leaves ISP mode.
    EXPECT_TRUE(hubdock::SameSetup(dock->UsbRequests().back().setup, 0x40, 0x81, 0x0000, 0, 0)) << "the leave request";
    dock->InjectFault(sim::FaultRule::OnRequestCode(0x81, sim::FaultKind::Stall));
    Build(RoundTrips()[0].part, {RoundTrips()[0].record});
    // Build made a new dock, so the stall is placed again on it. ISP entry then fails and no ID is
    // read, even though the part is in the table.
    dock->InjectFault(sim::FaultRule::OnRequestCode(0x81, sim::FaultKind::Stall));
    unknown.clear();
    EXPECT_EQ(HubFlashProgramer::Create(nullptr, &unknown), nullptr);
    EXPECT_TRUE(unknown.empty()) << "no ID was read: the part is not said to be unknown";
}

}  // namespace

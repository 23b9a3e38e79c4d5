// The TI Power Delivery programmer on the virtual dock: what the controller's flash holds and
// which version it boots after an update, the tasks the update sends, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programmers/ti/TiPdCtrl.h"
#include "programmers/ti/TiPdDockFixture.h"
#include "support/PdImageBuilder.h"

namespace {

using kvi::TiPdCtrl;
using testing_support::TiPdImageBuilder;
using tidock::Bytes;

// The builder's two region addresses, indexed by region number. Tests walk both to check that each
// region holds the same bytes, and SpaceCase takes index 1 as its default higher region.
constexpr uint32_t kRegionPointers[2] = {TiPdImageBuilder::kRegion0Pointer, TiPdImageBuilder::kRegion1Pointer};

// One fixture name for every test here, so all of them share the virtual dock helpers (BuildDock,
// Tasks, FlashAt, chip, dock). Each test builds its own dock before it uses them.
class TiPdCtrlTest : public tidock::TiPdDockTest {};

// ---- region and full images ----

struct OrderCase {
    const char* name;
    // Boot flags the simulated controller reports; they decide which region's address is asked for
    // first.
    uint32_t bootFlags;
    // The region whose address the first FLrr must ask for; the second FLrr asks for the other
    // one, 1 - firstRegion.
    uint8_t firstRegion;
};

class TiRegionOrder : public TiPdCtrlTest, public ::testing::WithParamInterface<OrderCase> {};

// Runs a whole region update against a controller on version 1. It then checks the tasks sent, the
// bytes left in both regions and the version running afterwards.
TEST_P(TiRegionOrder, ARegionImageGoesIntoBothRegionsInTheFlagsOrderAndTheNewVersionRuns) {
    sim::TiPdChipDescription ti = RunningVersion1();
    ti.bootFlags = GetParam().bootFlags;
    BuildDock(ti);
    // Trailing(300) appends bytes past the written part; the 0xFF check below proves they never
    // reach flash.
    const TiPdImageBuilder builder = TiPdImageBuilder().Version(0x00020001).Seed(17).Trailing(300);
    const Bytes image = builder.Region();
    kvi::IspItem item = Item(WriteImage("ti.bin", image));
    TiPdCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);

    // Both regions' addresses first (FLrr twice), then each region's erase, write and verify.
    const std::vector<uint8_t> order = {TiPdCtrl::kFLrr, TiPdCtrl::kFLem, TiPdCtrl::kFLad, TiPdCtrl::kFLwd,
                                        TiPdCtrl::kFLvy, TiPdCtrl::kFLem, TiPdCtrl::kFLad, TiPdCtrl::kFLwd,
                                        TiPdCtrl::kFLvy, TiPdCtrl::kGPsl};
    // TaskOrder lists a run of the same task once, which is why the two FLrr show as one entry and
    // get their own count on the next line.
    EXPECT_EQ(TaskOrder(), order);
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLrr), 2u);
    // The first input byte of each FLrr is the number of the region whose address it asks for.
    std::vector<uint8_t> regions;
    for (const tidock::SentTask& t : Tasks())
        if (t.task == TiPdCtrl::kFLrr) regions.push_back(t.input.at(0));
    const uint8_t first = GetParam().firstRegion;
    EXPECT_EQ(regions, (std::vector<uint8_t>{first, static_cast<uint8_t>(1 - first)}));
    // Each region holds the image up to the end of its patch code, the last chunk's zero padding,
    // and the rest of its last block erased (the trailing bytes are not written).
    const uint32_t written = builder.WrittenLength();
    // Rounds the written length up to whole 64-byte chunks. For example, a written length of
    // 0x2345 (9029) becomes 142 chunks, or 9088 bytes, with 59 zero bytes of padding.
    const uint32_t padded = (written + 63) / 64 * 64;
    for (uint32_t pointer : kRegionPointers) {
        EXPECT_EQ(FlashAt(pointer, written), Bytes(image.begin(), image.begin() + written));
        EXPECT_EQ(FlashAt(pointer + written, padded - written), Bytes(padded - written, 0x00));
        // Three 4 KB blocks are erased per region for this image, so from the padded end up to 3 *
        // 4096 the flash must still read erased.
        EXPECT_EQ(FlashAt(pointer + padded, 3 * 4096 - padded), Bytes(3 * 4096 - padded, 0xFF));
    }
    // The simulator's view and the controller's own version read must agree, which shows the new
    // region really booted.
    EXPECT_EQ(chip->RunningVersion(), 0x00020001u);
    kvi::IspItem running;
    ASSERT_EQ(ctrl.ReadVersion(nullptr, &running), kvi::kOk);
    EXPECT_EQ(running.Version, 0x00020001u);
    // The dock model records protocol violations, and none may occur during a successful update.
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// Each case pairs a flag value with the region asked for first: only 0x30 puts region 0 first,
// while 0x00, 0xB8 and 0x28 put region 1 first. Each case name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(BootFlags, TiRegionOrder,
                         ::testing::Values(OrderCase{"NoOrderGiven", 0x00, 1}, OrderCase{"Region0Allowed", 0x30, 0},
                                           OrderCase{"Region0BlockedByBit7", 0xB8, 1},
                                           OrderCase{"Region1First", 0x28, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a region image and the space between the two regions ----

// The builder's regions lie 0xE000 bytes (14 blocks of 4 KB) apart.
constexpr uint32_t kRegionSpace = TiPdImageBuilder::kRegion1Pointer - TiPdImageBuilder::kRegion0Pointer;

struct SpaceCase {
    const char* name;
    // Boot flags as in OrderCase; they choose which region is written first, and so the order in
    // which a refusal names the two addresses.
    uint32_t bootFlags;
    // The flash header names region 1 at the lower address and region 0 at the higher one.
    bool region1Lower;
    // Where the higher region starts; the lower one starts at 0x2000.
    uint32_t higherRegion = TiPdImageBuilder::kRegion1Pointer;
    // What a refusal says.
    const char* said = nullptr;
};

// Shared helpers for the overrun and fit suites: a controller flash with two regions at chosen
// addresses, and a region image of an exact written length.
class TiRegionSpace : public TiPdCtrlTest, public ::testing::WithParamInterface<SpaceCase> {
protected:
    // The controller running version 1 with the case's boot flags and region placement.
    static sim::TiPdChipDescription Controller(const SpaceCase& c) {
        sim::TiPdChipDescription ti;
        // A full image of version 1 whose region 1 lies at the case's higher address, so the space
        // between the regions is that address minus 0x2000.
        ti.flash = TiPdImageBuilder().Version(1).Seed(90).Full(c.higherRegion);
        ti.bootFlags = c.bootFlags;
        // Swaps the header's names. The region-0 word at 0 gets the higher address, and the
        // region-1 word at 4096 is stored 0x100 below its address (as the other cases that write
        // it show), so region 1 is named at 0x2000.
        if (c.region1Lower) {
            TiPdImageBuilder::Put32(ti.flash, 0, c.higherRegion);
            TiPdImageBuilder::Put32(ti.flash, 4096, TiPdImageBuilder::kRegion0Pointer - 0x100);
        }
        return ti;
    }
    // A region image of version 3 whose written length is `written` bytes.
    static TiPdImageBuilder Image(uint32_t written) {
        // The written length is the patch offset plus the patch length, so subtracting kPatchAt
        // makes the written part exactly `written` bytes long.
        return TiPdImageBuilder().Version(0x00030001).Seed(29).PatchLength(written - TiPdImageBuilder::kPatchAt);
    }
};

// Same parameters as TiRegionSpace; here each case carries the refusal text it expects.
class TiRegionOverrun : public TiRegionSpace {};

// One byte more than 14 blocks rounds up to a 15th block, which reaches into the other region
// (also when the space is 14 and a half blocks): refused once both regions' addresses are known,
// before anything is erased.
TEST_P(TiRegionOverrun, ARegionImageReachingIntoTheOtherRegionIsRefusedAndNothingIsErased) {
    const sim::TiPdChipDescription ti = Controller(GetParam());
    BuildDock(ti);
    // kRegionSpace + 1 is 0xE001 bytes, which rounds up to 15 blocks (0xF000), one block more than
    // the 14-block space.
    kvi::IspItem item = Item(WriteImage("ti.bin", Image(kRegionSpace + 1).Region()));
    TiPdCtrl ctrl;
    // Listen captures the controller's error lines so ErrorLines can return them below.
    Listen(ctrl);
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kImageInvalid);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{GetParam().said});
    // Only the two FLrr go out, merged into one entry: the size check runs once both addresses are
    // known and before the first FLem.
    EXPECT_EQ(TaskOrder(), (std::vector<uint8_t>{TiPdCtrl::kFLrr}));
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLrr), 2u);
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLem), 0u);
    // The whole flash, header and both regions, is byte for byte what the dock started with.
    EXPECT_EQ(FlashAt(0, ti.flash.size()), ti.flash);
    EXPECT_EQ(chip->RunningVersion(), 1u);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// The regions in the order they would be written.
INSTANTIATE_TEST_SUITE_P(
    Regions, TiRegionOverrun,
    ::testing::Values(SpaceCase{"HigherRegionFirst", 0x00, false, kRegionPointers[1],
                                "Image refused: the region image writes 0xE001 bytes (0xF000 in whole 4 KB blocks), "
                                "more than the 0xE000 between the controller's regions at 0x10000 and 0x2000."},
                      SpaceCase{"LowerRegionFirst", 0x30, false, kRegionPointers[1],
                                "Image refused: the region image writes 0xE001 bytes (0xF000 in whole 4 KB blocks), "
                                "more than the 0xE000 between the controller's regions at 0x2000 and 0x10000."},
                      SpaceCase{"Region1Lower", 0x00, true, kRegionPointers[1],
                                "Image refused: the region image writes 0xE001 bytes (0xF000 in whole 4 KB blocks), "
                                "more than the 0xE000 between the controller's regions at 0x2000 and 0x10000."},
                      SpaceCase{"SpaceNotWholeBlocks", 0x00, false, 0x10800,
                                "Image refused: the region image writes 0xE001 bytes (0xF000 in whole 4 KB blocks), "
                                "more than the 0xE800 between the controller's regions at 0x10800 and 0x2000."}),
    [](const auto& info) { return std::string(info.param.name); });

class TiRegionFit : public TiRegionSpace {};

// An image of exactly 0xE000 bytes erases 14 blocks that end where the other region starts, so it
// must be accepted in every region order.
TEST_P(TiRegionFit, ARegionImageThatFillsTheSpaceExactlyGoesIntoBothRegionsAndRuns) {
    BuildDock(Controller(GetParam()));
    const Bytes image = Image(kRegionSpace).Region();
    // The builder adds no trailing bytes here, so the file size equals both the written length and
    // the space.
    ASSERT_EQ(image.size(), kRegionSpace);
    kvi::IspItem item = Item(WriteImage("ti.bin", image));
    TiPdCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    for (uint32_t pointer : kRegionPointers) EXPECT_EQ(FlashAt(pointer, image.size()), image);
    EXPECT_EQ(chip->RunningVersion(), 0x00030001u);
    kvi::IspItem running;
    ASSERT_EQ(ctrl.ReadVersion(nullptr, &running), kvi::kOk);
    EXPECT_EQ(running.Version, 0x00030001u);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// The fit suite covers the three orders at the default 0x10000 placement; no case is refused, so
// `said` stays null.
INSTANTIATE_TEST_SUITE_P(Regions, TiRegionFit,
                         ::testing::Values(SpaceCase{"HigherRegionFirst", 0x00, false},
                                           SpaceCase{"LowerRegionFirst", 0x30, false},
                                           SpaceCase{"Region1Lower", 0x00, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a region pointer the controller never gave ----

// An FLrr that the hub acknowledges and never passes on leaves in the DATA register what was there:
// the power-on zeros before the first one, the first region's pointer before the second. A region
// image of two blocks would fit between address 0 and region 0 (at 0x2000).
class TiStaleRegionPointer : public TiPdCtrlTest, public ::testing::WithParamInterface<int> {};

// Probes a clean run for the request that carries the chosen FLrr. It then repeats the update with
// that request swallowed, so the controller reads a stale pointer, and expects a refusal after
// nothing but FLrr.
TEST_P(TiStaleRegionPointer, IsRefusedBeforeAnythingIsErased) {
    // PatchLength(0x1000) keeps the written part near two blocks, small enough to fit below region
    // 0, so the refusal cannot come from the space check.
    const Bytes image = TiPdImageBuilder().Version(6).PatchLength(0x1000).Region();
    // Stays 0 if the probe finds no such request, which the assertion below catches.
    uint64_t pointerQuery = 0;
    {
        // The probe is a complete successful update. Its controller and item end with the scope,
        // before the dock is rebuilt.
        BuildDock(RunningVersion1());
        kvi::IspItem item = Item(WriteImage("ti.bin", image));
        TiPdCtrl ctrl;
        ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
        // Param 0 picks the first FLrr and 1 the second. The number holds for the second run only
        // because a rebuilt dock sees the same requests in the same order up to that point.
        pointerQuery = RequestSending(TiPdCtrl::kFLrr, static_cast<size_t>(GetParam()));
        ASSERT_NE(pointerQuery, 0u);
    }
    const sim::TiPdChipDescription ti = RunningVersion1();
    BuildDock(ti);
    SwallowRequest(pointerQuery);
    kvi::IspItem item = Item(WriteImage("ti.bin", image));
    TiPdCtrl ctrl;
    // For the first query the pointer read is zero; for the second it repeats the first region's
    // address. Both count as a missing region.
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kRegionMissing);
    EXPECT_EQ(TaskOrder(), (std::vector<uint8_t>{TiPdCtrl::kFLrr}));
    EXPECT_EQ(FlashAt(0, ti.flash.size()), ti.flash) << "the flash header and both regions as they were";
    // A power cycle boots from the untouched flash, which still runs version 1.
    chip->PowerCycle();
    EXPECT_EQ(chip->RunningVersion(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Queries, TiStaleRegionPointer, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "First" : "Second"; });

// The header word at 0 names region 0 at 0x1000, inside the 0x2000-byte flash header, and the
// update must stop before any erase.
TEST_F(TiPdCtrlTest, AFlashHeaderNamingTheSecondRegionInsideItselfIsRefusedBeforeAnythingIsErased) {
    sim::TiPdChipDescription ti = RunningVersion1();
    TiPdImageBuilder::Put32(ti.flash, 0, 0x1000);  // region 0, written second, at 4 KB
    BuildDock(ti);
    kvi::IspItem item = Item(WriteImage("ti.bin", TiPdImageBuilder().Version(6).Region()));
    TiPdCtrl ctrl;
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kRegionMissing);
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLem), 0u);
    EXPECT_EQ(FlashAt(0, ti.flash.size()), ti.flash);
}

// A 0x2345-byte region spans three 4 KB blocks (two full ones plus 0x345 bytes) and 142 chunks of
// 64 bytes. Default boot flags write region 1 first.
TEST_F(TiPdCtrlTest, ARegionOf0x2345BytesErasesThreeBlocksAndSends142ChunksPerRegionTheLastPadded) {
    BuildDock(RunningVersion1());
    const Bytes image = TiPdImageBuilder().Version(5).Region();
    ASSERT_EQ(image.size(), 0x2345u);
    kvi::IspItem item = Item(WriteImage("ti.bin", image));
    TiPdCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    std::vector<Bytes> erases;
    std::vector<Bytes> chunks;
    for (const tidock::SentTask& t : Tasks()) {
        if (t.task == TiPdCtrl::kFLem) erases.push_back(t.input);
        if (t.task == TiPdCtrl::kFLwd) chunks.push_back(t.input);
    }
    // Each FLem input is the block address in four little-endian bytes followed by a block count:
    // region 1 at 0x10000 first, then region 0 at 0x2000, three blocks each.
    EXPECT_EQ(erases, (std::vector<Bytes>{{0x00, 0x00, 0x01, 0x00, 3}, {0x00, 0x20, 0x00, 0x00, 3}}));
    ASSERT_EQ(chunks.size(), 2 * 142u);
    // The last chunk starts at 141 * 64 = 9024, holds the final 5 of the 9029 bytes and is padded
    // with 59 zeros.
    Bytes last(image.begin() + 141 * 64, image.end());
    last.resize(64, 0x00);
    // Chunks 0 to 141 belong to the first region written and 142 to 283 to the second; both end
    // with the same padded chunk.
    EXPECT_EQ(chunks[141], last);
    EXPECT_EQ(chunks[283], last);
}

// Where a full image's flash header places its regions, each 0x2345 bytes long.
struct PlacementCase {
    const char* name;
    // Where region 0 starts in the full image, and so in flash after the update.
    uint32_t region0;
    // Where region 1 starts, which may be below region 0.
    uint32_t region1;
};

class TiFullImage : public TiPdCtrlTest, public ::testing::WithParamInterface<PlacementCase> {};

// A full image goes in as one piece from address 0: one FLem, one run of chunks, then one FLvy per
// region.
TEST_P(TiFullImage, IsWrittenWholeFromAddressZeroInOneEraseAndBothRegionsVerified) {
    BuildDock(RunningVersion1());
    // Full takes region 1's address first and region 0's second.
    const Bytes image = TiPdImageBuilder().Version(3).Seed(44).Full(GetParam().region1, GetParam().region0);
    kvi::IspItem item = Item(WriteImage("full.bin", image));
    TiPdCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);

    EXPECT_EQ(TaskOrder(), (std::vector<uint8_t>{TiPdCtrl::kFLem, TiPdCtrl::kFLad, TiPdCtrl::kFLwd, TiPdCtrl::kFLvy,
                                                 TiPdCtrl::kGPsl}));
    const std::vector<tidock::SentTask> tasks = Tasks();
    // The single erase covers the whole file in 4 KB blocks. A 0x12345-byte image (74565 bytes)
    // needs 19 blocks, and the next line expects 1166 chunks.
    EXPECT_EQ(tasks.front().input, (Bytes{0, 0, 0, 0, static_cast<uint8_t>((image.size() + 4095) / 4096)}));
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLwd), (image.size() + 63) / 64);
    std::vector<uint32_t> verified;
    for (const tidock::SentTask& t : tasks)
        if (t.task == TiPdCtrl::kFLvy) verified.push_back(U32(t.input));
    // The FLvy inputs read as 32-bit addresses. Region 0 is verified before region 1 even when it
    // lies above it.
    EXPECT_EQ(verified, (std::vector<uint32_t>{GetParam().region0, GetParam().region1}));
    EXPECT_EQ(FlashAt(0, image.size()), image);
    EXPECT_EQ(chip->RunningVersion(), 3u);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// Region1StartsWhereRegion0Ends shows that regions which touch without sharing a byte are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Placements, TiFullImage,
    ::testing::Values(PlacementCase{"RegionsApart", kRegionPointers[0], kRegionPointers[1]},
                      PlacementCase{"Region1StartsWhereRegion0Ends", kRegionPointers[0],
                                    kRegionPointers[0] + TiPdImageBuilder().WrittenLength()},
                      PlacementCase{"Region0AboveRegion1", kRegionPointers[1], kRegionPointers[0]}),
    [](const auto& info) { return std::string(info.param.name); });

// One chunk inside region 1 that the hub acknowledges and never passes on: every chunk after it
// lands 64 bytes short of its place, and region 1 does not hold what was written.
TEST_F(TiPdCtrlTest, AFullImageWhoseSecondRegionWasNotWrittenWholeFailsItsVerification) {
    // The probe run finds the request carrying a chunk inside region 1. The second run swallows
    // that request, so region 1's later bytes shift.
    const Bytes image = TiPdImageBuilder().Version(3).Full();
    uint64_t lostChunk = 0;
    {
        BuildDock(RunningVersion1());
        kvi::IspItem item = Item(WriteImage("full.bin", image));
        TiPdCtrl ctrl;
        ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
        // A full image is sent in 64-byte chunks from address 0, so chunk kRegion1Pointer / 64
        // starts region 1 and + 10 lies 640 bytes into it.
        lostChunk = RequestSending(TiPdCtrl::kFLwd, TiPdImageBuilder::kRegion1Pointer / 64 + 10);
        ASSERT_NE(lostChunk, 0u);
    }
    BuildDock(RunningVersion1());
    SwallowRequest(lostChunk);
    kvi::IspItem item = Item(WriteImage("full.bin", image));
    TiPdCtrl ctrl;
    // Region 0 was written whole and verifies; region 1 then fails, which gives kVerifyFailed.
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kVerifyFailed);
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLvy), 2u) << "region 0 verified, then region 1";
    EXPECT_EQ(CountTasks(TiPdCtrl::kGPsl), 0u) << "no restart after a failed verification";
}

// ---- refusals ----

struct RefusalCase {
    const char* name;
    uint32_t bootFlags;
    // The result each refused flag value must give.
    kvi::Result expected;
};

class TiBootFlagRefusal : public TiPdCtrlTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal by boot flags sends no task at all and leaves the flash as it was.
TEST_P(TiBootFlagRefusal, BootFlagsRefuseTheUpdateBeforeAnyErase) {
    sim::TiPdChipDescription ti = RunningVersion1();
    ti.bootFlags = GetParam().bootFlags;
    BuildDock(ti);
    kvi::IspItem item = Item(WriteImage("ti.bin", TiPdImageBuilder().Region()));
    TiPdCtrl ctrl;
    EXPECT_EQ(ctrl.Isp(nullptr, &item), GetParam().expected);
    EXPECT_TRUE(Tasks().empty());
    // 0x12345 bytes cover the version-1 flash the dock was built from.
    EXPECT_EQ(FlashAt(0, 0x12345), RunningVersion1().flash);
}

// 0x31 is the accepted 0x30 plus bit 0 and gives kVerifyFailed. 0x20 is the accepted 0x28 without
// bit 3 and gives kImageTooLarge, as does 0x2030.
INSTANTIATE_TEST_SUITE_P(Flags, TiBootFlagRefusal,
                         ::testing::Values(RefusalCase{"Bit0Set", 0x31, kvi::kVerifyFailed},
                                           RefusalCase{"OrderGivenWithNoRegion", 0x20, kvi::kImageTooLarge},
                                           RefusalCase{"Region0BlockedWithoutBit3", 0x2030, kvi::kImageTooLarge}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the refusal of a file without a region header at its start or after its flash header says.
constexpr const char* kNoRegionHeader =
    "the file is no image of TI's Power Delivery controller: it holds no region header (0xACE00001) at its start, "
    "nor at 0x2000, after a flash header";

struct MalformedCase {
    const char* name;
    // Builds the bad file afresh each time the case runs.
    Bytes (*make)();
    // The refusal text that goes between "Image refused: " and the final period.
    const char* said;
};

Bytes ShortRegion() {
    Bytes image = TiPdImageBuilder().Region();
    // Keeps 79 bytes, one short of the 80-byte region header the refusal names.
    image.resize(79);
    return image;
}
Bytes WrongMagic() {
    Bytes image = TiPdImageBuilder().Region();
    // Changes the fourth byte, inside the region header word at the start, so no header is found
    // there nor at 0x2000.
    image[3] = 0xAD;
    return image;
}
Bytes PatchCodePastTheEnd() {
    Bytes image = TiPdImageBuilder().Region();
    // The word at 12 is the patch length. The messages show the patch end as the word at 8 (0x200
    // by default) plus this length: 0x200 + 0x2345 = 0x2545.
    TiPdImageBuilder::Put32(image, 12, static_cast<uint32_t>(image.size()));
    return image;
}
Bytes PatchLengthThatWraps() {
    Bytes image = TiPdImageBuilder().Region();
    // The message gives 0x200 + 0xFFFFFF00 = 0x100000100, so the end is summed wider than 32 bits
    // and a huge length cannot wrap back inside the file.
    TiPdImageBuilder::Put32(image, 12, 0xFFFFFF00u);
    return image;
}
Bytes ConfigurationPastTheEnd() {
    Bytes image = TiPdImageBuilder().Region();
    // The word at 72 is the configuration length, added to the configuration offset at 68 (0x100
    // by default): 0x100 + 0xFFFFFF00 = 0x100000000.
    TiPdImageBuilder::Put32(image, 72, 0xFFFFFF00u);
    return image;
}
// The region's written part, up to the end of its patch code, ends before its header does (the
// configuration inside the header) or before its configuration does.
Bytes RegionWrittenShorterThanItsHeader() {
    Bytes image = TiPdImageBuilder().Region();
    // The patch at 0 for 0x40 bytes ends at 0x40. The configuration at 0x10 for 0x20 bytes ends at
    // 0x30, inside the 80-byte header, so the header's end at 0x50 is the one named.
    TiPdImageBuilder::Put32(image, 8, 0);
    TiPdImageBuilder::Put32(image, 12, 0x40);
    TiPdImageBuilder::Put32(image, 68, 0x10);
    TiPdImageBuilder::Put32(image, 72, 0x20);
    return image;
}
Bytes RegionWrittenWithoutItsConfiguration() {
    // Trailing(0x200) keeps the configuration inside the file, so only the written part is too
    // short. The configuration ends at 0x100 + 0x2345 = 0x2445, past the written end 0x2345, while
    // the file runs to 0x2545.
    const TiPdImageBuilder builder = TiPdImageBuilder().Trailing(0x200);
    Bytes image = builder.Region();
    TiPdImageBuilder::Put32(image, 72, builder.WrittenLength());
    return image;
}
// Writes 0x200 + 255 * 4096 = 0xFF200 bytes, past the 0xFF000 that one erase of 255 blocks covers.
Bytes RegionBeyondOneErase() { return TiPdImageBuilder().PatchLength(255 * 4096).Region(); }
// Region 1 at 0xFF000 plus its 0x2345 bytes ends at 0x101345.
Bytes FullImageBeyondOneErase() { return TiPdImageBuilder().Full(255 * 4096); }
Bytes FullImageWithoutItsRegionHeader() {
    Bytes image = TiPdImageBuilder().Full();
    // Zeroes the first byte of region 0's header at 0x2000, so the file has a header neither at 0
    // nor at 0x2000.
    image[8192] = 0;
    return image;
}
Bytes FullImageShorterThanItsRegionHeader() {
    Bytes image = TiPdImageBuilder().Full();
    // Keeps 79 bytes of region 0's header, one short, which also counts as no region header.
    image.resize(8192 + 79);
    return image;
}
Bytes FullImageWithPatchCodePastTheEnd() {
    Bytes image = TiPdImageBuilder().Full();
    // Region 0's patch offset becomes the file size: 0x2000 + 0x12345 + 0x2145 (the default patch
    // length) = 0x1648A.
    TiPdImageBuilder::Put32(image, 8192 + 8, static_cast<uint32_t>(image.size()));
    return image;
}
Bytes FullImageNamingRegion0PastItsEnd() {
    Bytes image = TiPdImageBuilder().Full();
    // Names region 0 at 0x30000, past the end of the 0x12345-byte file.
    TiPdImageBuilder::Put32(image, 0, 0x30000);
    return image;
}
Bytes FullImageNamingRegion1PastItsEnd() {
    Bytes image = TiPdImageBuilder().Full();
    // The region-1 word holds the address less 0x100, so this names region 1 at 0x30000.
    TiPdImageBuilder::Put32(image, 4096, 0x30000 - 0x100);
    return image;
}
// A flash header whose region-0 pointer is 0 (both its fields) names no region 0: the file is
// still a full image, not a region image whose flash header would be written into a region.
Bytes FullImageWithRegion0PointerZero() {
    Bytes image = TiPdImageBuilder().Full();
    TiPdImageBuilder::Put32(image, 0, 0);
    TiPdImageBuilder::Put32(image, 4092, 0);
    return image;
}
Bytes FullImageNamingOneRegionTwice() {
    Bytes image = TiPdImageBuilder().Full();
    // Names region 1 at 0x2000, where region 0 already is.
    TiPdImageBuilder::Put32(image, 4096, TiPdImageBuilder::kRegion0Pointer - 0x100);
    return image;
}
// Region 1 starts 0x100 bytes into region 0 (0x2345 bytes long), where region 0's configuration
// lies: written, region 0 would boot with region 1's header for its configuration and no version.
Bytes FullImageWhoseRegionsOverlap() { return TiPdImageBuilder().Full(TiPdImageBuilder::kRegion0Pointer + 0x100); }
// Region 1 starts 0x1000 bytes into region 0, past its configuration, inside its patch code:
// written, region 0's patch code would end in region 1's header and configuration.
Bytes FullImageWhoseRegion1StartsInRegion0sPatchCode() {
    return TiPdImageBuilder().Full(TiPdImageBuilder::kRegion0Pointer + 0x1000);
}
// Region 1 starts where region 0's patch code ends, but region 0's configuration ends past that.
Bytes FullImageWhoseRegion0ConfigurationReachesIntoRegion1() {
    const TiPdImageBuilder builder;
    Bytes image = builder.Full(TiPdImageBuilder::kRegion0Pointer + builder.WrittenLength());
    // Region 0's configuration end becomes 0x100 + 0x2345 - 0x80 = 0x23C5. Region 0 then runs to
    // 0x43C5, past region 1's start at 0x4345.
    TiPdImageBuilder::Put32(image, TiPdImageBuilder::kRegion0Pointer + 72, builder.WrittenLength() - 0x80);
    return image;
}

class TiMalformedImage : public TiPdCtrlTest, public ::testing::WithParamInterface<MalformedCase> {};

// Every malformed file is refused from its bytes alone: no USB request reaches the dock, and the
// flash and running version stay as built.
TEST_P(TiMalformedImage, IsRefusedBeforeTheControllerIsTouched) {
    const sim::TiPdChipDescription ti = RunningVersion1();
    BuildDock(ti);
    kvi::IspItem item = Item(WriteImage("bad.bin", GetParam().make()));
    TiPdCtrl ctrl;
    Listen(ctrl);
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kImageInvalid);
    // The error line is the prefix, the case text and a period.
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{std::string("Image refused: ") + GetParam().said + "."});
    EXPECT_TRUE(dock->UsbRequests().empty());
    EXPECT_EQ(FlashAt(0, ti.flash.size()), ti.flash) << "the flash header and both regions as they were";
    EXPECT_EQ(chip->RunningVersion(), 1u);
}

// In the case texts a region runs from its start to the end of its patch code or its
// configuration, whichever is later, as the overlap cases' end addresses show.
INSTANTIATE_TEST_SUITE_P(
    Images, TiMalformedImage,
    ::testing::Values(
        MalformedCase{"ShortRegion", ShortRegion, "the file holds 79 bytes, fewer than a region header's 80"},
        MalformedCase{"WrongMagic", WrongMagic, kNoRegionHeader},
        MalformedCase{"PatchCodePastTheEnd", PatchCodePastTheEnd,
                      "the region at 0x0 runs to 0x2545, past the end of the file (0x2345 bytes)"},
        MalformedCase{"PatchLengthThatWraps", PatchLengthThatWraps,
                      "the region at 0x0 runs to 0x100000100, past the end of the file (0x2345 bytes)"},
        MalformedCase{"ConfigurationPastTheEnd", ConfigurationPastTheEnd,
                      "the region at 0x0 runs to 0x100000000, past the end of the file (0x2345 bytes)"},
        MalformedCase{"RegionWrittenShorterThanItsHeader", RegionWrittenShorterThanItsHeader,
                      "the region is written up to the end of its patch code at 0x40, short of the end of its header "
                      "and configuration at 0x50"},
        MalformedCase{"RegionWrittenWithoutItsConfiguration", RegionWrittenWithoutItsConfiguration,
                      "the region is written up to the end of its patch code at 0x2345, short of the end of its "
                      "header and configuration at 0x2445"},
        MalformedCase{"RegionBeyondOneErase", RegionBeyondOneErase,
                      "an update would write 0xFF200 bytes, more than the 0xFF000 one erase covers"},
        MalformedCase{"FullImageBeyondOneErase", FullImageBeyondOneErase,
                      "an update would write 0x101345 bytes, more than the 0xFF000 one erase covers"},
        MalformedCase{"FullImageWithoutItsRegionHeader", FullImageWithoutItsRegionHeader, kNoRegionHeader},
        MalformedCase{"FullImageShorterThanItsRegionHeader", FullImageShorterThanItsRegionHeader, kNoRegionHeader},
        MalformedCase{"FullImageWithPatchCodePastTheEnd", FullImageWithPatchCodePastTheEnd,
                      "the region at 0x2000 runs to 0x1648A, past the end of the file (0x12345 bytes)"},
        MalformedCase{"FullImageNamingRegion0PastItsEnd", FullImageNamingRegion0PastItsEnd,
                      "region 0 at 0x30000 lies past the end of the file (0x12345 bytes)"},
        MalformedCase{"FullImageNamingRegion1PastItsEnd", FullImageNamingRegion1PastItsEnd,
                      "region 1 at 0x30000 lies past the end of the file (0x12345 bytes)"},
        MalformedCase{"FullImageWithRegion0PointerZero", FullImageWithRegion0PointerZero,
                      "its flash header names region 0 at 0x0 and region 1 at 0x10000, not two regions past its "
                      "0x2000 bytes"},
        MalformedCase{"FullImageNamingOneRegionTwice", FullImageNamingOneRegionTwice,
                      "its flash header names region 0 at 0x2000 and region 1 at 0x2000, not two regions past its "
                      "0x2000 bytes"},
        MalformedCase{"FullImageWhoseRegionsOverlap", FullImageWhoseRegionsOverlap,
                      "region 0 (0x2000 to 0x4345) and region 1 (0x2100 to 0x4445) share bytes"},
        MalformedCase{"FullImageWhoseRegion1StartsInRegion0sPatchCode", FullImageWhoseRegion1StartsInRegion0sPatchCode,
                      "region 0 (0x2000 to 0x4345) and region 1 (0x3000 to 0x5345) share bytes"},
        MalformedCase{"FullImageWhoseRegion0ConfigurationReachesIntoRegion1",
                      FullImageWhoseRegion0ConfigurationReachesIntoRegion1,
                      "region 0 (0x2000 to 0x43C5) and region 1 (0x4345 to 0x668A) share bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a truncated image ----

// Where an image of version 2 is cut: the full image is the flash header, region 0 at 0x2000 and
// region 1 at 0x10000, each 0x2345 bytes long (0x12345 bytes in all); the region image is one
// such region.
struct CutCase {
    const char* name;
    // Whether the cut comes from the full image or from the region image.
    bool full;
    // How many bytes are kept from the start of the image; this must be fewer than its size.
    size_t kept;
    const char* said;
};

class TiTruncatedImage : public TiPdCtrlTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(TiTruncatedImage, IsRefusedUntouchedSoTheOldVersionBootsAndTheWholeImageGoesInAfterwards) {
    BuildDock(RunningVersion1());
    const TiPdImageBuilder builder = TiPdImageBuilder().Version(2).Seed(5);
    const Bytes whole = GetParam().full ? builder.Full() : builder.Region();
    ASSERT_LT(GetParam().kept, whole.size());
    // A snapshot of the flash before the attempt, compared against the flash after the refusal.
    const Bytes flash = chip->Flash().Bytes();
    TiPdCtrl ctrl;
    kvi::IspItem cut = Item(WriteImage("cut.bin", Bytes(whole.begin(), whole.begin() + GetParam().kept)));
    Listen(ctrl);
    EXPECT_EQ(ctrl.Isp(nullptr, &cut), kvi::kImageInvalid);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{std::string("Image refused: ") + GetParam().said + "."});
    EXPECT_TRUE(dock->UsbRequests().empty()) << "refused before the controller is asked anything";
    EXPECT_TRUE(chip->Flash().Bytes() == flash) << "the flash header and both regions as they were";
    chip->PowerCycle();
    // After the power cycle region 0 boots, and it still holds the version-1 code.
    EXPECT_EQ(chip->BootedRegion(), 0);
    kvi::IspItem running;
    ASSERT_EQ(ctrl.ReadVersion(nullptr, &running), kvi::kOk);
    EXPECT_EQ(running.Version, 1u) << "the old version still runs";

    // The same controller object then takes the uncut image, so a refusal leaves it able to
    // update.
    kvi::IspItem item = Item(WriteImage("whole.bin", whole));
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    chip->PowerCycle();
    ASSERT_EQ(ctrl.ReadVersion(nullptr, &running), kvi::kOk);
    EXPECT_EQ(running.Version, 2u);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// 40000 is 0x9C40, between the regions. A cut 40 bytes into region 1 reads as region 1 lying past
// the end, like a cut at its start, because its 80-byte header does not fit.
INSTANTIATE_TEST_SUITE_P(
    Cuts, TiTruncatedImage,
    ::testing::Values(
        CutCase{"FullInsideTheFlashHeaderAtABlockBoundary", true, 0x1000, kNoRegionHeader},
        CutCase{"FullInsideRegion0AtABlockBoundary", true, 0x3000,
                "the region at 0x2000 runs to 0x4345, past the end of the file (0x3000 bytes)"},
        CutCase{"FullBetweenTheRegions", true, 40000,
                "region 1 at 0x10000 lies past the end of the file (0x9C40 bytes)"},
        CutCase{"FullAtRegion1sStartABlockBoundary", true, 0x10000,
                "region 1 at 0x10000 lies past the end of the file (0x10000 bytes)"},
        CutCase{"FullInsideRegion1sHeader", true, 0x10000 + 40,
                "region 1 at 0x10000 lies past the end of the file (0x10028 bytes)"},
        CutCase{"FullInsideRegion1AtABlockBoundary", true, 0x11000,
                "region 1 at 0x10000 runs to 0x12345, past the end of the file (0x11000 bytes)"},
        CutCase{"FullOneByteShort", true, 0x12344,
                "region 1 at 0x10000 runs to 0x12345, past the end of the file (0x12344 bytes)"},
        CutCase{"RegionInsideItsHeader", false, 40, "the file holds 40 bytes, fewer than a region header's 80"},
        CutCase{"RegionAtABlockBoundary", false, 0x2000,
                "the region at 0x0 runs to 0x2345, past the end of the file (0x2000 bytes)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the controller's state ----

TEST_F(TiPdCtrlTest, AControllerStillBootingDelaysTheUpdateUntilItRunsItsApplication) {
    sim::TiPdChipDescription ti = RunningVersion1();
    // Makes the first three mode reads report something other than the application.
    ti.modeReadsBeforeApp = 3;
    BuildDock(ti);
    kvi::IspItem item = Item(WriteImage("ti.bin", TiPdImageBuilder().Version(2).Region()));
    TiPdCtrl ctrl;
    // The fixture's fake clock counts sleeps; taking the difference leaves out any sleeps during
    // BuildDock.
    const uint64_t slept = clock.SleptMs();
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    // Three reads 100 ms apart, the two erases' settle time.
    EXPECT_EQ(clock.SleptMs() - slept, 3 * 100 + 2 * 1000u);
    EXPECT_EQ(chip->RunningVersion(), 2u);
}

TEST_F(TiPdCtrlTest, AControllerThatNeverRunsItsApplicationFailsAfterFiveSeconds) {
    BuildDock(sim::TiPdChipDescription{});  // a blank flash: nothing to boot
    kvi::IspItem item = Item(WriteImage("ti.bin", TiPdImageBuilder().Region()));
    TiPdCtrl ctrl;
    uint64_t slept = clock.SleptMs();
    // The mode never turns to the application, so the update gives up after 5 s without sending a
    // task.
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kNotApplicationMode);
    EXPECT_EQ(clock.SleptMs() - slept, 5000u);
    EXPECT_TRUE(Tasks().empty());
    slept = clock.SleptMs();
    kvi::IspItem running;
    // ReadVersion waits the same 5 s for the application before it gives up.
    EXPECT_EQ(ctrl.ReadVersion(nullptr, &running), kvi::kNotApplicationMode);
    EXPECT_EQ(clock.SleptMs() - slept, 5000u);
}

TEST_F(TiPdCtrlTest, AChunkAnsweredBusyIsSentAgainUntilTheControllerTakesIt) {
    sim::DockModelSettings settings;
    // A dock model setting under which the controller answers chunks with busy. The count above 2
    // * 142 shows that chunks were sent again.
    settings.tiWriteBusyMs = 3;
    BuildDock(RunningVersion1(), settings);
    const Bytes image = TiPdImageBuilder().Version(9).Region();
    kvi::IspItem item = Item(WriteImage("ti.bin", image));
    TiPdCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    EXPECT_GT(CountTasks(TiPdCtrl::kFLwd), 2 * 142u);
    for (uint32_t pointer : kRegionPointers) EXPECT_EQ(FlashAt(pointer, image.size()), image);
    EXPECT_EQ(chip->RunningVersion(), 9u);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// The status read after one FLwd comes back corrupted (0x00 inverted: the busy status) although
// the controller wrote the chunk: the chunk is sent again at its own address, not one chunk on.
TEST_F(TiPdCtrlTest, AChunkWhoseStatusWasMisreadAsBusyIsWrittenAgainAtItsOwnAddress) {
    // The probe run records the status read that follows the tenth FLwd; the second run corrupts
    // exactly that reply.
    const Bytes image = TiPdImageBuilder().Version(9).Region();
    uint64_t statusRead = 0;
    {
        BuildDock(RunningVersion1());
        kvi::IspItem item = Item(WriteImage("ti.bin", image));
        TiPdCtrl ctrl;
        ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
        size_t writes = 0;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            // A vendor OUT request 0xAD whose value carries FLwd in its high byte counts as one
            // chunk write.
            if (e.setup.request == 0xAD && e.setup.requestType == 0x40 && (e.setup.value >> 8) == TiPdCtrl::kFLwd)
                ++writes;
            // The first vendor IN request after the tenth write is that chunk's status read.
            if (writes == 10 && e.setup.requestType == 0xC0) {
                statusRead = e.number;
                break;
            }
        }
        ASSERT_NE(statusRead, 0u);
    }
    BuildDock(RunningVersion1());
    sim::FaultRule misread;
    misread.callNumber = statusRead;
    // CorruptReply on that call number alters just one reply, after the controller has already
    // written the chunk.
    misread.kind = sim::FaultKind::CorruptReply;
    dock->InjectFault(misread);
    kvi::IspItem item = Item(WriteImage("ti.bin", image));
    TiPdCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    for (uint32_t pointer : kRegionPointers) EXPECT_EQ(FlashAt(pointer, image.size()), image);
    // The resend goes through a fresh FLad with the chunk's own address, so both regions still
    // compare equal.
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLad), 3u) << "one per region and one before the chunk sent again";
}

TEST_F(TiPdCtrlTest, AControllerBusyForeverFailsTheWriteAfterAThousandRetries) {
    sim::DockModelSettings settings;
    // A busy time far beyond any retry budget.
    settings.tiWriteBusyMs = 100000000;
    BuildDock(RunningVersion1(), settings);
    kvi::IspItem item = Item(WriteImage("ti.bin", TiPdImageBuilder().Region()));
    TiPdCtrl ctrl;
    // The update gives kWriteFailed once the retries run out.
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kWriteFailed);
    // The first chunk is taken; the second is sent once and again 1000 times.
    EXPECT_EQ(CountTasks(TiPdCtrl::kFLwd), 1 + 1 + 1000u);
    EXPECT_EQ(CountTasks(TiPdCtrl::kGPsl), 0u);
}

TEST_F(TiPdCtrlTest, ResetRestartsTheController) {
    BuildDock(RunningVersion1());
    // The restart count before the reset, so the test can check for exactly one more.
    const uint32_t starts = chip->Restarts();
    TiPdCtrl ctrl;
    EXPECT_EQ(ctrl.Reset(nullptr, nullptr), kvi::kOk);
    EXPECT_EQ(chip->Restarts(), starts + 1);
    // Reset sends exactly one task and nothing else.
    EXPECT_EQ(Tasks().size(), 1u);
}

// ---- settings ----

TEST_F(TiPdCtrlTest, WithoutASettingsFileTheDocumentedAddressAndRegistersApply) {
    BuildDock(RunningVersion1());
    TiPdCtrl ctrl;
    // Defaults before any settings: slave address 0x23, command register 0x08 and data register
    // 0x09.
    EXPECT_EQ(ctrl.SlaveAddress(), 0x23);
    EXPECT_EQ(ctrl.CmdRegister(), 0x08);
    EXPECT_EQ(ctrl.DataRegister(), 0x09);
    // Without KVHub.ini in the scratch folder, LoadSettings fails with kFileOpenFailed and leaves
    // the defaults in place.
    EXPECT_EQ(ctrl.LoadSettings(), kvi::kFileOpenFailed);
    EXPECT_EQ(ctrl.SlaveAddress(), 0x23);
}

TEST_F(TiPdCtrlTest, CmdPort2SendsTasksThroughDataRegister0x11AtTheConfiguredAddress) {
    // The settings are written before the controller is built. CmdRegister reads 0x10 right after
    // construction without any LoadSettings call, so the file is read when the controller is
    // constructed. SlaveAddr is decimal 48.
    m_scratch.Write("KVHub.ini", "[PD]\r\nCmdPort=2\r\nSlaveAddr=48\r\n");
    sim::TiPdChipDescription ti = RunningVersion1();
    // The simulated controller listens at 48 too, otherwise the update would reach nothing.
    ti.slaveAddress = 48;
    BuildDock(ti);
    kvi::IspItem item = Item(WriteImage("ti.bin", TiPdImageBuilder().Version(4).Region()));
    TiPdCtrl ctrl;
    EXPECT_EQ(ctrl.CmdRegister(), 0x10);
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kDoneChipRestarted);
    // CmdPort=2 moves every task's data register to 0x11.
    for (const tidock::SentTask& t : Tasks()) EXPECT_EQ(t.dataRegister, 0x11);
    // Each USB request carries the configured slave address in its setup index.
    for (const sim::RequestLogEntry& e : dock->UsbRequests()) EXPECT_EQ(e.setup.index, 48);
    EXPECT_EQ(chip->RunningVersion(), 4u);
}

// ---- image versions ----

struct FileVersionCase {
    const char* name;
    // Builds the file afresh for each run.
    Bytes (*make)();
    // The result GetBinFwVersion must give; `version` is checked only when this is kOk.
    kvi::Result expected;
    uint32_t version;
    // What a refusal says.
    const char* said = nullptr;
};

Bytes GoodRegion() { return TiPdImageBuilder().Version(0x01020304).Region(); }
Bytes GoodFull() { return TiPdImageBuilder().Version(0x0A0B0C0D).Full(); }
// 79 zero bytes, one short of a region header.
Bytes ShorterThanAHeader() { return Bytes(79, 0); }
Bytes BaseBeyondTheFile() {
    Bytes image = GoodFull();
    // The first word points far past the file, and the message shows that this word is where a
    // header is looked for after the start.
    TiPdImageBuilder::Put32(image, 0, 0x7FFFFFF0u);
    return image;
}
Bytes InvalidTag() {
    Bytes image = GoodRegion();
    // One byte inside the configuration becomes 7, which the message counts as an invalid tag.
    image[TiPdImageBuilder::kConfigAt + 36 + 1] = 7;
    return image;
}
// A region whose configuration carries no version record.
Bytes NoVersionRecord() { return TiPdImageBuilder().NoVersion().Region(); }
// An image of the hub maker's Power Delivery controller, handed to TI's: its first word
// (0x2E211407) points at no region header.
Bytes HubMakersPdImage() { return testing_support::PdImageBuilder().Build(); }

// Both the invalid tag and the missing record give this one text.
constexpr const char* kNamesNoVersion =
    "the configuration of its region at 0x0 names no version: an invalid tag, or no version record before the file "
    "ends";

class TiFileVersion : public TiPdCtrlTest, public ::testing::WithParamInterface<FileVersionCase> {};

TEST_P(TiFileVersion, IsReadFromTheImagesConfiguration) {
    BuildDock(RunningVersion1());
    kvi::IspItem item = Item(WriteImage("v.bin", GetParam().make()));
    TiPdCtrl ctrl;
    Listen(ctrl);
    // GetBinFwVersion reads only the file, so no USB request reaches the dock in either outcome
    // (checked below).
    EXPECT_EQ(ctrl.GetBinFwVersion(nullptr, &item), GetParam().expected);
    if (GetParam().expected == kvi::kOk) {
        EXPECT_EQ(item.Version, GetParam().version);
        EXPECT_TRUE(ErrorLines().empty());
    } else {
        EXPECT_EQ(ErrorLines(), std::vector<std::string>{std::string("Image refused: ") + GetParam().said + "."});
    }
    EXPECT_TRUE(dock->UsbRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, TiFileVersion,
    ::testing::Values(
        FileVersionCase{"Region", GoodRegion, kvi::kOk, 0x01020304},
        FileVersionCase{"Full", GoodFull, kvi::kOk, 0x0A0B0C0D},
        FileVersionCase{"Short", ShorterThanAHeader, kvi::kImageInvalid, 0,
                        "the file holds 79 bytes, fewer than a region header's 80"},
        FileVersionCase{"BaseBeyond", BaseBeyondTheFile, kvi::kImageInvalid, 0,
                        "the file is no image of TI's Power Delivery controller: it holds no region header "
                        "(0xACE00001) at its start, nor at 0x7FFFFFF0, where its first word points"},
        FileVersionCase{"InvalidTag", InvalidTag, kvi::kImageInvalid, 0, kNamesNoVersion},
        FileVersionCase{"NoVersionRecord", NoVersionRecord, kvi::kImageInvalid, 0, kNamesNoVersion},
        FileVersionCase{"HubMakersPdImage", HubMakersPdImage, kvi::kImageInvalid, 0,
                        "the file is no image of TI's Power Delivery controller: it holds no region header "
                        "(0xACE00001) at its start, nor at 0x2E211407, where its first word points"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiPdCtrlTest, AMissingFileOrPathGivesItsOwnCode) {
    BuildDock(RunningVersion1());
    TiPdCtrl ctrl;
    // WriteImage returns the path, and appending to it names a file that was never written.
    kvi::IspItem missing = Item(WriteImage("x.bin", {}) + L"nothing");
    EXPECT_EQ(ctrl.GetBinFwVersion(nullptr, &missing), kvi::kFileOpenFailed);
    kvi::IspItem noPath = Item(L"");
    // An empty path gives kFail, not kFileOpenFailed.
    EXPECT_EQ(ctrl.GetBinFwVersion(nullptr, &noPath), kvi::kFail);
}

// ---- the I2C console ----

TEST_F(TiPdCtrlTest, TheConsoleReadsRegistersRunsTasksAndRefusesSmallBuffers) {
    BuildDock(RunningVersion1());
    TiPdCtrl ctrl;
    kvi::I2cConfig config;
    // The console's configuration: kind 1, field mask 12 and the default slave address 0x23.
    ASSERT_EQ(ctrl.GetI2cConfig(nullptr, config), kvi::kOk);
    EXPECT_EQ(config.kind, 1u);
    EXPECT_EQ(config.fieldMask, 12);
    EXPECT_EQ(config.slaveAddress, 0x23);
    std::vector<kvi::I2cCommand> list;
    ASSERT_EQ(ctrl.ListCommands(nullptr, list), kvi::kOk);
    // Twelve console commands: the first reads register 03h, and the last has setup value 0x0AFF.
    ASSERT_EQ(list.size(), 12u);
    EXPECT_STREQ(list.front().name, "03h (Mode)");
    EXPECT_EQ(list.back().setup.value, 0x0AFF);

    uint8_t buffer[8] = {};
    // The setup is request type, request, value, index and length: a vendor IN read of register 3,
    // four bytes long, into an eight-byte buffer.
    kvi::I2cTransfer mode{0, {0xC0, 0xAD, 0x0003, 0, 4}, buffer, sizeof buffer, 0};
    ASSERT_EQ(ctrl.SendCmd(nullptr, mode), kvi::kOk);
    // The mode register reads "APP " while the controller runs its application, and `returned`
    // holds the four bytes read.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "APP ");
    EXPECT_EQ(mode.returned, 4);

    // A vendor OUT of eight bytes to register 0x28. Afterwards port 0's configuration has its low
    // two bits set, and nothing is returned.
    kvi::I2cTransfer disable{0, {0x40, 0xAD, 0x0028, 0, 8}, buffer, sizeof buffer, 9};
    ASSERT_EQ(ctrl.SendCmd(nullptr, disable), kvi::kOk);
    EXPECT_EQ(chip->PortConfig(0) & 0x03, 0x03);
    EXPECT_EQ(disable.returned, 0);

    uint8_t region[4] = {1, 0, 0, 0};
    // Value 0x01FF runs a task. The buffer holds the input (region 1), and the task's four-byte
    // answer, region 1's pointer, replaces it.
    kvi::I2cTransfer pointer{0, {0x40, 0xAD, 0x01FF, 0, 1}, region, sizeof region, 0};
    ASSERT_EQ(ctrl.SendCmd(nullptr, pointer), kvi::kOk);
    EXPECT_EQ(U32(Bytes(region, region + 4)), TiPdImageBuilder::kRegion1Pointer);
    EXPECT_EQ(pointer.returned, 4);

    // Task 0x07FF asks for four bytes but has a 2-byte buffer, so it fails.
    kvi::I2cTransfer verifyTooSmall{0, {0x40, 0xAD, 0x07FF, 0, 4}, region, 2, 0};
    EXPECT_EQ(ctrl.SendCmd(nullptr, verifyTooSmall), kvi::kFail);
    // A four-byte mode read into three bytes fails, and so does a read of register 0x10, which the
    // console refuses.
    kvi::I2cTransfer modeTooSmall{0, {0xC0, 0xAD, 0x0003, 0, 4}, buffer, 3, 0};
    EXPECT_EQ(ctrl.SendCmd(nullptr, modeTooSmall), kvi::kFail);
    kvi::I2cTransfer unknown{0, {0xC0, 0xAD, 0x0010, 0, 4}, buffer, sizeof buffer, 0};
    EXPECT_EQ(ctrl.SendCmd(nullptr, unknown), kvi::kFail);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

}  // namespace

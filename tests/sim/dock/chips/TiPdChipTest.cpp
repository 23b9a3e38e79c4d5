// TI's Power Delivery controller behind the hub's TI bridge, driven through the filter driver's
// wire: booting the region its flags pick, the mode register, and what it refuses and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/dock/chips/TiPdChip.h"
#include "sim/dock/DockFixture.h"
#include "support/DockImages.h"
#include "support/TiPdImageBuilder.h"

namespace {

using sim::ViolationKind;
using testing_support::TiPdImageBuilder;
namespace wire = dockwire;
using Bytes = std::vector<uint8_t>;

// The index of every request to the controller; an index one above it finds nobody and is NAKed
// without a log entry.
constexpr uint16_t kSlave = 0x23;

// Little-endian: 0x20000 becomes 00 00 02 00, the form the erase and address tasks take.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Region 0 of version 1, region 1 of version 2.
Bytes TwoVersions() {
    // A full version 1 image whose region 1 is overwritten, at its pointer offset, with a version
    // 2 region built from another seed.
    Bytes flash = TiPdImageBuilder().Version(1).Full();
    const Bytes region1 = TiPdImageBuilder().Version(2).Seed(8).Region();
    std::copy(region1.begin(), region1.end(), flash.begin() + TiPdImageBuilder::kRegion1Pointer);
    return flash;
}

class TiPdChipTest : public docktest::DockTest {
protected:
    // Each call builds a new dock, and the maker lambda points `chip` at the controller just made.
    // Settings reach the model only through this call.
    void BuildTi(const sim::TiPdChipDescription& ti, const sim::DockModelSettings& settings = {}) {
        sim::DockDescription d;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
        testing_support::PlaceRunningFirmware(d.hubs[0]);
        d.hubs[0].bridgedChips.push_back([this, ti](const sim::BridgedChipContext& context) {
            auto made = sim::TiPdChip::Maker(ti)(context);
            chip = static_cast<sim::TiPdChip*>(made.get());
            return made;
        });
        Build(d, settings);
    }
    Bytes ReadRegister(uint8_t reg, uint16_t n) {
        wire::Result r = Send(0xC0, 0xAD, reg, kSlave, n);
        EXPECT_TRUE(r.ok);
        return r.ok ? wire::Data(r) : Bytes{};
    }
    // Runs a task through DATA register 0x09; its first output byte (the status).
    uint8_t Task(uint8_t task, const Bytes& input) {
        // The task code rides in the value's high byte over DATA register 0x09, so task 6 becomes
        // 0x0609 with the input as payload; at() below throws rather than index an empty failed
        // read.
        EXPECT_TRUE(Send(0x40, 0xAD, static_cast<uint16_t>(task << 8 | 0x09), kSlave,
                         static_cast<uint16_t>(input.size()), input).ok);
        return ReadRegister(0x09, 1).at(0);
    }

    sim::TiPdChip* chip = nullptr;
};

// One boot: the flags given as bootFlags, whether region 0 gets a zeroed byte at its pointer, and
// the region and version expected to run.
struct BootCase {
    const char* name;
    uint32_t flags;
    bool breakRegion0;
    int region;
    uint32_t version;
};

class TiBoot : public TiPdChipTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(TiBoot, BootsTheRegionTheFlagsPickOrTheOtherValidOne) {
    sim::TiPdChipDescription ti;
    ti.flash = TwoVersions();
    // Zeroing one byte at region 0's pointer makes that region invalid, so with flags 0 the
    // controller boots region 1.
    if (GetParam().breakRegion0) ti.flash[TiPdImageBuilder::kRegion0Pointer] = 0;
    ti.bootFlags = GetParam().flags;
    BuildTi(ti);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->BootedRegion(), GetParam().region);
    // Register 0x06 reports the running version in its first byte, and register 0x2D the boot
    // flags in its first.
    EXPECT_EQ(ReadRegister(0x06, 8), (Bytes{uint8_t(GetParam().version), 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadRegister(0x2D, 12), (Bytes{uint8_t(GetParam().flags), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Flags, TiBoot,
                         ::testing::Values(BootCase{"Region0", 0x00, false, 0, 1},
                                           BootCase{"Bit4Region1", 0x10, false, 1, 2},
                                           BootCase{"Region0Invalid", 0x00, true, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Region 0 erased and written again with an image of version 3 (0x2345 bytes, 142 chunks), whole
// or cut short, then a restart. The model's pick (DockModelSettings.h, `tiBootsOnlyWholeRegions`):
// the controller boots a region only when the verification task would pass on it or it was never
// touched.
struct RewriteCase {
    const char* name;
    bool onlyWholeRegions;
    // Counted in 4 KB blocks at region 0; chunksWritten counts 64-byte chunks from the image's
    // start.
    uint8_t blocksErased;
    uint32_t chunksWritten;
    uint8_t verification;  // FLvy's status at region 0
    int region;
    uint32_t version;
};

class TiRewrittenRegion : public TiPdChipTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(TiRewrittenRegion, BootsOnlyWhenTheVerificationWouldPass) {
    sim::DockModelSettings settings;
    settings.tiBootsOnlyWholeRegions = GetParam().onlyWholeRegions;
    sim::TiPdChipDescription ti;
    ti.flash = TwoVersions();
    BuildTi(ti, settings);
    // 0x2345 is 9029 bytes: 141 full chunks of 64 plus a last chunk of 5 bytes, padded to 64 with
    // zeros, make 142.
    const Bytes image = TiPdImageBuilder().Version(3).Seed(4).Region();
    const Bytes at = Le32(TiPdImageBuilder::kRegion0Pointer);
    Bytes erase = at;
    erase.push_back(GetParam().blocksErased);
    // FLem, task 4, takes four address bytes and a block count and runs on after answering, so the
    // 200 ms advance lets it end before FLad, task 5.
    EXPECT_EQ(Task(4, erase), 0);
    clock.Advance(200);
    EXPECT_EQ(Task(5, at), 0);
    for (uint32_t offset = 0; offset < GetParam().chunksWritten * 64; offset += 64) {
        Bytes chunk(image.begin() + offset, image.begin() + std::min<size_t>(offset + 64, image.size()));
        chunk.resize(64, 0x00);
        EXPECT_EQ(Task(6, chunk), 0);
    }
    EXPECT_EQ(Task(7, at), GetParam().verification);
    // Task 10 with input 1 restarts the controller, which then picks a region to boot.
    EXPECT_EQ(Task(10, {1}), 0);
    EXPECT_EQ(chip->BootedRegion(), GetParam().region);
    EXPECT_EQ(chip->RunningVersion(), GetParam().version);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// Three blocks hold 12288 bytes, room for 142 × 64 = 9088. One block holds exactly 64 chunks, so
// the third case leaves the rest of the old region behind its new start and verification fails.
// With tiBootsOnlyWholeRegions off, the cut-short region boots despite its verification status of
// 1.
INSTANTIATE_TEST_SUITE_P(Writes, TiRewrittenRegion,
                         ::testing::Values(RewriteCase{"Whole", true, 3, 142, 0, 0, 3},
                                           RewriteCase{"CutShort", true, 3, 100, 1, 1, 2},
                                           RewriteCase{"OverPartOfTheOldRegion", true, 1, 64, 1, 1, 2},
                                           RewriteCase{"CutShortHeaderAloneDecides", false, 3, 100, 1, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiPdChipTest, ItReportsAppAfterItsBootReadsAndRestartsOnGpsl) {
    sim::TiPdChipDescription ti;
    ti.flash = TwoVersions();
    ti.modeReadsBeforeApp = 2;
    BuildTi(ti);
    // The mode register holds four ASCII bytes, "BOOT" or "APP " with a trailing space.
    auto mode = [&] { Bytes b = ReadRegister(0x03, 4); return std::string(b.begin(), b.end()); };
    EXPECT_EQ(mode(), "BOOT");
    EXPECT_EQ(mode(), "BOOT");
    EXPECT_EQ(mode(), "APP ");
    const uint32_t starts = chip->Restarts();
    EXPECT_EQ(Task(10, {1}), 0);
    EXPECT_EQ(chip->Restarts(), starts + 1);
    EXPECT_EQ(mode(), "BOOT");
    EXPECT_EQ(Task(10, {0}), 1) << "only input 1 restarts";
    EXPECT_EQ(chip->Restarts(), starts + 1);

    // A second build replaces the dock with a blank controller, and 60 reads, far more than two,
    // stay on BOOT.
    BuildTi(sim::TiPdChipDescription{});
    for (int i = 0; i < 60; ++i) ASSERT_EQ(mode(), "BOOT") << "a blank controller boots nothing";
}

TEST_F(TiPdChipTest, TasksItCannotCarryOutAreRefusedAndRecorded) {
    sim::TiPdChipDescription ti;
    ti.flash = TwoVersions();
    BuildTi(ti);
    const Bytes zeros(64, 0x00);
    // Refused with status 1: task 6 before any FLad, an erase at 0x20010 off a 4 KB boundary, and
    // a two-block erase from 0x7F000 reaching 0x81000.
    EXPECT_EQ(Task(6, zeros), 1) << "a write before its address";
    EXPECT_EQ(Task(4, {0x10, 0x00, 0x02, 0x00, 1}), 1) << "an erase off a 4 KB boundary";
    EXPECT_EQ(Task(4, {0x00, 0xF0, 0x07, 0x00, 2}), 1) << "an erase past the flash's end";
    EXPECT_EQ(Task(4, {0x00, 0x00, 0x02, 0x00, 1}), 0);
    // While the erase of 0x20000 runs, FLad answers 0xFF and is logged as a command while busy.
    EXPECT_EQ(Task(5, Le32(0x20000)), 0xFF) << "busy erasing";
    clock.Advance(200);
    EXPECT_EQ(Task(5, Le32(0x20000)), 0);
    EXPECT_EQ(Task(6, zeros), 0);
    EXPECT_EQ(Task(5, Le32(0x20000)), 0);
    // 0xFF over the zeros just written returns 0 but is logged as a program over unerased bytes;
    // new data is ANDed into old, so the zeros stay.
    EXPECT_EQ(Task(6, Bytes(64, 0xFF)), 0) << "the AND leaves the zeros";
    EXPECT_EQ(chip->Flash().Contents(0x20000, 64), zeros);
    EXPECT_EQ(Task(7, Le32(0x20000)), 1) << "no region there to verify";

    // The two malformed tasks are the write before its address and the erase off a boundary; the
    // erase past the end is logged under its own kind.
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 2u);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::AddressBeyondPart), 1u);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::CommandWhileBusy), 1u);
    EXPECT_EQ(dock->Violations().Count(ViolationKind::ProgramOverUnerased), 1u);

    dock->Violations().Clear();
    EXPECT_FALSE(Send(0xC0, 0xAD, 0x03, kSlave, 5).ok) << "longer than the register";
    EXPECT_FALSE(Send(0xC0, 0xAD, 0x40, kSlave, 1).ok) << "a register not modelled";
    // FLad through 0x09 takes four address bytes, so three are refused; 0x0809 is task 8.
    EXPECT_FALSE(Send(0x40, 0xAD, 0x0509, kSlave, 3, {0, 0, 0}).ok) << "an address of three bytes";
    EXPECT_FALSE(Send(0x40, 0xAD, 0x0809, kSlave, 0).ok) << "a task not modelled";
    EXPECT_EQ(dock->Violations().Size(), 4u);
    dock->Violations().Clear();
    EXPECT_FALSE(Send(0xC0, 0xAD, 0x03, kSlave + 1, 4).ok) << "nobody at that address";
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// The model's pick (DockModelSettings.h): a write runs from its FLad up to the next erase.
TEST_F(TiPdChipTest, AnEraseEndsTheWriteSoAWriteAfterItNeedsItsAddressAgain) {
    sim::TiPdChipDescription ti;
    ti.flash = TwoVersions();
    BuildTi(ti);
    const Bytes first(64, 0x11);
    const Bytes second(64, 0x22);
    EXPECT_EQ(Task(4, {0x00, 0x00, 0x02, 0x00, 1}), 0);
    clock.Advance(200);
    EXPECT_EQ(Task(5, Le32(0x20000)), 0);
    EXPECT_EQ(Task(6, first), 0);
    // {0x00, 0x10, 0x02, 0x00} is 0x21000, the block after the one written; this erase ends the
    // write that FLad opened at 0x20000.
    EXPECT_EQ(Task(4, {0x00, 0x10, 0x02, 0x00, 1}), 0);
    clock.Advance(200);
    EXPECT_EQ(Task(6, second), 1) << "the write ended with the erase";
    EXPECT_EQ(dock->Violations().Count(ViolationKind::MalformedCommand), 1u);
    // 0x20000 holds the 64 bytes of `first` and 0xFF after them, so `second` was written nowhere.
    EXPECT_EQ(chip->Flash().Contents(0x20000, 128), [&] {
        Bytes b = first;
        b.resize(128, 0xFF);
        return b;
    }());
    EXPECT_EQ(Task(5, Le32(0x21000)), 0);
    EXPECT_EQ(Task(6, second), 0);
    EXPECT_EQ(chip->Flash().Contents(0x21000, 64), second);
}

}  // namespace

namespace {

TEST_F(TiPdChipTest, APowerLossDuringAnEraseLeavesItsFirstHalfErasedAndTheRestAsItWas) {
    sim::TiPdChipDescription ti;
    ti.flash = TwoVersions();
    BuildTi(ti);
    const Bytes before = chip->Flash().Contents(TiPdImageBuilder::kRegion1Pointer, 0x1000);
    Bytes erase = Le32(TiPdImageBuilder::kRegion1Pointer);
    erase.push_back(1);
    EXPECT_EQ(Task(4, erase), 0) << "FLem of one block";
    // The power loss strikes on the next 0xAD request, the register read below, before any clock
    // advance lets the one-block erase at region 1 finish.
    dock->InjectFault(sim::FaultRule::OnRequestCode(0xAD, sim::FaultKind::PowerLoss));
    EXPECT_FALSE(Send(0xC0, 0xAD, 0x03, kSlave, 4).ok);
    const Bytes after = chip->Flash().Contents(TiPdImageBuilder::kRegion1Pointer, 0x1000);
    // Of the 0x1000-byte block, the first 0x800 bytes read 0xFF and the last 0x800 keep their old
    // contents.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 0x800), Bytes(0x800, 0xFF));
    EXPECT_EQ(Bytes(after.begin() + 0x800, after.end()), Bytes(before.begin() + 0x800, before.end()));
    EXPECT_EQ(chip->BootedRegion(), 0) << "region 1 torn: the controller boots region 0";
}

}  // namespace

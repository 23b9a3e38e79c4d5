// Hub updates on the virtual dock from an image file to the hub running the new firmware: the
// banks hold exactly what the update meant to write, the other bank stays as it was, and after a
// reset the dock comes back (new handles, new list serial) running the image its boot code picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "core/CallbackRecord.h"
#include "programmers/hub/HubUpdateDock.h"
#include "programmers/hub/KvHubCtrl.h"
#include "sim/dock/DockFaults.h"
#include "sim/dock/HubBootModel.h"
#include "support/DockImages.h"
#include "support/HubImageBuilder.h"

namespace {

using hubupdate::Bytes;
using hubupdate::Events;
using testing_support::HubImageBuilder;

// The board's static-string characters 1 to 13 (chip code, suffix, model, revision) that the
// update stamps into a hub image.
const std::string kSeries4Chip = "5906001680701";
const std::string kSeries5Chip = "5924001644501";

class HubUpdateEndToEnd : public hubupdate::HubUpdateTest {
protected:
    // Isp of a hub item of `mode` from a file holding `image`, with the callback collecting.
    kvi::Result Update(const kvi::KvDevice& device, int32_t mode, const Bytes& image) {
        item.Type = kvi::ComponentType::Hub;
        item.Mode = mode;
        item.FwPath = WriteImage("hub.bin", image);
        record = events.AsRecord();
        ctrl.SetCallback(&record);
        return ctrl.Isp(&device, &item);
    }

    // Resets the hub through the programmer; it must come back with new handles and list serial.
    std::unique_ptr<kvi::KvDevice> ResetAndRescan(const kvi::KvDevice& device) {
        const uint32_t serial = dock->ListSerial();
        const uint32_t handle = dock->Handle(0, sim::UsbSide::Usb3);
        EXPECT_EQ(ctrl.Reset(&device, &item), kvi::kOk);
        EXPECT_NE(dock->ListSerial(), serial);
        EXPECT_NE(dock->Handle(0, sim::UsbSide::Usb3), handle);
        return Rescan();
    }

    // The version that hub 0 has in the engine's list of the filter driver's records.
    static uint16_t ListedVersion() { return CIspEx::GetInstance()->PrimaryBlock()->devices.at(0).bcdDevice; }

    kvi::KvHubCtrl ctrl;
    kvi::IspItem item;
    Events events;
    CallbackRecord record;
};

TEST_F(HubUpdateEndToEnd, ASeries4HubGetsTheNewImageInBankAAndRunsIt) {
    Build(hubupdate::Series4(), "IsSupportRecovery=1");
    const Bytes oldA = HubImageBuilder(4).Version(0x0101).Build();
    const Bytes oldB = HubImageBuilder(4).Version(0x0100).Build();
    PowerOnWith({{0x0000, oldA}, {0x8000, oldB}});
    std::unique_ptr<kvi::KvDevice> device = Discover();
    ASSERT_TRUE(device);
    ASSERT_EQ(RunningVersion(*device), 0x0101);

    // Option byte 0x5C: bits 4 to 6 (0x50) belong to the image; "IsSupportRecovery" adds 0x80.
    const Bytes image = HubImageBuilder(4).Version(0x0200).OptionByte(0x5C).Build();
    ASSERT_EQ(Update(*device, 1, image), kvi::kDoneResetDue);  // mode 1: series 4 takes the newer path

    EXPECT_EQ(FlashAt(0x0000, 0x8000), hubupdate::Patched(image, hubupdate::Family4(), kSeries4Chip, 0xD0, 0x8000));
    EXPECT_EQ(FlashAt(0x8000, 0x8000), oldB) << "bank B untouched";
    ASSERT_FALSE(events.percents.empty());
    EXPECT_EQ(events.percents.back(), 100u);
    EXPECT_TRUE(events.Said(kCbInfoText, "Update done."));

    std::unique_ptr<kvi::KvDevice> after = ResetAndRescan(*device);
    ASSERT_TRUE(after);
    EXPECT_EQ(RunningVersion(*after), 0x0200);
    EXPECT_EQ(ListedVersion(), 0x0200);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(HubUpdateEndToEnd, ASeries5HubWithRecoveryWritesItsOlderBankAndBootsIt) {
    Build(hubupdate::Series5(), "FWRecovery=1");
    const Bytes oldA = HubImageBuilder(5).Version(0x0102).BondingByte('8').Build();
    const Bytes oldB = HubImageBuilder(5).Version(0x0101).BondingByte('8').Build();
    PowerOnWith({{0x0000, oldA}, {0xB000, oldB}});
    std::unique_ptr<kvi::KvDevice> device = Discover();
    ASSERT_TRUE(device);
    ASSERT_EQ(RunningVersion(*device), 0x0102);

    const Bytes image = HubImageBuilder(5).Version(0x0200).BondingByte('8').OptionByte(0x37).Build();
    ASSERT_EQ(Update(*device, 0, image), kvi::kDoneResetDue);  // mode 0: the bank choice

    // Without "IsSupportRecovery" the option byte keeps the image's bits 4 to 6 only.
    EXPECT_EQ(FlashAt(0xB000, 0xB000), hubupdate::Patched(image, hubupdate::Family5(), kSeries5Chip, 0x30, 0xB000));
    EXPECT_EQ(FlashAt(0x0000, 0xB000), oldA) << "the running bank A untouched";
    ASSERT_FALSE(events.percents.empty());
    EXPECT_EQ(events.percents.back(), 100u);

    std::unique_ptr<kvi::KvDevice> after = ResetAndRescan(*device);
    ASSERT_TRUE(after);
    EXPECT_EQ(RunningVersion(*after), 0x0200);
    EXPECT_EQ(ListedVersion(), 0x0200);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// ---- what an update costs ----

// Both banks of a series 4 hub rewritten. Worked out by hand: every control transfer takes the
// dock's transfer time; a page program (1 ms) is over by the time its status poll arrives, so no
// page waits; each 50 ms sector erase is still busy at its first poll (1 ms after it) and at the
// second (30 ms later), ready at the third: two 30 ms sleeps of the host's fixed cadence. The
// modelled time must be that figure within 10 %.
TEST_F(HubUpdateEndToEnd, ATwoBankSeries4UpdateTakesTheTimeOfItsTransfersAndErases) {
    Build(hubupdate::Series4(), "FWRecovery=1");
    PowerOnWith({{0x0000, HubImageBuilder(4).Version(0x0101).Build()}});
    std::unique_ptr<kvi::KvDevice> device = Discover();
    ASSERT_TRUE(device);
    dock->ClearRequests();
    const uint64_t start = clock.TickMs();
    const uint64_t sleptBefore = clock.SleptMs();
    const Bytes image = HubImageBuilder(4).Version(0x0200).Build();
    ASSERT_EQ(Update(*device, 3, image), kvi::kDoneResetDue);  // mode 3: both banks
    const uint64_t modelled = clock.TickMs() - start;

    size_t transfers = 0, sectorErases = 0, pageWrites = 0;
    for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
        ++transfers;
        if (e.setup.request == 0x83 && e.setup.value == 0x2001) ++sectorErases;
        if (e.setup.request == 0x83 && e.setup.length > 0) ++pageWrites;
    }
    EXPECT_EQ(sectorErases, 16u) << "eight 4 KB sectors a bank";
    EXPECT_GT(pageWrites, 100u);
    const uint64_t transferMs = dock->Settings().controlTransferMs;
    const uint64_t byHand = transfers * transferMs + sectorErases * 2 * 30;
    EXPECT_NEAR(static_cast<double>(modelled), static_cast<double>(byHand), 0.1 * static_cast<double>(byHand))
        << transfers << " transfers, " << sectorErases << " sector erases, " << pageWrites << " page writes";
    EXPECT_EQ(clock.SleptMs() - sleptBefore, sectorErases * 2 * 30) << "the host sleeps only while a sector erases";
}

// ---- failures leave the dock bootable ----

struct FailureCase {
    const char* name;
    std::function<Bytes()> image;
    std::function<void(sim::VirtualDock&)> fault;  // armed before the update
    kvi::Result expected;
    bool flashTouched;  // erase or write requests reached the hub
    sim::SpiFlashPart part = hubupdate::Part();
};

TEST_F(HubUpdateEndToEnd, AFailedUpdateEndsWithAFailureCodeAndTheUntouchedBankBoots) {
    const auto good = [] { return HubImageBuilder(5).Version(0x0200).BondingByte('8').Build(); };
    const auto none = [](sim::VirtualDock&) {};
    const FailureCase cases[] = {
        {"bonding mismatch", [] { return HubImageBuilder(5).Version(0x0200).BondingByte('4').Build(); }, none,
         kvi::kPackageMismatch, false},
        {"corrupt image (header check byte)",
         [] { return HubImageBuilder(5).Version(0x0200).BondingByte('8').WrongCheckByte().Build(); }, none,
         kvi::kImageCheckByteWrong, false},
        // The first data write past 64 KB, in the middle of bank B (0xB000 to 0x16000).
        {"transfer failing in the middle", good,
         [](sim::VirtualDock& d) {
             sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x83, sim::FaultKind::Stall);
             rule.value = 0x1000;
             rule.times = 1;
             d.InjectFault(rule);
         },
         kvi::kUsbRequestFailed, true},
        // The part's pages are 64 bytes, the table says 256: the written pages wrap.
        {"verify failing", good, none, kvi::kDataMismatch, true, hubupdate::Part(64)},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(hubupdate::Series5(), "FWRecovery=1", c.part);
        const Bytes oldA = HubImageBuilder(5).Version(0x0102).BondingByte('8').Build();
        const Bytes oldB = HubImageBuilder(5).Version(0x0101).BondingByte('8').Build();
        PowerOnWith({{0x0000, oldA}, {0xB000, oldB}});
        std::unique_ptr<kvi::KvDevice> device = Discover();
        ASSERT_TRUE(device);
        dock->ClearRequests();
        c.fault(*dock);

        EXPECT_EQ(Update(*device, 0, c.image()), c.expected);
        EXPECT_EQ(FlashWriteRequested(), c.flashTouched);
        EXPECT_EQ(FlashAt(0x0000, 0xB000), oldA) << "bank A untouched";
        if (!c.flashTouched) {
            EXPECT_EQ(FlashAt(0xB000, 0xB000), oldB);
        }

        std::unique_ptr<kvi::KvDevice> after = ResetAndRescan(*device);
        ASSERT_TRUE(after);
        EXPECT_EQ(RunningVersion(*after), 0x0102) << "the old firmware runs from bank A";
        EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
    }
}

// ---- a file damaged on its way ----

// The right length with 64 bytes zeroed inside, as a broken download leaves it: its stored
// checksum is no longer the sum of its bytes. Patched and sealed with a fresh checksum it would be a
// bank the hub boots with damaged code after a reported success. Every road of the newer path
// refuses it before it sends anything, says why with both sums, and the hub boots what it ran.
struct DamagedCase {
    const char* name;
    hubupdate::Chip chip;
    int32_t mode;
};

TEST_F(HubUpdateEndToEnd, AFileDamagedOnItsWayIsRefusedBeforeAnythingIsSent) {
    const DamagedCase cases[] = {
        {"series 0, newer road as bank A", hubupdate::Series0(), 8},
        {"series 0, as given", hubupdate::Series0(), 5},
        {"series 3, newer road as bank A", {"6469", "5869"}, 8},
        {"series 4", hubupdate::Series4(), 1},
        {"series 4, bank chosen", hubupdate::Series4(), 0},
        {"series 5", hubupdate::Series5(), 1},
        {"series 5, as given", hubupdate::Series5(), 5},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.chip, "FWRecovery=1");
        const sim::HubDescription& hub = dock->Description().hubs[0];
        const uint32_t bankA = sim::HubBootModel::LayoutOf(hub.strings)->regions.front().bankA;
        PowerOnWith({{bankA, testing_support::FirmwareImage(hub, 0x0100)->BondingByte('8').Build()}});
        std::unique_ptr<kvi::KvDevice> device = Discover();
        ASSERT_TRUE(device);
        const Bytes before = Flash().Array();
        dock->ClearRequests();

        Bytes file = testing_support::FirmwareImage(hub, 0x0200)->BondingByte('8').Build();
        const uint16_t stored = static_cast<uint16_t>(file[file.size() - 2] << 8 | file[file.size() - 1]);
        std::fill_n(file.begin() + static_cast<long>(file.size() / 2), 64, uint8_t{0});
        char said[160];
        std::snprintf(said, sizeof said,
                      "Image refused: the file stores the checksum 0x%04X for its %zu-byte image, but its bytes sum "
                      "to 0x%04X: the file is damaged.",
                      stored, file.size(), HubImageBuilder::Sum(file, file.size() - 2));
        kvi::IspItem check = HubItem(c.mode, file, "check.bin");
        EXPECT_EQ(ctrl.CheckImage(device.get(), &check), kvi::kImageInvalid) << "the check alone says so first";
        EXPECT_EQ(Update(*device, c.mode, file), kvi::kImageInvalid);
        EXPECT_TRUE(events.Said(kCbErrorText, said)) << said;
        EXPECT_TRUE(dock->UsbRequests().empty()) << "no ISP mode, no erase, no write";
        EXPECT_TRUE(Flash().Array() == before);

        std::unique_ptr<kvi::KvDevice> after = ResetAndRescan(*device);
        ASSERT_TRUE(after);
        EXPECT_EQ(RunningVersion(*after), 0x0100);
    }
}

}  // namespace

// The hub maker's Power Delivery controller updated as its Billboard function over WinUSB, by the
// device agent on the virtual dock: its banks afterwards, what it boots, and how a function that
// comes back late, wrong or not at all ends.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PdDockFixture.h"
#include "programmers/pd/KvPdCtrl.h"

namespace {

using kvi::ComponentType;
using namespace pd_test;

// The update method value the Billboard path is selected by, put into every controller description
// here.
constexpr uint8_t kBillboardMethod = 0;


// What the controller runs when the update starts.
enum class Runs { IspCode, Bank0, Bank1 };

// Bank 0 or bank 1 gets the old image, so the controller runs that bank. With neither set it runs
// its ISP code.
sim::PdControllerDescription Controller(Runs runs) {
    sim::PdControllerDescription pd;
    pd.updateMethod = kBillboardMethod;
    if (runs == Runs::Bank0) pd.controllers[0].bank0 = OldImage();
    if (runs == Runs::Bank1) pd.controllers[0].bank1 = OldImage();
    return pd;
}

class KvPdBillboardTest : public pd_test::PdDockTest {
protected:
    // Builds the dock from the Billboard description and the settings text, then scans for the
    // dock and asserts it was found.
    void Dock(Runs runs, const std::string& ini = "", sim::DockModelSettings settings = {}) {
        Build(pd_test::BillboardDock(Controller(runs)), ini, settings);
        device = Scanned(true);
        ASSERT_TRUE(device);
    }

    kvi::Result Update(const Bytes& file, int32_t mode = 0) {
        MakeItem(item, file, mode);
        // The single item is passed as a count of 1, and false is passed for the last argument of
        // UpdateFw.
        return agent->UpdateFw(device.get(), &item, 1, false);
    }

    // The function's flash requests (0x03, 0x04 OUT) that reached it.
    size_t FlashWrites() const {
        size_t n = 0;
        // Counts OUT requests 0x83 whose value has a low byte of 0x03 or 0x04, the flash requests
        // named above.
        for (const sim::WinUsbRequestEntry& e : winUsb->Requests())
            n += e.setup.request == 0x83 && (e.setup.value & 0xFF) <= 0x04 && (e.setup.value & 0xFF) >= 0x03;
        return n;
    }

    // The fault applies to transfers of the Billboard function, found by its instance ID.
    void Fault(const sim::WinUsbTransferFault& fault) { winUsb->AddTransferFault(pd_test::kBillboardId, fault); }

    std::unique_ptr<kvi::KvDevice> device;
    kvi::IspItem item;
};

// ---- the banks by run status, "BBRecovery" and mode ----

struct BankCase {
    const char* name;
    Runs runs;
    int bbRecovery;
    int32_t mode;
    std::optional<Bytes> bank0;  // nothing: erased
    std::optional<Bytes> bank1;
    // A boots value of 0 means the controller is left in its ISP code after the reset, so no
    // firmware version is read back.
    uint16_t boots;  // the version after the update's reset into bank 0; 0: its ISP code
};

TEST_F(KvPdBillboardTest, UpdateBanksWritesWhatTheRunStatusRecoveryAndModeAskFor) {
    const BankCase cases[] = {
        {"running bank 0: its image saved into bank 1", Runs::Bank0, 0, 0, NewImage(), OldImage(), kNewVersion},
        {"running bank 1: bank 0 only", Runs::Bank1, 0, 0, NewImage(), OldImage(), kNewVersion},
        {"ISP code: bank 0 only", Runs::IspCode, 0, 0, NewImage(), std::nullopt, kNewVersion},
        {"ISP code, recovery 1: bank 1 only", Runs::IspCode, 1, 0, std::nullopt, NewImage(), 0},
        {"ISP code, recovery 2: both banks", Runs::IspCode, 2, 0, NewImage(), NewImage(), kNewVersion},
        {"mode 1, running bank 0: bank 1 erased first", Runs::Bank0, 0, 1, NewImage(), std::nullopt, kNewVersion},
        {"mode 1, running bank 1: bank 1 erased first", Runs::Bank1, 0, 1, NewImage(), std::nullopt, kNewVersion},
    };
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(c.runs, "BBRecovery=" + std::to_string(c.bbRecovery));
        // The old image reports 0x1201. A controller in its ISP code reports 0.
        EXPECT_EQ(device->GetVersion(ComponentType::PD), c.runs == Runs::IspCode ? 0 : 0x1201);
        events.clear();
        // Events are cleared and the listener attached again each round, so each case's done count
        // starts from zero.
        Listen();
        EXPECT_EQ(Update(NewImage(), c.mode), kvi::kOk);
        // An erased bank is 32 KB of 0xFF.
        EXPECT_EQ(Bank(0, 0x8000), c.bank0.value_or(Bytes(0x8000, 0xFF)));
        EXPECT_EQ(Bank(1, 0x8000), c.bank1.value_or(Bytes(0x8000, 0xFF)));
        EXPECT_EQ(EventsOf(kCbPdWinUsbDone).size(), 1u);
        EXPECT_TRUE(dock->Violations().Entries().empty());
        // Advancing the clock by the re-enumeration time lets the reset that ends the update
        // complete.
        clock.Advance(dock->Settings().billboardReenumerationMs);
        EXPECT_EQ(Pd().Version(0), c.boots);
        // With bank 0 erased the controller stays in its ISP code, so there is no firmware to scan
        // for.
        if (c.boots == 0) continue;
        std::unique_ptr<kvi::KvDevice> back = Scanned(true);
        ASSERT_TRUE(back);
        // Whichever banks were written, the firmware found again reports the new version.
        EXPECT_EQ(back->GetVersion(ComponentType::PD), 0x1302) << "one firmware, one version";
        agent->ClearCallback();
    }
}

// Running bank 0, the update first copies bank 0 into bank 1; a head of bank 0 that cannot be read,
// or reads unsigned, or a copy whose checksum does not hold, ends the update before anything is
// erased.
TEST_F(KvPdBillboardTest, TheBank0CopyNeedsAReadableSignedImage) {
    sim::WinUsbTransferFault head;
    head.request = 0x82;
    head.value = 0x0003;
    head.index = 0x0000;
    sim::WinUsbTransferFault corrupt = head;
    corrupt.stall = false;
    corrupt.corruptByte = 251;  // in the signature
    // The third fault leaves the head intact and corrupts a byte of the second 0x1000-byte chunk
    // read during the copy.
    sim::WinUsbTransferFault misread = corrupt;  // chunk 1 of the copy
    misread.index = 0x1000;
    misread.corruptByte = 17;
    for (const sim::WinUsbTransferFault& fault : {head, corrupt, misread}) {
        // The first fault stalls the read; the other two deliver a wrong byte, as the trace labels
        // show.
        SCOPED_TRACE(fault.stall ? "read fails" : fault.index == 0 ? "signature reads wrong" : "a copy byte reads wrong");
        Dock(Runs::Bank0);
        Fault(fault);
        EXPECT_EQ(Update(NewImage()), kvi::kPdFirmwareFailed);
        EXPECT_EQ(Bank(0, 0x8000), OldImage());
        // The copy is checked before writing, so bank 1 stays erased when it fails.
        EXPECT_TRUE(BankErased(1));
        EXPECT_EQ(FlashWrites(), 0u) << "no bank erased";
    }
}

// ---- the way into the ISP code ----

TEST_F(KvPdBillboardTest, ASinkStatusOf0Or2StopsBeforeAnythingIsErased) {
    for (uint8_t status : {uint8_t{0}, uint8_t{2}}) {
        SCOPED_TRACE(status);
        sim::DockModelSettings settings;
        settings.billboardSinkStatus = status;
        Dock(Runs::Bank0, "", settings);
        events.clear();
        Listen(1);
        // A sink status of 0 or 2 makes the update stop with its own code and ask one question,
        // with status 3.
        EXPECT_EQ(Update(NewImage()), kvi::kStoppedPdNotSink);
        ASSERT_EQ(EventsOf(kCbPdQuestion).size(), 1u);
        EXPECT_EQ(EventsOf(kCbPdQuestion)[0].status, 3u);
        EXPECT_EQ(FlashWrites(), 0u);
        // Nothing was erased or reset, so the controller still runs the old firmware.
        EXPECT_EQ(Pd().Version(0), kOldVersion);
        agent->ClearCallback();
    }
}

TEST_F(KvPdBillboardTest, AFunctionThatComesBackLateWrongOrNeverEndsWithItsCode) {
    struct ReturnCase {
        const char* name;
        uint32_t reenumerationMs;
        bool ispResetReachesIspCode;
        bool never;
        kvi::Result expected;
    };
    const ReturnCase cases[] = {
        {"late, within the five rounds", 4500, true, false, kvi::kOk},
        {"too late", 9500, true, false, kvi::kPdFirmwareFailed},
        {"back in its firmware", 1500, false, false, kvi::kPdFirmwareFailed},
        {"never", 1500, true, true, kvi::kPdFirmwareFailed},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockModelSettings settings;
        settings.billboardReenumerationMs = c.reenumerationMs;
        settings.billboardIspResetReachesIspCode = c.ispResetReachesIspCode;
        Dock(Runs::Bank0, "", settings);
        if (c.never) winUsb->NeverReturnAfterReset(pd_test::kBillboardId);
        const uint64_t before = clock.TickMs();
        EXPECT_EQ(Update(NewImage()), c.expected);
        if (!c.ispResetReachesIspCode) {
            // Once the function returns in its firmware, the update must give up without waiting
            // out every round.
            EXPECT_LT(clock.TickMs() - before, 2000u + 5000u) << "given up as soon as it runs firmware";
        }
        if (c.expected != kvi::kOk) {
            EXPECT_EQ(FlashWrites(), 0u);
            // Every failed return ends before any flash write, so bank 0 keeps the old image.
            EXPECT_EQ(Bank(0, 0x8000), OldImage());
        } else {
            EXPECT_EQ(Bank(0, 0x8000), NewImage());
        }
    }
}

// Two docks. The function listed second is updated first (its slot is not the first one); then the
// function listed first, which comes back listed after the other one. Each update finds its
// function by instance ID and never writes the other dock's controller.
TEST_F(KvPdBillboardTest, AFunctionIsFoundByItsInstanceIdAtWhateverSlot) {
    sim::DockDescription d = pd_test::BillboardDock(Controller(Runs::Bank0));
    // A second hub with its own PD controller, also running bank 0, and a Billboard function
    // copied from the first dock under a new instance ID.
    sim::HubDescription second = agent_test::Hub(hubupdate::Series0(), 3, 0x0101, 0x33, 0x23);
    second.strings.kvPd = true;
    second.pd = Controller(Runs::Bank0);
    sim::PortDevice billboard = d.hubs[0].portDevices[0];
    billboard.instanceId = "USB\\VID_F1A8&PID_0F01\\6&1A2B&0&9";
    second.portDevices.push_back(billboard);
    d.hubs.push_back(second);
    Build(d);
    kvi::DeviceList list;
    kvi::DeviceFilter filter;
    filter.AccessMode = kvi::kFilterBillboard;
    ASSERT_EQ(Scan(list, filter), kvi::kOk);
    ASSERT_EQ(list.size(), 2u);
    const std::string ids[2] = {pd_test::kBillboardId, billboard.instanceId};
    // The first dock's function starts in slot 0, so updating hub 1 first means working through
    // slot 1.
    ASSERT_EQ(kvi::FindWinUsbDeviceIndex(ids[0]), 0) << "dock 0's function listed first";
    for (size_t hub : {size_t{1}, size_t{0}}) {
        SCOPED_TRACE(hub);
        kvi::KvDevice* target = nullptr;
        for (auto& candidate : list)
            if (std::string(candidate->Info().InstanceId) == ids[hub]) target = candidate.get();
        ASSERT_NE(target, nullptr);
        const int slotBefore = kvi::FindWinUsbDeviceIndex(ids[hub]);
        // The other dock's bank 0 is copied before the update, so the check below can prove
        // nothing was written there.
        const sim::KvPdController::Bank otherBank0 = dock->Hub(1 - hub).Pd()->BankBytes(0, 0);
        MakeItem(item, NewImage());
        EXPECT_EQ(agent->UpdateFw(target, &item, 1, false), kvi::kOk);
        const sim::KvPdController::Bank& bank0 = dock->Hub(hub).Pd()->BankBytes(0, 0);
        EXPECT_EQ(Bytes(bank0.begin(), bank0.begin() + 0x8000), NewImage());
        EXPECT_EQ(dock->Hub(1 - hub).Pd()->BankBytes(0, 0), otherBank0) << "the other dock untouched";
        if (hub == 0) {
            EXPECT_EQ(slotBefore, 0);
            // After dock 1's function returned, dock 0's comes back in slot 1. Its update still
            // finds it by instance ID.
            EXPECT_EQ(kvi::FindWinUsbDeviceIndex(ids[0]), 1) << "back at the other slot";
        }
    }
}

// ---- chunk failures and their counts ----

TEST_F(KvPdBillboardTest, FailedChunksAreRetriedInPlaceAndCountedInEvents10And11) {
    struct ChunkCase {
        const char* name;
        std::string ini;
        sim::WinUsbTransferFault fault;
        kvi::Result expected;
        uint32_t writeRetries;  // event 10's last count
        std::optional<uint32_t> readRetries;  // event 11's last count; nothing: no read
    };
    // The write of chunk 3 of bank 0 fails twice, within the allowed retries.
    sim::WinUsbTransferFault write3;  // chunk 3 of bank 0 written
    write3.request = 0x83;
    write3.value = 0x0003;
    write3.index = 0x3000;
    write3.times = 2;
    sim::WinUsbTransferFault write3Always = write3;
    // Three failures exhaust the retries, and the update fails before any read back.
    write3Always.times = 3;
    sim::WinUsbTransferFault read1;  // chunk 1 of bank 0 read back
    read1.request = 0x82;
    read1.value = 0x0003;
    read1.index = 0x1000;
    read1.times = 1;
    sim::WinUsbTransferFault corrupt = read1;
    corrupt.stall = false;
    corrupt.corruptByte = 17;
    const ChunkCase cases[] = {
        {"two failed tries of chunk 3", "", write3, kvi::kOk, 2, 0},
        {"chunk 3 fails three times", "", write3Always, kvi::kPdFirmwareFailed, 3, std::nullopt},
        {"no try allowed", "MaxRetryTimes=0", write3, kvi::kPdFirmwareFailed, 0, std::nullopt},
        {"one failed read", "", read1, kvi::kOk, 0, 1},
        {"a read-back byte differs", "", corrupt, kvi::kPdFirmwareFailed, 0, 0},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(Runs::IspCode, c.ini);
        Fault(c.fault);
        events.clear();
        Listen();
        const uint64_t before = clock.TickMs();
        EXPECT_EQ(Update(NewImage(), 1), c.expected);
        const std::vector<pd_test::Event> written = EventsOf(kCbPdWriteRetries);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back().status, c.writeRetries);
        const std::vector<pd_test::Event> read = EventsOf(kCbPdReadRetries);
        EXPECT_EQ(read.empty(), !c.readRetries);
        if (c.readRetries && !read.empty()) {
            EXPECT_EQ(read.back().status, *c.readRetries);
        }
        // Chunk 0 holds the signature and is written last, so it stays erased when writing fails.
        if (c.expected != kvi::kOk && !c.readRetries) {
            EXPECT_EQ(Bank(0, 256), Bytes(256, 0xFF)) << "chunk 0 with the signature is never written";
        }
        // Even the failing cases finish within 20 s of simulated time.
        EXPECT_LT(clock.TickMs() - before, 20000u);
        agent->ClearCallback();
    }
}

TEST_F(KvPdBillboardTest, RetriesPauseRetryTimeIntervalTimes50Ms) {
    // Two failed tries each pause 4 × 50 = 200 ms, so this run should take 400 ms longer than the
    // same run with an interval of 0.
    Dock(Runs::IspCode, "RetryTimeInterval=4");
    sim::WinUsbTransferFault fault;
    fault.request = 0x83;
    fault.value = 0x0003;
    fault.index = 0x3000;
    fault.times = 2;
    Fault(fault);
    const uint64_t before = clock.TickMs();
    EXPECT_EQ(Update(NewImage(), 1), kvi::kOk);
    const uint64_t spent = clock.TickMs() - before;
    Dock(Runs::IspCode, "RetryTimeInterval=0");
    Fault(fault);
    const uint64_t quick = clock.TickMs();
    EXPECT_EQ(Update(NewImage(), 1), kvi::kOk);
    // The difference between the runs is 2 × 4 × 50 = 400 ms, and the rest of the timing is equal.
    EXPECT_EQ(spent - (clock.TickMs() - quick), 2u * 4u * 50u);
}

// ---- model, converter and device change ----

TEST_F(KvPdBillboardTest, AnotherModelOrAnAdapterOnTheConverterStopsBeforeAnythingIsErased) {
    sim::DockModelSettings otherModel;
    // The Billboard function reports a model byte the update does not accept.
    otherModel.billboardModelByte = 0x02;
    Dock(Runs::Bank0, "", otherModel);
    EXPECT_EQ(Update(NewImage()), kvi::kPdFirmwareFailed);
    EXPECT_EQ(FlashWrites(), 0u);

    // The model byte never read: ten tries in all, half a second apart.
    Dock(Runs::Bank0);
    sim::WinUsbTransferFault unread;
    unread.request = 0x82;
    unread.value = 0x0002;
    // A times value of 0 makes every read of value 0x0002 fail here, as the count of ten tries
    // shows.
    unread.times = 0;
    Fault(unread);
    winUsb->ClearRequests();
    EXPECT_EQ(Update(NewImage()), kvi::kPdFirmwareFailed);
    size_t tries = 0;
    for (const sim::WinUsbRequestEntry& e : winUsb->Requests()) tries += e.setup.value == 0x0002;
    EXPECT_EQ(tries, 10u);
    EXPECT_EQ(FlashWrites(), 0u);

    sim::PdControllerDescription pd = Controller(Runs::Bank0);
    // With ReadADC=1, an ADC reading of 60 is taken as an adapter on the converter.
    pd.controllers[0].adc[0] = 60;
    Build(pd_test::BillboardDock(pd), "ReadADC=1");
    device = Scanned(true);
    ASSERT_TRUE(device);
    EXPECT_EQ(Update(NewImage()), kvi::kPdAdapterAttached);
    EXPECT_EQ(FlashWrites(), 0u);
    // The dock found again is another device record: the converter check still applies.
    device = Scanned(true);
    ASSERT_TRUE(device);
    EXPECT_EQ(Update(NewImage()), kvi::kPdAdapterAttached);
    EXPECT_EQ(Bank(0, 0x8000), OldImage());
}

TEST_F(KvPdBillboardTest, TheConverterInRangeResetsIntoTheIspCodeWithoutTheSinkSwitch) {
    Dock(Runs::Bank0, "ReadADC=1");
    EXPECT_EQ(Update(NewImage()), kvi::kOk);
    // The ADC value in range means the controller is reset into its ISP code directly, with no
    // request of value 0x0007.
    for (const sim::WinUsbRequestEntry& e : winUsb->Requests()) EXPECT_NE(e.setup.value, 0x0007) << "no sink switch";
    EXPECT_EQ(Bank(0, 0x8000), NewImage());
}

// ---- erase, reset, version ----

TEST_F(KvPdBillboardTest, EraseEmptiesBothBanks) {
    Dock(Runs::Bank0);
    MakeItem(item, NewImage());
    // Erasing a PD item through the agent blanks both banks, whichever bank was running.
    EXPECT_EQ(agent->EraseFw(device.get(), &item, 1), kvi::kOk);
    EXPECT_TRUE(BankErased(0));
    EXPECT_TRUE(BankErased(1));
}

TEST_F(KvPdBillboardTest, ResetBootsTheSignedBank) {
    struct ResetCase {
        const char* name;
        Runs runs;
        uint8_t option;
        kvi::Result expected;
        uint16_t version;
    };
    const ResetCase cases[] = {
        {"plain reset", Runs::Bank0, 0, kvi::kOk, kOldVersion},
        {"checked: bank 1 signed", Runs::Bank1, 1, kvi::kOk, kOldVersion},
        {"checked: no bank signed", Runs::IspCode, 1, kvi::kPdBankSignatureBad, 0},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(c.runs);
        item.Type = ComponentType::PD;
        // Option 0 resets straight away. Option 1 first checks the banks and fails with its own
        // code when no bank carries a valid signature.
        item.ResetOption = c.option;
        winUsb->ClearRequests();
        EXPECT_EQ(agent->ResetDevice(device.get(), &item, 1), c.expected);
        clock.Advance(dock->Settings().billboardReenumerationMs);
        EXPECT_EQ(Pd().Version(0), c.version);
        if (c.option == 0) {
            ASSERT_EQ(winUsb->Requests().size(), 1u);
            // A plain reset is one request of value 0x0205 and nothing else.
            EXPECT_EQ(winUsb->Requests()[0].setup.value, 0x0205) << "SoftwareReset(2) only";
        }
    }
}

TEST_F(KvPdBillboardTest, AFiveDigitVersionReadsAsTheImageGivesIt) {
    sim::PdControllerDescription pd = Controller(Runs::IspCode);
    // The image carries the decimal number 12345 as its version.
    pd.controllers[0].bank0 = PdImageBuilder().SizeKb(32).Version(12345).Build();
    Build(pd_test::BillboardDock(pd));
    device = Scanned(true);
    ASSERT_TRUE(device);
    // Each decimal digit becomes one hex digit, so 12345 reads as 0x12345.
    EXPECT_EQ(device->GetVersion(ComponentType::PD), 0x12345);
}

}  // namespace

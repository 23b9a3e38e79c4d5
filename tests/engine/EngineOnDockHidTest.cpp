// The engine's HID path on the virtual dock ("HIDRule"): which HID interfaces the transport takes,
// a kind-7 hub firmware write carried by feature reports with ISP mode through the filter driver,
// failing reports, and the hub found again after the dock re-enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EngineDockFixture.h"
#include "engine/HidTransport.h"
#include "engine/UsbRequestBuffer.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::BankImage;
using testing_support::HubImageBuilder;

const Bytes kGuid = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

sim::HidInterfaceDescription Interface(const char* tag) {
    sim::HidInterfaceDescription hid;
    hid.interfaceTag = tag;
    return hid;
}

class HidOnDock : public EngineDockTest {
protected:
    void BuildKind7(const std::string& kvHub = "UUUIsp=1\nHIDRule=1\n") {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(7, PartA()));
        d.hubs[0].hid = Interface("mi_00");
        testing_support::PlaceBank(d.hubs[0], 7, 0, BankImage(7).Version(0x0100));
        sim::DockModelSettings settings;
        settings.hubSplitsDataWritesByPage = true;
        Build(d, settings, kvHub);
        ASSERT_EQ(engine->HubInitial(0), 7) << engine->LastError();
    }
    size_t Gets() const {
        const auto reports = hid->Reports();
        return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [](const auto& r) { return !r.set; }));
    }
    // Registers 0x100.. of the hub written through SendCommand: 64 bytes 0x5A.
    bool WriteRegisters() {
        kvflt::RequestBuffer request(kvflt::UsbSetup{0x40, 0x73, 0x0004, 0x0100, 64}, Bytes(64, 0x5A).data());
        return engine->SendCommand(request.Bytes(), request.Size());
    }
};

// Five hubs are built with the HID rule's default settings, and each gets one HID interface with
// the tag listed below.
TEST_F(HidOnDock, TheTransportTakesTheFirstTwoInterfacesOfTheHubsKindAndClosesTheOthers) {
    sim::DockDescription d;
    d.listSerial = 9;
    // Hubs 0, 1, 3 and 4 share the tag mi_00; hub 2 alone has mi_01.
    const char* tags[] = {"mi_00", "mi_00", "mi_01", "mi_00", "mi_00"};
    for (uint32_t i = 0; i < 5; ++i) {
        d.hubs.push_back(sim::HubDescription::Twin(0x31 + i, 0x21 + i, PartA()));
        d.hubs[i].hid = Interface(tags[i]);
    }
    d.hubs[0].hid->featureReportLength = 64;  // not the 65 bytes the framing carries
    d.hubs[1].hid->productId = 0x0103;        // another product of the maker
    Build(d);
    {
        // The transport is scoped in this block so that the handle count after it shows what its
        // destruction closed.
        kvi::HidTransport transport;
        // Hub 0 (64-byte reports) and hub 1 (another product ID) are refused. So slot 0 is hub 2's
        // mi_01 and slot 1 is hub 3's mi_00, and hub 4 is never reached once two slots are taken.
        EXPECT_EQ(transport.SlotAt(0).interfaceNumber, 1);
        EXPECT_EQ(transport.SlotAt(0).featureReportLength, 65);
        EXPECT_EQ(transport.SlotAt(1).interfaceNumber, 0);
        EXPECT_EQ(hid->OpenHandles(), 2u) << "the refused interfaces are closed, the fifth never opened";
        // Traffic goes to the first interface found: hub 2.
        kvflt::RequestBuffer request(kvflt::UsbSetup{0x40, 0x73, 0x0004, 0x0010, 1}, Bytes{0x77}.data());
        // kWrite sends the setup and its one data byte. The register check below shows the byte
        // landed on hub 2, the first accepted interface.
        ASSERT_TRUE(transport.SendHidCommand(request.Bytes(), kvi::HidTransport::kWrite));
        EXPECT_EQ(dock->Hub(2).Register(0x10), 0x77);
        EXPECT_FALSE(transport.SendHidCommand(request.Bytes(), 2)) << "no direction 2";
    }
    EXPECT_EQ(hid->OpenHandles(), 0u) << "freeing the transport closes its interfaces";
}

// The log is cleared after BuildKind7, so the request checks below cover only the firmware update.
TEST_F(HidOnDock, AKind7HubIsWrittenThroughFeatureReportsWithTheSameBankAsThroughTheDriver) {
    BuildKind7();
    dock->ClearRequests();
    Bytes image = BankImage(7).Version(0x0105).Build();
    uint8_t progress = 0;
    ASSERT_TRUE(engine->UpdateHubFirmware(0, 7, 1, 1, 1, image.data(), static_cast<uint32_t>(image.size()),
                                          &progress, "1216120", "202601010800"))
        << engine->LastError();
    // Bank 1 starts at flash offset 0x8000 and spans 0x6000 bytes, the same length as the single
    // data write checked at the end.
    const Bytes bank1 = Flash().Contents(0x8000, 0x6000);
    EXPECT_EQ(Bytes(bank1.begin() + 0x1C0, bank1.begin() + 0x1D0), kGuid);
    // The two strings passed to the update land at fixed offsets in the bank: 7 characters at
    // 0x241 and 12 at 0x254.
    EXPECT_EQ(std::string(bank1.begin() + 0x241, bank1.begin() + 0x248), "1216120");
    EXPECT_EQ(std::string(bank1.begin() + 0x254, bank1.begin() + 0x260), "202601010800");
    // The last two bytes of the bank hold, high byte first, the sum over the 0x5FFE bytes before
    // them.
    EXPECT_EQ(static_cast<uint16_t>(bank1[0x5FFE] << 8 | bank1[0x5FFF]), HubImageBuilder::Sum(bank1, 0x5FFE));
    // 0x05 is the low byte of the new image's version 0x0105, while bank 0 must still hold the
    // 0x0100 image placed by BuildKind7.
    EXPECT_EQ(bank1[0x10E], 0x05);
    EXPECT_EQ(Flash().Contents(0, 0x6000), BankImage(7).Version(0x0100).Build()) << "bank 0 untouched";
    EXPECT_EQ(progress, 80) << "one read packet: 80 + 20 x 0 / 1";
    EXPECT_EQ(dock->Violations().Size(), 0u);
    // ISP mode through the filter driver, everything else through the HID interface; the image in
    // one packet and read back in one.
    size_t viaHid = 0, dataWrites = 0;
    for (const sim::RequestLogEntry& r : dock->UsbRequests()) {
        // Only the ISP mode request may go through the filter driver; every other logged request
        // must be flagged viaHid.
        const bool mode = r.setup.request == engine->ModeCode();
        EXPECT_EQ(r.viaHid, !mode) << sim::Describe(r.setup);
        viaHid += r.viaHid;
        // A write that carries data must be the whole 0x6000-byte bank, and exactly one such write
        // may appear.
        if (r.setup.request == engine->WriteCode() && r.setup.length != 0) {
            ++dataWrites;
            EXPECT_EQ(r.setup.length, 0x6000);
        }
    }
    EXPECT_GT(viaHid, 0u);
    EXPECT_EQ(dataWrites, 1u);
}

TEST_F(HidOnDock, AnImageLongerThanItsRegionIsWrittenAndReadBackOnlyAsFarAsTheRegion) {
    BuildKind7();
    Bytes image = BankImage(7).Version(0x0105).Build();
    // The image is grown to 0x7000 bytes with 0xEE padding, 0x1000 bytes past the 0x6000-byte
    // region.
    image.resize(0x7000, 0xEE);
    dock->ClearRequests();
    // Null is passed for the progress byte and both strings, so the update runs without them.
    ASSERT_TRUE(engine->UpdateHubFirmware(0, 7, 1, 1, 1, image.data(), static_cast<uint32_t>(image.size()), nullptr,
                                          nullptr, nullptr))
        << engine->LastError();
    EXPECT_EQ(Flash().Contents(0x8000, 0x6000)[0x10E], 0x05);
    // 0xE000 is 0x8000 + 0x6000, the first byte past bank 1; it must still read as blank 0xFF.
    EXPECT_EQ(Flash().Contents(0xE000, 0x10), Bytes(0x10, 0xFF)) << "nothing past the region";
    // The image's packet and its read-back (the erase's blank check reads small packets).
    std::vector<uint16_t> large;
    for (const sim::RequestLogEntry& r : dock->UsbRequests()) {
        // Only requests above 0x1000 bytes are collected, which leaves out the small blank-check
        // reads. Exactly two 0x6000 entries, the write and its read-back, show that the padding
        // was never sent.
        if (r.setup.length > 0x1000) large.push_back(r.setup.length);
    }
    EXPECT_EQ(large, (std::vector<uint16_t>{0x6000, 0x6000}));
}

TEST_F(HidOnDock, ARequestWhoseDataReportFailedIsNotCarriedOutAndFails) {
    BuildKind7();
    sim::HidReportFault fault;
    fault.set = true;
    fault.after = 1;  // the setup report goes through, the data report fails
    fault.times = 1;
    hid->InjectFault(fault);
    // SendCommand returns false, and the register keeps 0x00, so the setup report alone did not
    // carry out the write.
    EXPECT_FALSE(WriteRegisters());
    EXPECT_EQ(dock->Hub(0).Register(0x100), 0x00);
}

TEST_F(HidOnDock, AReadWhoseSliceNeverArrivesEndsAfterThreeFetches) {
    BuildKind7();
    hid->ClearReports();
    sim::HidReportFault fault;
    // With set false the fault hits get reports; after and times keep the HidReportFault defaults.
    fault.set = false;
    hid->InjectFault(fault);
    // 0xC0 is a vendor device-to-host request: a 2-byte read of register 0x100, with no data
    // buffer.
    kvflt::RequestBuffer request(kvflt::UsbSetup{0xC0, 0x72, 0x0004, 0x0100, 2});
    EXPECT_FALSE(engine->SendCommand(request.Bytes(), request.Size()));
    // Exactly three gets show that the engine stops fetching after its third attempt.
    EXPECT_EQ(Gets(), 3u);
    // Through SendCommandEx the same failure comes back as the kUsbRequestFailed code instead of a
    // bool.
    EXPECT_EQ(engine->SendCommandEx(request.Bytes(), request.Size()), kvi::kUsbRequestFailed);
}

TEST_F(HidOnDock, OnlyBmRequestType0xC0IsSentAsARead) {
    BuildKind7();
    // 0xC1 differs from 0xC0 only in its recipient bits (interface instead of device), yet it is
    // framed like a write.
    for (uint8_t type : {0xC0, 0xC1}) {
        SCOPED_TRACE(static_cast<int>(type));
        hid->ClearReports();
        kvflt::RequestBuffer request(kvflt::UsbSetup{type, 0x72, 0x0004, 0x0100, 1});
        // The return value is ignored; only the logged report sequence is checked.
        engine->SendCommand(request.Bytes(), request.Size());
        std::vector<bool> sets;
        for (const sim::HidReportLogEntry& r : hid->Reports()) sets.push_back(r.set);
        // A write: setup, one data report, the closing get; a read: setup, one get.
        const std::vector<bool> expected =
            type == 0xC0 ? std::vector<bool>{true, false} : std::vector<bool>{true, true, false};
        EXPECT_EQ(sets, expected);
    }
}

TEST_F(HidOnDock, AfterAResetTheNextRequestReachesTheReEnumeratedHub) {
    BuildKind7();
    ASSERT_TRUE(WriteRegisters());
    // The reset re-enumerates the dock, so the interface handle opened during Build no longer
    // answers.
    dock->Reset();
    EXPECT_FALSE(WriteRegisters()) << "the interface opened before the reset is gone";
    ASSERT_TRUE(engine->OpenDevice()) << engine->LastError();
    dock->ClearRequests();
    ASSERT_TRUE(WriteRegisters());
    // After OpenDevice, one write produces exactly one logged request, through HID and successful,
    // with no extra traffic.
    ASSERT_EQ(dock->UsbRequests().size(), 1u);
    EXPECT_TRUE(dock->UsbRequests()[0].viaHid);
    EXPECT_TRUE(dock->UsbRequests()[0].ok);
    EXPECT_EQ(hid->OpenHandles(), 1u) << "the dead handle was closed with the transport";
}

}  // namespace
}  // namespace engine_dock

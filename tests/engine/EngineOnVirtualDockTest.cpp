// The engine's transport against the virtual dock: its device list, its pairing and requests that
// reach a hub.
#include <gtest/gtest.h>

#include <memory>

#include "engine/IspEx.h"
#include "platform/Host.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/DockImages.h"
#include "support/ScratchFolder.h"

namespace {

using sim::UsbSide;

// Every hub in these tests carries this one 2 MB (0x200000-byte) SPI flash part, whose ID bytes
// are C8 40 15.
sim::SpiFlashPart Part() { return sim::SpiFlashPart::Typical("part", 0xC8, 0x40, 0x15, 0x200000); }

// Each test builds its own virtual dock and a fresh engine that reaches the dock's devices through
// a scoped platform host.
class EngineOnDockTest : public ::testing::Test {
protected:
    // m_scratch is declared before m_files, so it is already built when this initializer reads its
    // path. The file-system root is the scratch path without its last character.
    EngineOnDockTest() : m_files(m_scratch.Path().substr(0, m_scratch.Path().size() - 1), m_scratch.Path("prog.exe")) {}
    // The engine goes first, while the host scope and the dock it points at still exist; the host
    // scope goes next.
    ~EngineOnDockTest() override {
        engine.reset();
        m_host.reset();
    }

    // Two twin hubs running their firmware: USB 3 handles 0x31 and 0x32, USB 2 handles 0x21 and 0x22.
    void Build(bool pairing, std::vector<sim::ListEntry> order = {}) {
        // listSerial 7 is the list serial the dock reports, which the tests compare against the
        // engine's blocks and each request's serial.
        sim::DockDescription d;
        d.listSerial = 7;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, Part()));
        d.hubs.push_back(sim::HubDescription::Twin(0x32, 0x22, Part()));
        d.listOrder = std::move(order);
        // Firmware is placed in the description before the dock is made from it, so both hubs come
        // up running it.
        testing_support::PlaceRunningFirmware(d);
        Build(d, pairing);
    }
    void Build(const sim::DockDescription& d, bool pairing) {
        // The old engine and host scope are dropped before the dock is replaced, because the old
        // host still points at the old dock.
        engine.reset();
        m_host.reset();
        dock = std::make_unique<sim::VirtualDock>(d);
        // The host reads files through m_files and takes its time and devices from this fixture's
        // clock and dock for as long as m_host lives.
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &clock;
        host.devices = dock.get();
        m_host = std::make_unique<platform::ScopedHost>(host);
        engine = std::make_unique<CIspEx>();
        // uuuIsp 1 turns pairing on; 0 leaves the USB 2 sides as the hubs.
        engine->Settings().uuuIsp = pairing ? 1 : 0;
        // A failed assertion here returns from Build only, and the calling test then goes on.
        ASSERT_TRUE(engine->OpenDevice()) << engine->LastError();
    }

    // Collects the handles of a block's records in block order, so a test can compare whole lists
    // at once.
    std::vector<uint32_t> Handles(const kvflt::KV_USB_DEVICE_ENUM* block) const {
        std::vector<uint32_t> out;
        for (const auto& d : block->devices) out.push_back(d.handle);
        return out;
    }
    // Reads the instance ID from the resolved description, taking the USB 3 or USB 2 side of hub
    // `hub`.
    std::string InstanceId(size_t hub, UsbSide side) const {
        const sim::DockDescription resolved = dock->Description().Resolved();
        const sim::HubDescription& h = resolved.hubs[hub];
        return side == UsbSide::Usb3 ? h.usb3->instanceId : h.usb2->instanceId;
    }

    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock clock;
    std::unique_ptr<sim::VirtualDock> dock;
    std::unique_ptr<platform::ScopedHost> m_host;
    std::unique_ptr<CIspEx> engine;
};

// With pairing, the primary block holds the USB 3 handles, the alternate block holds their USB 2
// twins, and each hub's instance ID is its USB 3 side's.
TEST_F(EngineOnDockTest, PairingMakesOneHubOfEachTwin) {
    Build(true);
    EXPECT_EQ(engine->PrimaryBlock()->SerialNo, dock->ListSerial());
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{0x31, 0x32}));
    EXPECT_EQ(Handles(engine->AlternateBlock()), (std::vector<uint32_t>{0x21, 0x22}));
    EXPECT_EQ(engine->HubInstanceId(0), InstanceId(0, UsbSide::Usb3));
    EXPECT_EQ(engine->HubInstanceId(1), InstanceId(1, UsbSide::Usb3));
}

TEST_F(EngineOnDockTest, PairingDoesNotDependOnTheListOrder) {
    using E = sim::ListEntry;
    // Hub 1's USB 2 entry comes first, yet hub 0's USB 3 entry comes before hub 1's. Both blocks
    // follow hub 1 then hub 0, and each USB 3 handle still sits beside its own twin.
    Build(true, {E{1, UsbSide::Usb2}, E{0, UsbSide::Usb2}, E{0, UsbSide::Usb3}, E{1, UsbSide::Usb3}});
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{0x32, 0x31}));
    EXPECT_EQ(Handles(engine->AlternateBlock()), (std::vector<uint32_t>{0x22, 0x21}));
}

TEST_F(EngineOnDockTest, WithoutPairingTheUsb2SidesAreTheHubs) {
    // Without pairing, the USB 2 handles 0x21 and 0x22 form the primary block, and the instance
    // IDs come from the USB 2 sides.
    Build(false);
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{0x21, 0x22}));
    EXPECT_EQ(engine->HubInstanceId(1), InstanceId(1, UsbSide::Usb2));
}

TEST_F(EngineOnDockTest, ARequestReachesTheSelectedHub) {
    Build(true);
    // Selecting hub 1 makes SetIspMode send exactly one request, carrying the list serial and hub
    // 1's USB 3 handle 0x32.
    ASSERT_TRUE(engine->SetHubIndex(1));
    ASSERT_EQ(engine->SetIspMode(false), kvi::kOk);
    EXPECT_TRUE(dock->Hub(1).InIspMode());
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    const auto sent = dock->UsbRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].serial, dock->ListSerial());
    EXPECT_EQ(sent[0].handle, 0x32u);
    EXPECT_EQ(sent[0].hub, 1);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(EngineOnDockTest, ReopenSendsTheIoControlRequestToEachHub) {
    Build(true);
    // Requests logged while the device was opened are cleared, so only the reopen's requests are
    // counted.
    dock->ClearRequests();
    // The reopen sends one vendor OUT request (type 0x40, request 0x90) per hub, in hub order. A
    // count of one open port handle shows that the earlier handle was closed.
    ASSERT_EQ(engine->ReopenDevice(), kvi::kOk);
    const auto sent = dock->UsbRequests();
    ASSERT_EQ(sent.size(), 2u);
    for (int hub = 0; hub < 2; ++hub) {
        EXPECT_EQ(sent[hub].hub, hub);
        EXPECT_EQ(sent[hub].setup.requestType, 0x40);
        EXPECT_EQ(sent[hub].setup.request, 0x90);
        EXPECT_TRUE(sent[hub].ok);
    }
    EXPECT_EQ(dock->Violations().Size(), 0u);
    EXPECT_EQ(dock->OpenPortHandles(), 1u);  // the old handle was closed
}

TEST_F(EngineOnDockTest, AfterTheDockReenumeratesTheOldListIsStaleUntilTheNextOpen) {
    Build(true);
    // Reset re-enumerates the dock, so the handles in the engine's list no longer exist.
    dock->Reset();
    uint8_t* request = engine->RequestBuffer();
    // The setup is written into the engine's own request buffer; 16 bytes is the header alone,
    // with no data stage.
    kvflt::WriteSetup(request, {0x40, 0x90, 0, 0, 0});
    EXPECT_EQ(engine->SendRequest(request, 16), kvi::kUsbRequestFailed);
    // Only a reopen refreshes the list; after it, hub 0's request carries the dock's current USB 3
    // handle.
    ASSERT_EQ(engine->ReopenDevice(), kvi::kOk);
    ASSERT_TRUE(engine->SetHubIndex(0));
    EXPECT_EQ(engine->SendRequest(request, 16), kvi::kOk);
    EXPECT_EQ(dock->UsbRequests().back().handle, dock->Handle(0, UsbSide::Usb3));
}

TEST_F(EngineOnDockTest, MaskCode0600ReadsStayOnTheHost) {
    sim::DockDescription d;
    // Hub 0 runs mask code 0600 on blank flash, while hub 1 runs firmware; both are USB 2 only, so
    // the test builds without pairing.
    d.hubs.push_back(sim::HubDescription::Usb2Only(0x21, Part()));
    d.hubs[0].maskRomBcdDevice = 0x0600;  // blank flash: PID 0x0610, bcdUSB 0x0210, mask code 0600
    d.hubs.push_back(sim::HubDescription::Usb2Only(0x22, Part()));
    testing_support::PlaceRunningFirmware(d.hubs[1]);
    Build(d, false);
    ASSERT_TRUE(engine->IsMaskCode0600(0));
    dock->ClearRequests();
    // 17 bytes is the 16-byte header plus one data byte, for an IN read of length 1.
    uint8_t read[17] = {};
    kvflt::WriteSetup(read, {0xC0, engine->ReadCode(), 0x0502, 0, 1});
    // On the mask-code hub the read succeeds without any USB request going out.
    EXPECT_TRUE(engine->SendCommand(read, sizeof read));
    EXPECT_TRUE(dock->UsbRequests().empty());
    // On hub 1 the ISP entry and the read both reach the dock, so there are two requests and the
    // second goes to hub 1.
    ASSERT_TRUE(engine->SetHubIndex(1));
    ASSERT_EQ(engine->SetIspMode(false), kvi::kOk);
    EXPECT_TRUE(engine->SendCommand(read, sizeof read));
    ASSERT_EQ(dock->UsbRequests().size(), 2u);
    EXPECT_EQ(dock->UsbRequests()[1].hub, 1);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

}  // namespace

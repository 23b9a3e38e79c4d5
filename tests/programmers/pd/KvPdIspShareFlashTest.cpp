// The Power Delivery image written into the flash that the hub shares with its controllers, by the
// device agent on the virtual dock: the hub's own image below 64 KB stays, the controllers' image
// from 64 KB on is replaced, and after a power cycle the controller runs it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdDockFixture.h"
#include "programmers/pd/KvPdIspShareFlash.h"

namespace {

using kvi::ComponentType;
using namespace pd_test;

constexpr uint32_t kPdAddress = 0x10000;
// A hub whose flash reads reach past the first 64 KB.
const hubupdate::Chip kSharedFlashChip{"6469", "5869"};

class KvPdShareFlashTest : public pd_test::PdDockTest {
protected:
    static kvi::FlashRecord PartRecord(uint8_t eraseUnitKb, uint8_t idType = 0x40) {
        return pd_test::SharedFlashPartRecord(eraseUnitKb, idType);
    }

    // A shared-flash dock whose controller runs `kOldVersion` from 64 KB on.
    void Dock(const kvi::FlashRecord& record = PartRecord(64)) {
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nP000=" + hubdock::Fields(record) + "\n");
        sim::DockDescription d = pd_test::PdDock(pd_test::SharedFlashPd(kPdAddress), kSharedFlashChip);
        d.hubs[0].flashImages.push_back({kPdAddress, Image(32, kOldVersion)});
        sim::DockModelSettings settings;
        settings.hubSplitsDataWritesByPage = true;
        Build(d, "", settings);
        ASSERT_EQ(Pd().Version(0), kOldVersion);
        hubImage = Flash(0, kPdAddress);
        device = Scanned();
        ASSERT_TRUE(device);
        dock->ClearRequests();
    }

    kvi::Result Update(const Bytes& file) {
        MakeItem(item, file);
        return agent->UpdateFw(device.get(), &item, 1, false);
    }

    Bytes Flash(uint32_t address, size_t length) { return dock->Hub(0).Flash()->Contents(address, length); }

    // The data writes and reads of the update (write and read codes with wValue 0x1000).
    std::vector<kvflt::UsbSetup> DataRequests() {
        std::vector<kvflt::UsbSetup> found;
        for (const sim::RequestLogEntry& e : dock->UsbRequests())
            if ((e.setup.request & 0x0F) >= 2 && (e.setup.request & 0x0F) <= 3 && e.setup.value == 0x1000)
                found.push_back({e.setup.requestType, e.setup.request, e.setup.value, e.setup.index, e.setup.length});
        return found;
    }

    std::unique_ptr<kvi::KvDevice> device;
    kvi::IspItem item;
    Bytes hubImage;
};

// ---- the image written, the hub's image kept, the new version after a power cycle ----

struct SizeCase {
    int kb;
    std::vector<std::pair<uint16_t, uint16_t>> writes;  // wIndex, wLength of each write
};

TEST_F(KvPdShareFlashTest, TheImageGoesFrom64KbOnInBlocksOfAtMost32KbAndRunsAfterAPowerCycle) {
    const SizeCase cases[] = {
        {32, {{0x0000, 0x8000}}},
        {48, {{0x0000, 0x8000}, {0x8000, 0x4000}}},
        {64, {{0x0000, 0x8000}, {0x8000, 0x8000}}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.kb);
        Dock();
        events.clear();
        Listen();
        EXPECT_EQ(Update(Image(c.kb, kNewVersion)), kvi::kDoneSharedFlashPd) << CIspEx::GetInstance()->LastError();
        const Bytes written = Image(c.kb, kNewVersion);
        EXPECT_EQ(Flash(kPdAddress, written.size()), written) << "with the checksum computed";
        EXPECT_EQ(Flash(0, kPdAddress), hubImage) << "the hub's image untouched";
        std::vector<std::pair<uint16_t, uint16_t>> writes, reads;
        for (const kvflt::UsbSetup& s : DataRequests()) {
            if (s.bmRequestType == 0x40) writes.push_back({s.wIndex, s.wLength});
            if (s.bmRequestType == 0xC0 && !writes.empty()) reads.push_back({s.wIndex, s.wLength});
        }
        EXPECT_EQ(writes, c.writes) << "OUT requests, never a 16-bit length that wraps";
        EXPECT_EQ(reads, c.writes) << "after the blank check, every written byte read back";
        EXPECT_EQ(EventsOf(kCbComponentDone).size(), 1u);
        EXPECT_TRUE(dock->Violations().Entries().empty());
        dock->Replug();
        EXPECT_EQ(Pd().Version(0), kNewVersion);
        agent->ClearCallback();
    }
}

TEST_F(KvPdShareFlashTest, APartOfAnotherEraseUnitIsErasedOnlyWhereTheImageGoes) {
    Dock(PartRecord(4));
    EXPECT_EQ(Update(Image(32, kNewVersion)), kvi::kDoneSharedFlashPd);
    EXPECT_EQ(Flash(0, kPdAddress), hubImage);
    EXPECT_EQ(Flash(kPdAddress, 0x8000), Image(32, kNewVersion));
}

TEST_F(KvPdShareFlashTest, WithoutAClientTheSuccessComesAtOnce) {
    uint64_t spent[2] = {};
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "no client");
        Dock();
        events.clear();
        if (client) Listen();
        const uint64_t before = clock.TickMs();
        EXPECT_EQ(Update(Image(32, kNewVersion)), kvi::kDoneSharedFlashPd);
        spent[client] = clock.TickMs() - before;
        EXPECT_EQ(EventsOf(kCbComponentDone).size(), client ? 1u : 0u);
        agent->ClearCallback();
    }
    EXPECT_EQ(spent[1] - spent[0], 1000u) << "the pause before event 8";
}

// ---- failures ----

// The part is identified before the erase is said or its progress shown; a part the table does not
// know is named with the ID it answered, and the hub leaves the ISP mode that identifying it entered.
TEST_F(KvPdShareFlashTest, AnUnknownPartErasesNothing) {
    Dock(PartRecord(64, 0x41));
    Listen();
    EXPECT_EQ(Update(Image(32, kNewVersion)), kvi::kFlashReadFailed);
    EXPECT_EQ(Flash(kPdAddress, 0x8000), Image(32, kOldVersion));
    EXPECT_TRUE(DataRequests().empty());
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    EXPECT_EQ(errors, std::vector<std::string>{
                          "The hub's flash part (ID EF 40 14) is not one the flash table knows; nothing was written."});
    for (const Event& e : EventsOf(kCbProgress)) EXPECT_LT(e.percent, 40) << "no erase, no progress of one";
}

TEST_F(KvPdShareFlashTest, AFailedWriteOrVerifyEndsWithItsCode) {
    struct Case {
        const char* name;
        uint8_t requestType;
        sim::FaultKind kind;
        kvi::Result expected;
    };
    const Case cases[] = {
        {"write refused", 0x40, sim::FaultKind::Stall, kvi::kWriteFailed},
        {"verify read refused", 0xC0, sim::FaultKind::Stall, kvi::kUsbRequestFailed},
        {"verify reads a wrong byte", 0xC0, sim::FaultKind::CorruptReply, kvi::kVerifyFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dock();
        sim::FaultRule rule;
        rule.value = 0x1000;
        rule.index = 0;  // the first block, not the blank check's reads at its end
        rule.kind = c.kind;
        rule.replyBytes = 100;
        rule.times = 1;
        rule.request = c.requestType == 0x40 ? uint8_t{0x83} : uint8_t{0x82};
        dock->InjectFault(rule);
        EXPECT_EQ(Update(Image(32, kNewVersion)), c.expected);
        EXPECT_EQ(Flash(0, kPdAddress), hubImage);
    }
}

// A data stage sent with an IN request (C0 83) writes nothing and is recorded.
TEST_F(KvPdShareFlashTest, AWriteSentAsAnInRequestWritesNothing) {
    Dock();
    CIspEx* engine = CIspEx::GetInstance();
    ASSERT_EQ(engine->ReopenDevice(), kvi::kOk);
    ASSERT_TRUE(dock->Hub(0).Pd()->Request(false, 0x0001, 0, 0, nullptr));
    ASSERT_TRUE(dock->Hub(0).Pd()->Request(false, 0x0003, 0, 0, nullptr));
    ASSERT_TRUE(dock->Hub(0).Pd()->Request(false, 0x000E, 0, 0, nullptr));
    ASSERT_TRUE(engine->ModifyHubIspMode(engine->CurrentHubIndex(), false));
    const Bytes before = Flash(kPdAddress, 256);
    Bytes data(256, 0x00);
    kvflt::RequestBuffer request({0xC0, 0x83, 0x1000, 0, 256}, data.data());
    engine->SendCommand(request.Bytes(), request.Size());
    EXPECT_EQ(Flash(kPdAddress, 256), before);
    EXPECT_FALSE(dock->Violations().Entries().empty());
}

}  // namespace

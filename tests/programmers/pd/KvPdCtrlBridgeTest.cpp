// The hub maker's Power Delivery controller updated through the hub's bridge request, by the
// device agent on the virtual dock: what its banks hold afterwards and what it boots.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PdDockFixture.h"
#include "programmers/pd/KvPdCtrl.h"

namespace {

using namespace pd_test;
using kvi::ComponentType;



bool AnyRequest(const std::vector<sim::RequestLogEntry>& log, uint8_t type, uint16_t value) {
    for (const sim::RequestLogEntry& e : log)
        if (e.setup.request == 0xA9 && e.setup.requestType == type && e.setup.value == value) return true;
    return false;
}

class KvPdBridgeTest : public pd_test::PdDockTest {
protected:
    // A dock whose controller runs `old` from `bank` (the other erased), or its ISP code.
    void Dock(std::optional<int> bank, const std::string& ini = "", bool twoBankRecovery = true,
              sim::DockModelSettings settings = {}) {
        sim::PdControllerDescription pd = pd_test::RunningPd(kOldVersion, 2);
        pd.controllers[0].bank0.clear();
        if (bank == 0) pd.controllers[0].bank0 = OldImage();
        if (bank == 1) pd.controllers[0].bank1 = OldImage();
        pd.controllers[0].twoBankRecovery = twoBankRecovery;
        Build(pd_test::PdDock(pd), ini, settings);
        device = Scanned();
        ASSERT_TRUE(device);
    }

    kvi::Result Update(const Bytes& file) {
        MakeItem(item, file);
        return agent->UpdateFw(device.get(), &item, 1, false);
    }

    std::unique_ptr<kvi::KvDevice> device;
    kvi::IspItem item;
};

// ---- updates by "PdRecovery" and what runs ----

struct UpdateCase {
    const char* name;
    int pdRecovery;
    std::optional<int> runs;  // the bank the controller boots at the start; none: its ISP code
    bool bank1New;            // bank 1 holds the new image too
    bool bank1Old;            // bank 1 holds the image that ran from bank 0
};

TEST_F(KvPdBridgeTest, UpdatesWriteTheBanksThatRecoveryAsksForAndTheNewVersionBoots) {
    const UpdateCase cases[] = {
        {"no recovery: bank 1 erased", 0, 0, false, false},
        {"no recovery, from the ISP code", 0, std::nullopt, false, false},
        {"recovery, running bank 1 (block 2): both banks", 1, 1, true, false},
        {"recovery, running bank 0 (block 3): the old image saved into bank 1", 1, 0, false, true},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(c.runs, "PdRecovery=" + std::to_string(c.pdRecovery));
        ASSERT_EQ(device->GetVersion(ComponentType::PD), c.runs ? 0x1201 : 0) << "read through the bridge";
        events.clear();
        Listen();
        EXPECT_EQ(Update(NewImage()), kvi::kOk);
        EXPECT_EQ(item.Version, 0x1302u);
        EXPECT_EQ(Bank(0, 0x8000), NewImage()) << "bank 0: the image with its checksum computed";
        if (c.bank1New) {
            EXPECT_EQ(Bank(1, 0x8000), NewImage());
        } else if (c.bank1Old) {
            EXPECT_EQ(Bank(1, 0x8000), OldImage());
        } else {
            EXPECT_TRUE(BankErased(1));
        }
        EXPECT_EQ(EventsOf(kCbPdBridgeDone).size(), 1u);
        for (const pd_test::Event& e : EventsOf(kCbProgress)) EXPECT_LE(e.percent, 100);
        EXPECT_TRUE(dock->Violations().Entries().empty());

        console.out.clear();
        ASSERT_EQ(agent->ResetDevice(device.get(), &item, 1), kvi::kOk);
        EXPECT_EQ(console.out, "PD 1 reset success.\n");
        EXPECT_EQ(Pd().BootedBank(0), 0);
        EXPECT_EQ(Pd().Version(0), kNewVersion);
        agent->ClearCallback();
    }
}

// The bridge requests of an update in order, a run of equal requests (the chunks of one transfer,
// the polls) as one entry: "40 0009" is an OUT request with wValue 0x0009.
std::vector<std::string> Sequence(const std::vector<sim::RequestLogEntry>& log) {
    std::vector<std::string> out;
    for (const sim::RequestLogEntry& e : log) {
        if (e.setup.request != 0xA9) continue;
        char text[16];
        std::snprintf(text, sizeof text, "%02X %04X", e.setup.requestType, e.setup.value);
        if (out.empty() || out.back() != text) out.push_back(text);
    }
    return out;
}

TEST_F(KvPdBridgeTest, TheRequestsOfAnUpdateFollowTheProtocol) {
    const std::vector<std::string> prepare = {"C0 000A", "40 0009", "C0 0000"};
    const std::vector<std::string> sink = {"40 0001", "C0 0001", "40 0003", "C0 0000"};
    struct SequenceCase {
        const char* name;
        std::string ini;
        int runs;
        std::vector<std::string> expected;
    };
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const SequenceCase cases[] = {
        {"no recovery", "", 0,
         join({prepare, sink,
               {"40 0304", "C0 0205", "C0 0206",  // bank 1 erased: one chunk, its status, a short read
                "40 0003", "40 0104", "40 0004", "C0 0005", "C0 0106", "C0 0006"}})},
        {"recovery, running bank 1", "PdRecovery=1", 1,
         join({prepare, {"C0 000D"}, sink,
               {"40 0104", "40 0004", "C0 0005", "C0 0106", "C0 0006", "40 0003", "40 0304", "40 0204", "C0 0205",
                "C0 0306", "C0 0206"}})},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(c.runs, c.ini);
        dock->ClearRequests();
        EXPECT_EQ(Update(NewImage()), kvi::kOk);
        // The device manager's update-method query and the programmer's read as one entry.
        EXPECT_EQ(Sequence(dock->UsbRequests()), c.expected);
    }
}

TEST_F(KvPdBridgeTest, RecoveryOnFirmwareWithoutItStopsBeforeWriting) {
    Dock(0, "PdRecovery=1", false);
    EXPECT_EQ(Update(NewImage()), kvi::kPdRecoveryUnsupported);
    EXPECT_EQ(Bank(0, 0x8000), OldImage());
    EXPECT_TRUE(BankErased(1));
}

// ---- the sink switch ----

TEST_F(KvPdBridgeTest, ARefusedSinkStopsBeforeAnythingIsErased) {
    struct SinkCase {
        const char* name;
        std::string ini;
        bool client;
        uint32_t answer;
        uint32_t askedStatus;  // 0: no event 6
        kvi::Result expected;
    };
    const SinkCase cases[] = {
        {"old firmware state blocked: told, not asked", "", true, 1, 3, kvi::kPdNotSink},
        {"asked, the user reports an adapter", "BlockOldSetPdToSinkFail=0", true, 0, 1, kvi::kPdNotSink},
        {"nobody to ask", "BlockOldSetPdToSinkFail=0", false, 0, 0, kvi::kPdNotSink},
    };
    for (const SinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockModelSettings settings;
        settings.pdNotSinkStatus = 0x80;
        sim::PdControllerDescription pd = pd_test::RunningPd(kOldVersion, 2);
        pd.controllers[0].acceptsSink = false;
        Build(pd_test::PdDock(pd), c.ini, settings);
        device = Scanned();
        ASSERT_TRUE(device);
        if (c.client) Listen(c.answer);
        events.clear();
        EXPECT_EQ(Update(NewImage()), c.expected);
        const std::vector<pd_test::Event> asked = EventsOf(kCbPdQuestion);
        ASSERT_EQ(asked.size(), c.askedStatus != 0 ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].status, c.askedStatus);
        }
        EXPECT_EQ(Bank(0, 0x8000), pd.controllers[0].bank0) << "nothing erased";
        EXPECT_FALSE(AnyRequest(dock->UsbRequests(), 0x40, 0x0003)) << "no ISP mode without sink";
        agent->ClearCallback();
    }
}

TEST_F(KvPdBridgeTest, AControllerThatNeverReachesItsIspCodeIsGivenNinePolls) {
    sim::DockModelSettings settings;
    settings.pdIspEntryMs = 60000;
    Dock(0, "", true, settings);
    const uint64_t before = clock.TickMs();
    EXPECT_EQ(Update(NewImage()), kvi::kPdNotSink);
    size_t polls = 0;
    for (const sim::RequestLogEntry& e : dock->UsbRequests())
        polls += e.setup.request == 0xA9 && e.setup.requestType == 0xC0 && e.setup.value == 0x0000;
    EXPECT_EQ(polls, 1u + 9u) << "the state read first, then nine polls";
    EXPECT_GE(clock.TickMs() - before, 2000u + 900u);
    EXPECT_EQ(Bank(0, 0x8000), OldImage());
}

// ---- failures: a clear code, and a bank that still boots ----

struct FailureCase {
    const char* name;
    int pdRecovery;
    sim::FaultRule fault;
    kvi::Result expected;
    uint16_t bootsVersion;  // after a power cycle
};

sim::FaultRule OnBridge(uint16_t value, sim::FaultKind kind, uint32_t times = 1, uint32_t byte = 0) {
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0xA9, kind);
    rule.value = value;
    rule.times = times;
    rule.replyBytes = byte;
    return rule;
}

TEST_F(KvPdBridgeTest, AFailedStepEndsWithItsCodeAndABankStillBoots) {
    const FailureCase cases[] = {
        {"port selection fails: nothing erased", 0, OnBridge(0x0009, sim::FaultKind::Stall), kvi::kUsbRequestFailed,
         kOldVersion},
        // Recovery, running bank 0: the old image is in bank 1 before bank 0 is written.
        {"bank 0 write fails", 1, OnBridge(0x0104, sim::FaultKind::Stall), kvi::kWriteFailed, kOldVersion},
        {"bank status fails", 0, OnBridge(0x0005, sim::FaultKind::Stall), kvi::kPdBridgeStatusUnreadable,
         kNewVersion},
        {"bank read-back fails", 0, OnBridge(0x0106, sim::FaultKind::Stall), kvi::kFlashReadFailed, kNewVersion},
        {"a read-back byte differs", 0, OnBridge(0x0106, sim::FaultKind::CorruptReply, 1, 5), kvi::kDataMismatch,
         kNewVersion},
        {"bank 1 erase fails", 0, OnBridge(0x0304, sim::FaultKind::Stall), kvi::kEraseFailed, kOldVersion},
        // Recovery, running bank 0: a byte of the running image misread for its copy fails the
        // copy's checksum before bank 1 is touched.
        {"the running image misread for its copy", 1, OnBridge(0x0106, sim::FaultKind::CorruptReply, 1, 5),
         kvi::kFlashReadFailed, kOldVersion},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(0, "PdRecovery=" + std::to_string(c.pdRecovery));
        dock->InjectFault(c.fault);
        EXPECT_EQ(Update(NewImage()), c.expected);
        Pd().PowerCycle();
        EXPECT_EQ(Pd().Version(0), c.bootsVersion);
    }
}

// The running block decides which bank is saved before which is rewritten: it is read until two
// reads agree, so a read the hub acknowledged and never carried out (its reply all ones) or one
// misread costs one more read, and the running image is still saved before bank 0 is rewritten.
TEST_F(KvPdBridgeTest, TheRunningBlockIsTakenFromTwoReadsThatAgree) {
    const struct {
        const char* name;
        std::optional<sim::FaultRule> fault;
        int reads;
    } cases[] = {
        {"clean", std::nullopt, 2},
        {"the first read never carried out", OnBridge(0x000D, sim::FaultKind::Swallow), 3},
        {"the first read's code misread", OnBridge(0x000D, sim::FaultKind::CorruptReply, 1, 2), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dock(0, "PdRecovery=1");
        dock->ClearRequests();
        if (c.fault) dock->InjectFault(*c.fault);
        EXPECT_EQ(Update(NewImage()), kvi::kOk);
        int reads = 0;
        for (const sim::RequestLogEntry& e : dock->UsbRequests())
            reads += e.setup.request == 0xA9 && e.setup.requestType == 0xC0 && e.setup.value == 0x000D;
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(Bank(1, 0x8000), OldImage()) << "the image that ran from bank 0, saved first";
        EXPECT_EQ(Bank(0, 0x8000), NewImage());
    }
}

// ---- erase and reset ----

TEST_F(KvPdBridgeTest, EraseEmptiesBothBanksAndTheControllerRunsItsIspCode) {
    Dock(0);
    MakeItem(item, NewImage());
    EXPECT_EQ(agent->EraseFw(device.get(), &item, 1), kvi::kOk);
    EXPECT_EQ(console.out, "Pd 01 erase firmware success, please re-plug the device.\n");
    EXPECT_TRUE(BankErased(0));
    EXPECT_TRUE(BankErased(1));
    Pd().PowerCycle();
    EXPECT_TRUE(Pd().RunsIspCode(0));
}

TEST_F(KvPdBridgeTest, ResetWithTheBankCheckResetsOnlyWhenABankIsSigned) {
    for (bool signedBank : {true, false}) {
        SCOPED_TRACE(signedBank ? "bank 1 signed" : "no bank signed");
        sim::PdControllerDescription pd = pd_test::RunningPd(kOldVersion, 2);
        pd.controllers[0].bank0.clear();
        if (signedBank) pd.controllers[0].bank1 = OldImage();
        Build(pd_test::PdDock(pd));
        device = Scanned();
        ASSERT_TRUE(device);
        item.Type = ComponentType::PD;
        item.ResetOption = 1;
        dock->ClearRequests();
        EXPECT_EQ(agent->ResetDevice(device.get(), &item, 1), signedBank ? kvi::kOk : kvi::kPdBankSignatureBad);
        EXPECT_EQ(AnyRequest(dock->UsbRequests(), 0x40, 0x0007), signedBank);
        EXPECT_EQ(Pd().Version(0), signedBank ? kOldVersion : 0);
    }
}

}  // namespace

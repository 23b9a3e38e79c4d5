// The device agent and device manager on the virtual host: scans with their filters, updates with
// their result handling, restart waits and the Power Delivery controller's way into its ISP code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/AgentDockFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "support/HubImageBuilder.h"
#include "support/PdImageBuilder.h"

namespace {

using agent_test::AgentDockTest;
using kvi::ComponentType;
using testing_support::HubImageBuilder;

// All tests in the file use series 4 hubs, whose vendor string names no I2C master.
const hubupdate::Chip kSeries4 = hubupdate::Series4();

// One dock with one hub on root port 2, with USB3 and USB2 handles 0x31 and 0x21, running
// `version` from its flash.
sim::DockDescription OneDock(uint16_t version = 0x0101) {
    sim::DockDescription d;
    d.hubs.push_back(agent_test::Hub(kSeries4, 2, version, 0x31, 0x21));
    return d;
}

class DeviceAgentTest : public AgentDockTest {};

// ---- scanning ----

TEST_F(DeviceAgentTest, ScanKeepsTheDevicesThatCarryTheWantedComponent) {
    Build(OneDock());
    kvi::DeviceList list;
    ASSERT_EQ(Scan(list), kvi::kOk) << "type 7 keeps every device";
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetVersion(ComponentType::Hub), 0x0101);
    EXPECT_EQ(kvi::KvDeviceManager::GetInstance()->Current(), nullptr) << "the scan released what it prepared";

    kvi::DeviceFilter scaler;
    scaler.Type = ComponentType::Scaler;
    EXPECT_EQ(Scan(list, scaler), kvi::kNoDevice) << "no scaler behind this dock";
    EXPECT_TRUE(list.empty());
}

TEST_F(DeviceAgentTest, ScanWithoutTheFilterDriverFailsAndKeepsTheList) {
    Build(OneDock());
    // Build adds two filter-driver services, and removing only this one is enough to make the scan
    // fail.
    services.Remove("KvUsbFltService");
    kvi::DeviceList list;
    EXPECT_EQ(Scan(list), kvi::kFilterDriverNotInstalled);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DeviceAgentTest, TheI2cConsoleIsTheComponentProgrammersAndLeavesTheDevicePrepared) {
    Build(OneDock());
    kvi::DeviceList list;
    ASSERT_EQ(Scan(list), kvi::kOk);
    const kvi::KvDevice* device = list[0].get();
    std::vector<kvi::I2cCommand> commands;
    // A series 4 hub names no I2C master in its vendor string: its console supports nothing.
    EXPECT_EQ(agent->ListI2cCommands(device, ComponentType::Hub, commands), kvi::kNotSupported);
    EXPECT_EQ(kvi::KvDeviceManager::GetInstance()->Current(), device) << "left prepared";
    kvi::I2cConfig scaler;
    scaler.kind = static_cast<uint32_t>(ComponentType::Scaler);
    EXPECT_EQ(agent->GetI2cConfig(device, scaler), kvi::kNoController) << "no scaler behind this dock";
    // A null device gives kFail and leaves `commands` as it was, which here is empty.
    EXPECT_EQ(agent->ListI2cCommands(nullptr, ComponentType::Hub, commands), kvi::kFail);
    EXPECT_TRUE(commands.empty());
}

// ---- an update end to end ----

TEST_F(DeviceAgentTest, AnUpdateWithResetComesBackRunningTheNewVersion) {
    Build(OneDock(0x0101));
    kvi::DeviceList list;
    ASSERT_EQ(Scan(list), kvi::kOk);
    std::unique_ptr<kvi::KvDevice> device = std::move(list[0]);
    kvi::IspItem item;
    item.Type = ComponentType::Hub;
    // Mode 1 with a reset requested: the update reports kDoneResetDue, and the wait below sees the
    // new version.
    item.Mode = 1;
    item.FwPath = WriteImage("hub.bin", HubImageBuilder(4).Version(0x0200).Build());
    ASSERT_EQ(agent->UpdateFw(device.get(), &item, 1, true), kvi::kDoneResetDue);
    EXPECT_EQ(item.Version, 0x0200u) << "the image's version, read before writing";
    // The update leaves the hub out of its ISP mode.
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    const uint64_t before = clock.TickMs();
    ASSERT_EQ(agent->WaitDeviceRestartAndValidate(device, &item, 1), kvi::kOk);
    EXPECT_EQ(device->GetVersion(ComponentType::Hub), 0x0200);
    // This stays under the 13000 ms that a failing wait takes, so the wait ended as soon as the
    // version matched.
    EXPECT_LT(clock.TickMs() - before, 13000u);
}

TEST_F(DeviceAgentTest, ARestartWaitGivesUpOnAWrongVersionOrADockThatNeverReturns) {
    // Both causes of failure run in one test, each on a host built afresh.
    for (bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "never returns" : "wrong version");
        Build(OneDock(0x0101));
        kvi::DeviceList list;
        ASSERT_EQ(Scan(list), kvi::kOk);
        std::unique_ptr<kvi::KvDevice> device = std::move(list[0]);
        const kvi::KvDevice* old = device.get();
        kvi::IspItem item;
        item.Type = ComponentType::Hub;
        item.Version = 0x0200;  // the dock still runs 0x0101
        if (unplugged) dock->Disconnect();
        const uint64_t before = clock.TickMs();
        EXPECT_EQ(agent->WaitDeviceRestartAndValidate(device, &item, 1), kvi::kDeviceNotInList);
        // The lower bound is 3000 + 20 × 500 = 13000 ms.
        EXPECT_GE(clock.TickMs() - before, 13000u) << "3 s, then 20 rounds 500 ms apart";
        EXPECT_EQ(device.get(), old) << "the caller keeps its record";
    }
}

// A filter-driver connection still open from before the dock left the bus and came back lists
// the hubs of then (a fault at the end of an update can leave it so): a device of a fresh scan
// is looked for on a connection opened anew, and the next update goes through.
TEST_F(DeviceAgentTest, AConnectionOpenedBeforeTheDockCameBackDoesNotHideItsHub) {
    Build(OneDock(0x0101));
    dock->Disconnect();
    // The engine's driver connection is opened while the dock is gone and stays open across the
    // replug.
    CIspEx::GetInstance()->ReopenDevice();
    ASSERT_TRUE(CIspEx::GetInstance()->IsDriverOpen()) << "opened while the dock was gone";
    dock->Replug();
    kvi::DeviceList list;
    ASSERT_EQ(Scan(list), kvi::kOk);
    ASSERT_EQ(list.size(), 1u);
    kvi::IspItem item;
    item.Type = ComponentType::Hub;
    item.Mode = 1;
    item.FwPath = WriteImage("hub.bin", HubImageBuilder(4).Version(0x0200).Build());
    // With no reset pass, the replug below brings the hub back, and the rescan must read the
    // written version.
    EXPECT_EQ(agent->UpdateFw(list[0].get(), &item, 1, false), kvi::kDoneResetDue);
    dock->Replug();
    ASSERT_EQ(Scan(list), kvi::kOk);
    EXPECT_EQ(list[0]->GetVersion(ComponentType::Hub), 0x0200);
}

// ---- the result handling of an update, with scripted programmers ----

// A programmer of the hub whose Isp answers from a script; it records whom it was called for.
class ScriptedProgrammer : public kvi::IspCtrl {
public:
    // One Isp call, with the device record it got and the item's AlterFlags at that moment.
    struct Call {
        const kvi::KvDevice* device;
        uint32_t alterFlags;
    };
    // These members are static because the manager's factory creates the instances. This lets the
    // test script answers and read calls without holding the object.
    static std::vector<kvi::Result> script;
    static std::vector<Call> calls;
    static int made;

    ScriptedProgrammer() : IspCtrl(kvi::ProgrammerKind::KvHub) { ++made; }
    kvi::Result GetBinFwVersion(const kvi::KvDevice*, kvi::IspItem* item) override {
        item->Version = 0x0101;
        return kvi::kOk;
    }
    kvi::Result Isp(const kvi::KvDevice* device, kvi::IspItem* item) override {
        calls.push_back({device, item->AlterFlags});
        // Results are taken in order. Once the script is used up, every further call answers kOk.
        const kvi::Result r = script.empty() ? kvi::kOk : script.front();
        if (!script.empty()) script.erase(script.begin());
        return r;
    }
    kvi::Result Reset(const kvi::KvDevice*, kvi::IspItem*) override {
        ++resets;
        return kvi::kOk;
    }
    static int resets;
};
std::vector<kvi::Result> ScriptedProgrammer::script;
std::vector<ScriptedProgrammer::Call> ScriptedProgrammer::calls;
int ScriptedProgrammer::made = 0;
int ScriptedProgrammer::resets = 0;

class ScriptedAgentTest : public AgentDockTest {
protected:
    // Builds the host and installs the scripted factory for the hub class before the scan. It then
    // clears the counters and returns the scanned record together with `items` hub items. The
    // scripted programmer never opens the path, so the file does not exist.
    std::unique_ptr<kvi::KvDevice> Device(int items = 1) {
        Build(OneDock());
        kvi::IspCtrlManager::GetInstance()->SetFactory(kvi::ProgrammerKind::KvHub,
                                                        [] { return std::make_unique<ScriptedProgrammer>(); });
        ScriptedProgrammer::calls.clear();
        ScriptedProgrammer::made = 0;
        ScriptedProgrammer::resets = 0;
        kvi::DeviceList list;
        EXPECT_EQ(Scan(list), kvi::kOk);
        m_items.clear();
        m_items.resize(static_cast<size_t>(items));
        for (kvi::IspItem& item : m_items) {
            item.Type = ComponentType::Hub;
            item.FwPath = L"C:\\hub.bin";
        }
        // at() throws if the scan found no device.
        return std::move(list.at(0));
    }
    std::vector<kvi::IspItem> m_items;
};

TEST_F(ScriptedAgentTest, TheResultsOfTheItemsMakeTheResultOfTheUpdate) {
    struct Case {
        const char* name;
        std::vector<kvi::Result> results;
        bool reset;
        kvi::Result expected;
        size_t calls;
        int resets;
    };
    // The cases show the precedence: kDoneChipRestarted beats kDoneSharedFlashPd, which beats kOk,
    // and kNotSupported is passed over. kDataMismatch and kStoppedPdNotSink stop after the failing
    // item. Reset runs for each item (2 resets for 2 items) only when a reset is wanted and an
    // item returned kDoneResetDue.
    const Case cases[] = {
        {"all done", {kvi::kOk, kvi::kOk}, true, kvi::kOk, 2, 0},
        {"shared flash beats a plain done", {kvi::kDoneSharedFlashPd, kvi::kOk}, true, kvi::kDoneSharedFlashPd, 2, 0},
        {"chip reset beats shared flash", {kvi::kDoneSharedFlashPd, kvi::kDoneChipRestarted}, true,
         kvi::kDoneChipRestarted, 2, 0},
        {"reset wanted, with a reset pass", {kvi::kDoneResetDue, kvi::kOk}, true, kvi::kDoneResetDue, 2, 2},
        {"reset wanted, no reset pass", {kvi::kOk, kvi::kDoneResetDue}, false, kvi::kDoneResetDue, 2, 0},
        {"not supported goes on", {kvi::kNotSupported, kvi::kOk}, true, kvi::kOk, 2, 0},
        {"a failure ends the loop", {kvi::kDataMismatch, kvi::kOk}, true, kvi::kDataMismatch, 1, 0},
        {"no sink ends the loop", {kvi::kStoppedPdNotSink, kvi::kOk}, true, kvi::kStoppedPdNotSink, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Device(2);
        ScriptedProgrammer::script = c.results;
        EXPECT_EQ(agent->UpdateFw(device.get(), m_items.data(), 2, c.reset), c.expected);
        EXPECT_EQ(ScriptedProgrammer::calls.size(), c.calls);
        EXPECT_EQ(ScriptedProgrammer::resets, c.resets);
        // Whatever the result, each update must release the prepared device and close the driver
        // connection.
        EXPECT_EQ(kvi::KvDeviceManager::GetInstance()->Current(), nullptr) << "released";
        EXPECT_FALSE(CIspEx::GetInstance()->IsDriverOpen());
    }
}

TEST_F(ScriptedAgentTest, AnItemWithoutAPathIsSkipped) {
    std::unique_ptr<kvi::KvDevice> device = Device(1);
    // An empty path skips the item without calling Isp, and the update still gives kOk.
    m_items[0].FwPath.clear();
    EXPECT_EQ(agent->UpdateFw(device.get(), m_items.data(), 1, true), kvi::kOk);
    EXPECT_TRUE(ScriptedProgrammer::calls.empty());
}

TEST_F(ScriptedAgentTest, AProgrammerWaitingForItsChipGetsASecondPassOnTheDockFoundAgain) {
    std::unique_ptr<kvi::KvDevice> device = Device(1);
    // kDoneWaitScalerMcu triggers a wait and a rescan, then a second Isp on the new record with
    // AlterFlags cleared. That second call's kOk becomes the update's result.
    ScriptedProgrammer::script = {kvi::kDoneWaitScalerMcu, kvi::kOk};
    m_items[0].AlterFlags = 0x80000000u;
    const uint64_t before = clock.TickMs();
    EXPECT_EQ(agent->UpdateFw(device.get(), m_items.data(), 1, true), kvi::kOk);
    ASSERT_EQ(ScriptedProgrammer::calls.size(), 2u);
    EXPECT_EQ(ScriptedProgrammer::calls[0].device, device.get());
    EXPECT_NE(ScriptedProgrammer::calls[1].device, device.get()) << "the record of the rescan";
    EXPECT_EQ(ScriptedProgrammer::calls[1].alterFlags, 0u) << "a second pass alters nothing";
    EXPECT_GE(clock.TickMs() - before, 5000u) << "\"ResetTimeoutMs\" before the rescan";
    EXPECT_EQ(kvi::KvDeviceManager::GetInstance()->Current(), nullptr);
}

// ---- the target firmware filter ----

// Two docks; the driver lists the second dock's hub first, so list position and engine index
// differ. Only the dock at the filter's version is sent into its mask-ROM code.
TEST_F(DeviceAgentTest, TheFirmwareFilterSwitchesTheHubOfTheDockAtItsVersion) {
    sim::DockDescription d;
    // Hub 0 is at version 0x0300 on root port 3. The [Dev1] FirmwareVersion=0300 entry written
    // below is the filter that selects it.
    d.hubs.push_back(agent_test::Hub(kSeries4, 3, 0x0300, 0x33, 0x23));
    d.hubs.push_back(agent_test::Hub(kSeries4, 2, 0x0101, 0x31, 0x21));
    WorkFile("TargerFirmware.ini", "[Dev1]\nFirmwareVersion=0300\n");
    Build(d);
    kvi::DeviceList list;
    // The scan stops with kStopMaskRomSwitched once the matching hub has been switched.
    EXPECT_EQ(Scan(list), kvi::kStopMaskRomSwitched);
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom()) << "the hub at version 0x0300";
    EXPECT_FALSE(dock->Hub(1).RunsMaskRom());
}

// ---- the Power Delivery controller into its ISP code ----

struct PdCase {
    const char* name;
    bool inIspAlready;
    bool acceptsSink;
    // This is the status the simulated controller reports when it refuses sink. The cases map it
    // to the question's status: 0x80 to 1, 0x00 to 2, any other value to 3.
    uint8_t notSinkStatus;
    bool client;
    // The client's answer to the question. By the cases, 1 (no adapter) goes on to the ISP
    // request, and 0 (adapter attached) ends in kPdNotSink.
    uint32_t answer;
    kvi::Result expected;
    int askedStatus;  // the status the question carried; 0: no question
    bool ispRequested;
    bool percentCleared;  // the client's percent byte set to 0 on the way to the ISP request
};

TEST_F(DeviceAgentTest, InitPdIspAsksAboutAnAdapterWhenTheControllerIsNoSink) {
    const PdCase cases[] = {
        {"already in its ISP code", true, true, 0x80, true, 1, kvi::kOk, 0, false, false},
        {"sink confirmed", false, true, 0x80, true, 1, kvi::kOk, 0, true, true},
        {"0x80, no adapter", false, false, 0x80, true, 1, kvi::kPdIspPollLimit, 1, true, true},
        {"0x80, adapter attached", false, false, 0x80, true, 0, kvi::kPdNotSink, 1, false, false},
        {"0x00, adapter attached", false, false, 0x00, true, 0, kvi::kPdNotSink, 2, false, false},
        {"other, adapter attached", false, false, 0x42, true, 0, kvi::kPdNotSink, 3, false, false},
        {"no client to ask", false, false, 0x80, false, 0, kvi::kPdNotSink, 0, false, false},
    };
    for (const PdCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription d = OneDock();
        sim::PdControllerDescription pd;  // running its firmware from bank 0
        pd.controllers[0].bank0 = testing_support::PdImageBuilder().SizeKb(32).Version(0x0102).Build();
        pd.controllers[0].acceptsSink = c.acceptsSink;
        d.hubs[0].pd = pd;
        sim::DockModelSettings settings;
        settings.pdNotSinkStatus = c.notSinkStatus;
        Build(d, "", settings);
        if (c.inIspAlready) {
            // Sink, then its ISP code, as an earlier run left it.
            ASSERT_TRUE(dock->Hub(0).Pd()->Request(false, 0x0001, 0, 0, nullptr));
            ASSERT_TRUE(dock->Hub(0).Pd()->Request(false, 0x0003, 0, 0, nullptr));
            ASSERT_TRUE(dock->Hub(0).Pd()->RunsIspCode(0));
        }
        struct Asked {
            int status = 0;
        } asked;
        CallbackRecord record;
        record.context = &asked;
        record.answer = c.answer;
        record.percent = 55;
        // The lambda has no captures, so it converts to the plain function pointer. It records a
        // status only for PD-question callbacks, reading data as a CallbackRecord.
        record.function = [](void* context, int type, void* data) {
            if (type != kCbPdQuestion) return;
            static_cast<Asked*>(context)->status = static_cast<int>(static_cast<CallbackRecord*>(data)->status);
        };
        // Without a client no question can be asked, so a controller that refuses sink ends in
        // kPdNotSink.
        if (c.client) agent->SetCallback(&record);
        ASSERT_EQ(CIspEx::GetInstance()->ReopenDevice(), kvi::kOk);
        // The log is cleared after the reopen so that only InitPdIsp's requests are checked.
        dock->ClearRequests();
        const uint64_t before = clock.TickMs();
        EXPECT_EQ(kvi::KvDeviceManager::GetInstance()->InitPdIsp(), c.expected);
        EXPECT_EQ(asked.status, c.askedStatus);
        EXPECT_EQ(record.percent, c.percentCleared ? 0 : 55);
        bool ispRequested = false, sinkRequested = false;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            ispRequested = ispRequested || (e.setup.request == 0xA9 && e.setup.value == 0x03);
            // Sink counts only as an OUT request (0x40) with value 1, while the ISP request with
            // value 3 counts in either direction.
            sinkRequested = sinkRequested || (e.setup.request == 0xA9 && e.setup.value == 0x01 && e.setup.requestType == 0x40);
        }
        EXPECT_EQ(ispRequested, c.ispRequested);
        // Every case except the one already in its ISP code asks for sink first.
        EXPECT_EQ(sinkRequested, !c.inIspAlready);
        if (c.expected == kvi::kPdIspPollLimit) {
            // 2000 ms of sink wait plus ten 100 ms polls gives the 3000 ms lower bound.
            EXPECT_GE(clock.TickMs() - before, 2000u + 1000u) << "the sink wait, then ten polls 100 ms apart";
        }
        // The callback is cleared before `record`, which lives on the stack of this iteration,
        // goes out of scope.
        agent->ClearCallback();
    }
}

}  // namespace

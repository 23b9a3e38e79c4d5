// The application's start and the dialog's set-up: single instance, language, settings and
// images refused before any device request, the match of the dock against the items, and the
// Power Delivery question.
#include "app/DialogDockFixture.h"
#include "app/LanguageChoice.h"
#include "programmers/pd/PdDockFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "platform/Registry.h"

namespace dialog_test {
namespace {

class DialogStart : public DialogDockTest {};

// A whole 32 KB host-bridge image of `version`.
Bytes HostBridgeImage(uint16_t version) {
    return HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(version).Build();
}

TEST_F(DialogStart, BadSettingsOrImagesEndTheToolWithTheirBoxBeforeAnyDeviceRequest) {
    const Bytes image = Series5Image(0x0200);
    const struct {
        const char* name;
        std::string settings;
        std::string box;
    } cases[] = {
        {"two scalers", "IspItems=0166\r\n", "ISP Items are not valid! Please check the INI file."},
        {"five items", "IspItems=01234\r\n", "ISP Items are not valid! Please check the INI file."},
        {"digit 8", "IspItems=8\r\n", "ISP Items are not valid! Please check the INI file."},
        {"no items", "", "ISP Items are not valid! Please check the INI file."},
        {"no image file", "IspItems=7\r\n[Hub1]\r\nBinFile=missing.bin\r\n", "Firmware file is not found!"},
        {"no BinFile", "IspItems=77\r\n" + BinFile("Hub1", "hub.bin", image), "Firmware file is not found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildDock(Series5Dock(), c.settings);
        user.ExpectBox(c.box);
        StartDialog();
        ASSERT_TRUE(WaitEnded());
        Join();
        EXPECT_EQ(m_dialogCode, 0);
        const ShownMessageBoxes boxes = user.Shown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, std::nullopt) << "the platform's default caption";
        EXPECT_EQ(boxes[0].flags, platform::kMbOk);
        EXPECT_TRUE(dock->Requests().empty());
        for (const std::string& failure : user.Failures()) ADD_FAILURE() << failure;
        user.Reset();
    }
}

// An image the scan cannot read against its row ends the tool before anything is written: one too
// short for a version, one of another bonding, one cut short of the size its header declares, and
// one damaged on its way (64 bytes zeroed inside, its stored checksum no longer the sum of its
// bytes), for a hub row and a Power Delivery row, and a hub image alone for the row of a hub with its
// host bridge. An empty file, a folder and the missing host-bridge image are named in the log.
TEST_F(DialogStart, AnImageWhoseVersionCannotBeReadEndsTheToolWithoutProgramming) {
    const auto damaged = [](Bytes image) {
        std::fill_n(image.begin() + static_cast<long>(image.size() / 2), 64, uint8_t{0});
        return image;
    };
    const auto cut = [](Bytes image) {
        image.resize(image.size() - 1);
        return image;
    };
    const sim::DockDescription pdDock = pd_test::PdDock(pd_test::RunningPd(pd_test::kOldVersion, 2));
    sim::DockDescription series3Dock;
    series3Dock.hubs.push_back(agent_test::Hub(hubupdate::Chip{"6469", "5869"}, 2, 0x0102, 0x31, 0x21));
    WorkFile("folder.bin/.keep", "");
    const auto said = [this](const std::string& name, const std::string& why) {
        return "Firmware file \"" + m_scratch.Path("work\\" + name) + "\" " + why + ".";
    };
    const struct {
        const char* name;
        sim::DockDescription dock;
        std::string settings;
        std::string said = "";  // the log line that says why, if any
    } cases[] = {
        // Each row's file has a name of its own: the files are written as the rows are made.
        {"too short for a version", Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "short.bin", Bytes(100, 0xFF))},
        {"another bonding", Series5Dock(),
         "IspItems=7\r\n" + BinFile("Hub1", "bonding.bin", HubImageBuilder(5).Version(0x0200).BondingByte('4').Build())},
        {"a cut hub image", Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "cut.bin", cut(Series5Image(0x0200)))},
        {"a damaged hub image", Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "damaged.bin", damaged(Series5Image(0x0200)))},
        {"a damaged Power Delivery image", pdDock, "IspItems=4\r\n" + BinFile("PD1", "pd.bin", pd_test::DamagedImage())},
        {"an empty hub file", Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "empty-hub.bin", {}),
         said("empty-hub.bin", "is empty")},
        {"an empty Power Delivery file", pdDock, "IspItems=4\r\n" + BinFile("PD1", "empty-pd.bin", {}),
         said("empty-pd.bin", "is empty")},
        {"a folder", Series5Dock(), "IspItems=7\r\n[Hub1]\r\nBinFile=" + m_scratch.Path("work\\folder.bin") + "\r\n",
         said("folder.bin", "is a folder, not a file")},
        // The row of a hub with its host bridge, given a hub image alone.
        {"no host-bridge image behind the hub image", series3Dock,
         "IspItems=2\r\n" + BinFile("Hub1", "hub3.bin", HubImageBuilder(3).Version(0x0200).SizeKb(64).BondingByte('8').Build()),
         said("hub3.bin", "holds no host-bridge image behind its 64 KB hub image: the file holds 65536 bytes, fewer "
                          "than the 65808 a host-bridge image's header there needs; the row of a hub with its host "
                          "bridge (IspItems digit 2) writes both")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildDock(c.dock, c.settings);
        const Bytes flash = dock->Hub(0).Flash()->Array();
        const std::optional<uint16_t> pdVersion =
            dock->Hub(0).Pd() ? std::optional<uint16_t>(dock->Hub(0).Pd()->Version(0)) : std::nullopt;
        user.ExpectBox("Firmware file is not valid!");
        LogSettings echoed;  // the product's mask: error lines are echoed
        LogConfigure(echoed, "KVHub.ini");
        console.out.clear();
        StartDialog();
        ASSERT_TRUE(WaitEnded());
        Join();
        EXPECT_EQ(m_dialogCode, 0);
        if (!c.said.empty()) {
            EXPECT_NE(console.out.find(c.said + "\n"), std::string::npos) << console.out;
        }
        for (const sim::RequestLogEntry& entry : dock->Requests()) {
            EXPECT_FALSE(entry.isUsbRequest && entry.setup.request == 0x83) << "no flash write";
            EXPECT_FALSE(entry.isUsbRequest && entry.setup.request == 0xA9 && entry.setup.requestType == 0x40)
                << "nothing sent to the controller";
        }
        EXPECT_TRUE(dock->Hub(0).Flash()->Array() == flash);
        if (pdVersion) {
            EXPECT_EQ(dock->Hub(0).Pd()->Version(0), *pdVersion);
        } else {
            EXPECT_EQ(VersionAfterReplug(), 0x0102);
        }
        for (const std::string& failure : user.Failures()) ADD_FAILURE() << failure;
        user.Reset();
    }
}

TEST_F(DialogStart, StartStaysDisabledWhileARowHasNoDeviceOrTheWrongChip) {
    const Bytes image = Series5Image(0x0200);
    const struct {
        const char* name;
        std::string items;
    } cases[] = {{"a second hub row on a one-hub dock", "77"}, {"a series-3 row on a series-5 hub", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildDock(Series5Dock(), "IspItems=" + c.items + "\r\nShowFwVersion=1\r\n" +
                                     BinFile("Hub1", "hub1.bin", image) + BinFile("Hub2", "hub2.bin", image));
        StartDialog();
        // The first scan has rebuilt the rows once the first one's Update cell shows the image's
        // version; the match follows at once, and the button must stay off.
        ASSERT_TRUE(WaitUntil([this] { return user.Text(app::kUpdateCell0) == "200"; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(user.EnableHistory(app::kStartButton), std::vector<int>{0});
        user.PostToDialog(platform::kWmClose, 0, 0);
        Join();
        user.Reset();
    }
}

// A Power Delivery row behind the hub needs a listed hub whose vendor string names the maker's
// controller at character 12; "ForcePDMode" accepts the row on a dock that names none. Character
// 2 (the firmware-update I/O step) also marks a Power Delivery part, but not for the dialog.
TEST_F(DialogStart, APowerDeliveryRowNeedsTheControllerNamedAtVendorByte12OrForcePdMode) {
    const std::string noPd = "There is no Power Delivery on your device. Please check the hardware!";
    const struct {
        const char* name;
        bool named;       // vendor character 12
        bool updateIo;    // vendor character 2
        bool forcePdMode;
        bool enabled;
    } cases[] = {
        {"named at 12", true, false, false, true},
        {"named nowhere", false, false, false, false},
        {"only character 2 set", false, true, false, false},
        {"named nowhere, ForcePDMode", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription d = pd_test::PdDock(pd_test::RunningPd(pd_test::kOldVersion, 2));
        d.hubs[0].strings.kvPd = c.named;
        d.hubs[0].strings.firmwareUpdateIo = c.updateIo;
        BuildDock(d, "IspItems=4\r\n" + std::string(c.forcePdMode ? "ForcePDMode=1\r\n" : "") +
                         BinFile("PD1", "pd.bin", pd_test::NewImage()));
        if (!c.enabled) user.ExpectBox(noPd);
        StartDialog();
        if (c.enabled) {
            ASSERT_TRUE(WaitStartEnabled());
            EXPECT_TRUE(user.Shown().empty());
        } else {
            ASSERT_TRUE(WaitUntil([this] { return !user.Shown().empty(); }));
            const sim::ShownMessageBox box = user.Shown()[0];
            EXPECT_EQ(box.caption, "Warning");
            EXPECT_EQ(box.flags, platform::kMbIconError);
            EXPECT_EQ(user.EnableHistory(app::kStartButton), std::vector<int>{0}) << "Start stays disabled";
        }
        user.PostToDialog(platform::kWmClose, 0, 0);
        Join();
        EXPECT_EQ(dock->Hub(0).Pd()->Version(0), pd_test::kOldVersion);
        for (const std::string& failure : user.Failures()) ADD_FAILURE() << failure;
        user.Reset();
    }
}

// Without a settings file beside the program the dialog has no rows: a dock it finds is nothing
// to update, so Start Update stays disabled (an update of no rows would end in the success box).
TEST_F(DialogStart, WithoutASettingsFileTheDialogHasNoRowsAndNeverEnablesStart) {
    BuildDock(Series5Dock(), "");
    m_scratch.Remove("KVHub.ini");
    StartDialog();
    ASSERT_TRUE(WaitFirstScanOver());
    EXPECT_EQ(user.Title(), "ISP Docking");
    EXPECT_EQ(user.EnableHistory(app::kStartButton), std::vector<int>{0});
    user.PostToDialog(platform::kWmClose, 0, 0);
    Join();
    EXPECT_EQ(VersionAfterReplug(), 0x0102);
}

TEST_F(DialogStart, TheDialogShowsTheProgramsIconAndThePictureButNoRowIcon) {
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    EXPECT_TRUE(user.DialogIconShown()) << "the title bar's and the task bar's icon";
    EXPECT_EQ(user.IconSize(app::kPicture), 128);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(user.IconSize(app::kRowIcon0 + row), 0);
    user.PostToDialog(platform::kWmClose, 0, 0);
    Join();
}

TEST_F(DialogStart, DriversReadyWithoutADeviceTellsTheUserInsteadOfStartingNothing) {
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
    dock->Disconnect();
    user.ExpectBox(kNoDevice);
    StartDialog();
    ASSERT_TRUE(WaitUntil([this] { return user.DialogRunning(); }));
    user.PostToDialog(app::kMsgDriversReady, 0, 0);
    ASSERT_TRUE(WaitUntil([this] { return !user.Shown().empty(); }));
    const sim::ShownMessageBox box = user.Shown()[0];
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.flags, platform::kMbIconError);
    EXPECT_FALSE(m_dialog->UpdateRunning());
    user.PostToDialog(platform::kWmClose, 0, 0);
    Join();
    EXPECT_EQ(m_dialogCode, platform::kIdCancel);
}

// The Current cells are read from the dock: row 2's from the hub's flash, in the ISP mode that
// identifying the flash part enters. A user who reads them and closes the dialog without an update
// leaves every hub running its firmware, its USB functions there.
TEST_F(DialogStart, TheShownVersionsAreTheImagesAndTheHubs) {
    // A series 3 hub with the host bridge's image in its flash, behind the hub's.
    sim::DockDescription withHostBridge;
    withHostBridge.hubs.push_back(agent_test::Hub(hubupdate::Chip{"6469", "5869"}, 2, 0x0102, 0x31, 0x21));
    withHostBridge.hubs[0].flashImages.push_back({0x10000, HostBridgeImage(0x0105)});
    const struct {
        const char* name;
        const char* row;
        sim::DockDescription dock;
        std::string update;
        std::string current;
    } cases[] = {
        {"series 5", "7", Series5Dock(), "200", "102"},
        {"series 3 with its host bridge", "2", withHostBridge, "200\n0203", "102\n105"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user.Reset();
        Bytes image = testing_support::FirmwareImage(c.dock.hubs[0], 0x0200)->BondingByte('8').Build();
        if (std::string(c.row) == "2") {
            const Bytes host = HostBridgeImage(0x0203);
            image.insert(image.end(), host.begin(), host.end());
        }
        // The engine identifies the flash part from its own table; the host-bridge read needs the
        // part's erase unit.
        m_scratch.Write("KVFlash.fl",
                        "[FlashInfo_V2]\nP000=" + hubdock::Fields(pd_test::SharedFlashPartRecord(64)) + "\n");
        BuildDock(c.dock, std::string("IspItems=") + c.row + "\r\nShowFwVersion=1\r\nToolName=Dock\r\n" +
                              BinFile("Hub1", "hub.bin", image));
        // The class filter driver is installed: its product key names a version.
        for (const char* key : {"SOFTWARE\\Korvane\\Korvane Generic USB Class Filter Driver\\1.0",
                                "SOFTWARE\\Wow6432Node\\Korvane\\Korvane Generic USB Class Filter Driver\\1.0"})
            registry.AddKey(platform::kLocalMachine, key);
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
        EXPECT_EQ(user.Title(), "Dock 1.6.0.0");
        EXPECT_TRUE(user.Visible(app::kCurrentHeader));
        EXPECT_TRUE(user.Visible(app::kCurrentCell0));
        EXPECT_TRUE(user.Visible(app::kUpdateCell0));
        EXPECT_EQ(user.Text(app::kUpdateCell0), c.update);
        EXPECT_EQ(user.Text(app::kCurrentCell0), c.current);
        user.PostToDialog(platform::kWmClose, 0, 0);
        Join();
        EXPECT_FALSE(dock->Hub(0).InIspMode());
    }
}

TEST_F(DialogStart, WithoutShowFwVersionTheVersionColumnsStayHidden) {
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    for (const int id : {app::kCurrentHeader, app::kUpdateHeader, app::kCurrentCell0, app::kUpdateCell0})
        EXPECT_FALSE(user.Visible(id)) << id;
    user.PostToDialog(platform::kWmClose, 0, 0);
    Join();
}

struct PdQuestionCase {
    const char* name;
    uint32_t status;
    int answer;  // of the YES/NO question; 0: none asked
    std::vector<std::string> shown;
    uint32_t written;
    bool lastUpdateOk;
};

TEST_F(DialogStart, ThePowerDeliveryQuestionGetsItsBoxesAndWritesTheAnswer) {
    const std::string question =
        "Is there a type-C power adapter powering the device now ?\r\nIf yes, unplug the type-C power adapter, "
        "press \"Yes\" and restart the ISP.\r\nIf not, press \"No\" to continue";
    const std::string unplug = "Please unplug the type-C power adapter!!";
    const std::string sinkFailed = "Set PD to sink mode failed!!";
    const std::string after = "Must unplug the cable and power adapter after ISP finished!!";
    const PdQuestionCase cases[] = {
        {"0x80, yes", 1, platform::kIdYes, {unplug, question}, 0, false},
        {"0x80, no", 1, platform::kIdNo, {unplug, question, after}, 1, true},
        {"0x00, yes", 2, platform::kIdYes, {sinkFailed, question}, 0, false},
        {"0x00, no", 2, platform::kIdNo, {sinkFailed, question, after}, 1, true},
        {"other", 3, 0, {sinkFailed, "Please detach/re-attach the device, and restart ISP!!"}, 0, false},
        {"no status", 0, 0, {}, 77, true},
    };
    const Bytes image = Series5Image(0x0200);
    for (const PdQuestionCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", image));
        for (size_t i = 0; i < c.shown.size(); ++i) user.ExpectBox(c.shown[i], c.shown[i] == question ? c.answer : 1);
        StartDialog();
        ASSERT_TRUE(WaitUntil([this] { return user.DialogRunning(); }));
        CallbackRecord record;
        record.status = c.status;
        record.answer = 77;
        EXPECT_EQ(user.SendToDialog(app::kMsgPdQuestion, 0, reinterpret_cast<intptr_t>(&record)), 1);
        EXPECT_EQ(record.answer, c.written);
        EXPECT_EQ(m_dialog->LastUpdateOk(), c.lastUpdateOk);
        const ShownMessageBoxes boxes = user.Shown();
        EXPECT_EQ(user.ShownTexts(), c.shown);
        for (const sim::ShownMessageBox& box : boxes) {
            EXPECT_EQ(box.caption, "Warning");
            EXPECT_EQ(box.messageDialog ? platform::kMbOk : box.flags & ~platform::kMbButtonMask, 0u) << box.text;
            EXPECT_TRUE(box.messageDialog || box.ownedByDialog);
        }
        user.PostToDialog(platform::kWmClose, 0, 0);
        Join();
        for (const std::string& failure : user.Failures()) ADD_FAILURE() << failure;
        user.Reset();
    }
}

TEST_F(DialogStart, ASecondInstanceBringsTheFirstWindowForwardRestoredAndCentred) {
    BuildDock(Series5Dock(), "IspItems=7\r\n");
    user.HoldMutex(app::kInstanceMutexName);
    const platform::WindowId other = user.AddWindow({"Firmware Update Tool v1.6.0.0", 5, 7, 401, 301, true});
    user.SetScreenSize(1366, 768);
    app::CKVISPDockingApp second;
    EXPECT_FALSE(second.InitInstance());
    const sim::ForeignWindow window = user.Window(other);
    EXPECT_TRUE(window.foreground);
    EXPECT_FALSE(window.minimised);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.x, 1366 / 2 - 401 / 2);
    EXPECT_EQ(window.y, 768 / 2 - 301 / 2);
    EXPECT_FALSE(user.DialogRunning());
    EXPECT_TRUE(user.ControlLog().empty()) << "no dialog of its own";
}

TEST_F(DialogStart, ASecondInstanceFindsNoRenamedWindowAndJustEnds) {
    BuildDock(Series5Dock(), "IspItems=7\r\n");
    user.HoldMutex(app::kInstanceMutexName);
    const platform::WindowId other = user.AddWindow({"Dock 1.6.0.0", 5, 7, 401, 301, true});
    app::CKVISPDockingApp second;
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(user.Window(other).x, 5);
    EXPECT_TRUE(user.Window(other).minimised);
    EXPECT_TRUE(user.ControlLog().empty());
}

TEST_F(DialogStart, TheLanguageSettingOfOneGivesEnglishOtherwiseTheSystemsLanguage) {
    const struct {
        std::string setting;
        uint16_t system;
        int language;
    } cases[] = {{"Language=1\r\n", 0x0407, app::kEnglish},
                 {"Language=2\r\n", 0x0407, app::kGerman},
                 {"", 0x0C04, app::kSimplifiedChinese},
                 {"", 0x0404, app::kTraditionalChinese}};
    for (const auto& c : cases) {
        os.settings.systemUiLanguage = c.system;
        BuildDock(Series5Dock(), c.setting);
        app::CKVISPDockingApp application;
        application.SelectLanguage();
        EXPECT_EQ(application.Language(), c.language) << c.setting << std::hex << c.system;
        EXPECT_EQ(application.Messages(), &app::MessagesOf(c.language));
        EXPECT_EQ(application.Months(), &app::MonthsOf(c.language));
    }
}

}  // namespace
}  // namespace dialog_test

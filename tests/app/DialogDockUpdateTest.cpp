// A dock with three chips updated by the dialog in one run: the hub maker's Power Delivery
// controller in the flash it shares with a series-3 hub, the hub, and a Realtek scaler behind the
// hub's I2C bridge.
#include "app/DialogDockFixture.h"
#include "programmers/pd/PdDockFixture.h"
#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/chips/RealtekScaler.h"
#include "support/ScalerImages.h"

namespace dialog_test {
namespace {

using testing_support::ScalerImageBuilder;

constexpr uint32_t kPdAddress = 0x10000;
const hubupdate::Chip kSeries3{"6469", "5869"};
const Bytes kOldScaler = {1, 0, 0, 7, 1};
const Bytes kNewScaler = {2, 1, 0, 9, 3};

class DialogDockUpdate : public DialogDockTest {
protected:
    // `items`: the rows' digits, "4" the controller, "1" the hub, "6" the scaler; `hubTail`
    // follows the hub's image in the hub row's file.
    void BuildThreeChipDock(const std::string& items, const std::string& keys = "", const Bytes& hubTail = {}) {
        m_scratch.Write("KVFlash.fl",
                        "[FlashInfo_V2]\nP000=" + hubdock::Fields(pd_test::SharedFlashPartRecord(64)) + "\n");
        sim::DockDescription d = pd_test::PdDock(pd_test::SharedFlashPd(kPdAddress), kSeries3);
        d.hubs[0].flashImages.push_back({kPdAddress, pd_test::Image(32, pd_test::kOldVersion)});
        d.hubs[0].strings.realtekScaler = true;
        sim::RealtekScalerDescription scaler;
        scaler.banks = {{0x00, 0x70000}, {0x08, 0xF0000}};
        scaler.versionOffset = 0x100;
        scaler.flashImages = {{0, ScalerImageBuilder(0x20000, 3).Version(0x100, kOldScaler).Build()},
                              {0x70000, {0xAA, 0xFF}}};
        d.hubs[0].bridgedChips.push_back([this, scaler](const sim::BridgedChipContext& c) {
            auto made = std::make_unique<sim::RealtekScaler>(scaler, c.settings, c.violations);
            m_scaler = made.get();
            return made;
        });
        m_hubImage = testing_support::FirmwareImage(d.hubs[0], 0x0200)->BondingByte('8').Build();
        m_hubImage.insert(m_hubImage.end(), hubTail.begin(), hubTail.end());
        m_pdImage = pd_test::NewImage();
        m_scalerImage = ScalerImageBuilder(0x18000, 5).Version(0x100, kNewScaler).Build();
        sim::DockModelSettings settings;
        settings.hubSplitsDataWritesByPage = true;
        BuildDock(d,
                  "IspItems=" + items + "\r\n" + keys + BinFile("PD1", "pd.bin", m_pdImage) +
                      BinFile("Hub1", "hub.bin", m_hubImage) + BinFile("Scaler", "scaler.bin", m_scalerImage) +
                      "FwVersionAddress=256\r\nNewDifferBank=1\r\n",
                  settings);
    }

    Bytes Flash(uint32_t address, size_t length) { return dock->Hub(0).Flash()->Contents(address, length); }

    void ExpectEveryChipUpdated() {
        EXPECT_EQ(Status(), "Firmware update complete.");
        EXPECT_EQ(Flash(kPdAddress, 32 * 1024), pd_test::NewImage()) << "the hub row left the shared image alone";
        EXPECT_EQ(m_scaler->Flash().Contents(0x80000, m_scalerImage.size()), m_scalerImage);
        dock->Replug();
        EXPECT_EQ(dock->Hub(0).Pd()->Version(0), pd_test::kNewVersion);
        EXPECT_EQ(m_scaler->RunningVersion(), kNewScaler);
        kvi::DeviceList list;
        ASSERT_EQ(Scan(list), kvi::kOk);
        EXPECT_EQ(list[0]->GetVersion(kvi::ComponentType::Hub), 0x0200);
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }

    sim::RealtekScaler* m_scaler = nullptr;
    Bytes m_hubImage;
    Bytes m_pdImage;
    Bytes m_scalerImage;
};

TEST_F(DialogDockUpdate, TheSharedFlashControllerTheHubAndTheScalerEachBootTheirNewVersion) {
    BuildThreeChipDock("416");
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    EXPECT_EQ(user.Text(app::kRowCaption0), "Power Delivery IC");
    EXPECT_EQ(user.Text(app::kRowCaption0 + 1), "USB Hub");
    EXPECT_EQ(user.Text(app::kRowCaption0 + 2), "Scalar IC");
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    ExpectEveryChipUpdated();
}

TEST_F(DialogDockUpdate, TheRowAfterTheScalersSecondPassRunsOnAFreshScan) {
    // With ShowFwVersion every scan that rebuilds the rows writes their Update cells.
    BuildThreeChipDock("461", "ShowFwVersion=1\r\n");
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    ExpectEveryChipUpdated();
    const int complete = ChangeIndex(app::kStatusLine, "Firmware update complete.");
    const std::vector<platform::ControlChange> log = user.ControlLog();
    int scans = 0;
    for (int i = 0; i < complete; ++i) {
        scans += log[static_cast<size_t>(i)].kind == platform::ControlChange::Kind::Text &&
                 log[static_cast<size_t>(i)].id == app::kUpdateCell0;
    }
    EXPECT_EQ(scans, 2) << "the first scan, and the fresh one before the hub row";
}

// A hub row that would write at 64 KB of the hub's flash, after the controller's row (or another);
// or a controller's file damaged once Start is enabled.
struct HubRowAfterControllerCase {
    const char* name;
    const char* keys;  // more keys of section "KVHub"
    Bytes hubTail;     // after the hub's image in the hub row's file
    const char* items = "41";
    Bytes controllerFileAtPress = {};  // the controller row's file from the press on, when given
};

void PrintTo(const HubRowAfterControllerCase& c, std::ostream* out) { *out << c.name; }

// The controller's next image with 64 bytes zeroed inside, its stored checksum as it was.
Bytes DamagedControllerImage() {
    Bytes image = pd_test::NewImage();
    std::fill_n(image.begin() + 0x3000, 64, uint8_t{0});
    return image;
}

class DialogRowsJudgedTogether : public DialogDockUpdate,
                                 public ::testing::WithParamInterface<HubRowAfterControllerCase> {};

// The rows are judged together before the first is written: a hub row that would write at 64 KB
// of the hub's flash, where the controller's row writes the controller's image just before, is
// refused before the controller's row, whether its file carries a host-bridge image after the
// hub's (which the hub's update writes there) or the row writes both banks without its erase
// ("HubRecovery"). So is a hub row whose write would cover the controller's image as it lies
// there, alone or after the scaler's row: its guard runs before the first row, on the dock as
// scanned, the shared flash not handed to the hub. The dialog ends with its error, no row's update
// shown, and the dock keeps every byte of its flashes, the controller running its firmware. A file
// replaced after the scan is judged again before the first row is written, as the command line
// judges every item's file before it sends anything: a damaged controller's file after the hub's
// row leaves the hub's flash as it was.
TEST_P(DialogRowsJudgedTogether, AHubRowOverTheControllersRowIsRefusedBeforeTheControllersRow) {
    BuildThreeChipDock(GetParam().items, GetParam().keys, GetParam().hubTail);
    user.ExpectBox(kUpdateError);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    if (!GetParam().controllerFileAtPress.empty()) WriteImage("pd.bin", GetParam().controllerFileAtPress);
    const Bytes before = dock->Hub(0).Flash()->Array();
    const Bytes scalerBefore = m_scaler->Flash().Array();
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    EXPECT_TRUE(dock->Hub(0).Flash()->Array() == before) << "nothing erased, nothing written";
    EXPECT_TRUE(m_scaler->Flash().Array() == scalerBefore) << "the scaler's row was not written";
    EXPECT_EQ(Flash(kPdAddress, 32 * 1024), pd_test::Image(32, pd_test::kOldVersion));
    EXPECT_FALSE(dock->Hub(0).Pd()->HubHoldsSharedFlash());
    EXPECT_FALSE(dock->Hub(0).Pd()->RunsIspCode(0));
    for (const std::string& status : user.TextHistory(app::kStatusLine))
        EXPECT_EQ(status.rfind("Updating firmware for", 0), std::string::npos) << status;
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    dock->Replug();
    EXPECT_EQ(dock->Hub(0).Pd()->Version(0), pd_test::kOldVersion);
}

INSTANTIATE_TEST_SUITE_P(
    HubRows, DialogRowsJudgedTogether,
    ::testing::Values(
        HubRowAfterControllerCase{
            "HostBridgeImageAfterTheHubs", "",
            testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0203).Build()},
        HubRowAfterControllerCase{"BothBanksWithoutTheErase", "HubRecovery=1\r\n", {}},
        HubRowAfterControllerCase{"BothBanksWithoutTheEraseAlone", "HubRecovery=1\r\n", {}, "1"},
        HubRowAfterControllerCase{"BothBanksWithoutTheEraseAfterTheScaler", "HubRecovery=1\r\n", {}, "61"},
        HubRowAfterControllerCase{"ControllerFileDamagedAfterTheScan", "", {}, "14", DamagedControllerImage()}));

// The scaler's programmer ends on a step whose progress starts afresh, so what it reports last
// fills no bar; the dialog's own report of the finished row fills the scaler row's bar.
TEST_F(DialogDockUpdate, TheScalerRowsBarIsFullOnceTheRowIsDone) {
    BuildThreeChipDock("6");
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Status(), "Firmware update complete.");
    EXPECT_EQ(m_scaler->Flash().Contents(0x80000, m_scalerImage.size()), m_scalerImage);
    const std::vector<int> bar = user.ProgressHistory(app::kRowBar0);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), 100);
}

}  // namespace
}  // namespace dialog_test

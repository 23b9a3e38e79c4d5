// The main dialog updating the virtual dock from the press of Start Update to the result.
#include <algorithm>
#include <functional>
#include <memory>

#include "app/DialogDockFixture.h"
#include "platform/DeviceTree.h"
#include "programmers/hub/HubVendorCommand.h"
#include "programmers/pd/PdDockFixture.h"
#include "sim/dock/DockFaults.h"
#include "sim/dock/HubBootModel.h"
#include "support/BrokenDownload.h"

namespace dialog_test {
namespace {

// Two hubs of `chip` (series 5 by default) on root ports 2 and 3, running `version`.
sim::DockDescription TwoHubDock(uint16_t version = 0x0102, const hubupdate::Chip& chip = hubupdate::Series5()) {
    sim::DockDescription d;
    d.hubs.push_back(agent_test::Hub(chip, 2, version, 0x31, 0x21));
    d.hubs.push_back(agent_test::Hub(chip, 3, version, 0x32, 0x22));
    return d;
}

// The hubs of a two-hub dock whose rows update both: their chip and its row digit.
struct TwoHubRows {
    const char* name;
    hubupdate::Chip chip;
    char digit;
};

void PrintTo(const TwoHubRows& rows, std::ostream* out) { *out << rows.name; }

const TwoHubRows kSeries5Rows{"Series5", hubupdate::Series5(), '7'};

// The dialog as its host shows it when the progress display's timer falls due just before each
// report of progress reaches the dialog, and again just after it was handled, before the worker
// that sent it goes on.
class TickAroundEachProgress : public platform::IDialogHandler {
public:
    explicit TickAroundEachProgress(app::CISPDockingDlg& dialog) : m_dialog(dialog) {}
    void OnInitDialog() override { m_dialog.OnInitDialog(); }
    bool OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override {
        if (message != app::kMsgProgress) return m_dialog.OnMessage(message, wParam, lParam, result);
        Tick();
        const bool handled = m_dialog.OnMessage(message, wParam, lParam, result);
        Tick();
        return handled;
    }
    void OnDestroy() override { m_dialog.OnDestroy(); }

private:
    void Tick() {
        intptr_t ignored = 0;
        m_dialog.OnMessage(platform::kWmTimer, app::kProgressTimer, 0, ignored);
    }
    app::CISPDockingDlg& m_dialog;
};

class DialogUpdate : public DialogDockTest {
protected:
    // Runs the dialog behind TickAroundEachProgress.
    void StartDialogTickingAroundEachProgress() {
        m_ended = false;
        m_dialog = std::make_unique<app::CISPDockingDlg>(app::kEnglish);
        m_ticking = std::make_unique<TickAroundEachProgress>(*m_dialog);
        m_ui = std::thread([this] {
            m_dialogCode = user.RunDialog(*m_ticking);
            m_ended = true;
        });
    }

    // The mode and write requests (ISP mode, flash writes) the dock has had for hub `hub`.
    size_t ProgrammingRequestsTo(int hub) const {
        return RequestsTo(hub, kvi::HubVendorCommand::kModeRequest) +
               RequestsTo(hub, kvi::HubVendorCommand::kWriteRequest);
    }
    // The requests with code `request` the dock has had for hub `hub`.
    size_t RequestsTo(int hub, uint8_t request) const {
        size_t count = 0;
        for (const sim::RequestLogEntry& entry : dock->Requests())
            count += entry.isUsbRequest && entry.hub == hub && entry.setup.request == request;
        return count;
    }

    // The hubs' versions after the dock was plugged in again, in the order the scan lists them.
    std::vector<int32_t> VersionsAfterReplug() {
        dock->Replug();
        kvi::DeviceList list;
        std::vector<int32_t> versions;
        if (Scan(list) != kvi::kOk) return versions;
        for (const auto& device : list) versions.push_back(device->GetVersion(kvi::ComponentType::Hub));
        return versions;
    }

    // A hub in its mask-ROM code (bcdDevice 0): without firmware in its flash, or (`always`) one
    // that runs it after every reboot; the dialog is started with `box` expected.
    void StartOnMaskRomHub(bool always, const char* box) {
        sim::DockDescription d = Series5Dock();
        d.hubs[0].flashImages.clear();
        d.hubs[0].bootsMaskRom = always;
        d.hubs[0].maskRomBcdDevice = 0;
        BuildDock(d, "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", Series5Image(0x0200)));
        user.ExpectBox(box);
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
    }

    // Hub `hub` leaves the bus, both its sides, or comes back.
    void SetOnBus(size_t hub, bool onBus) {
        for (const sim::UsbSide side : {sim::UsbSide::Usb3, sim::UsbSide::Usb2})
            ports->SetEnabled(ports->Topology().Node(ports->Topology().HubNode(hub, side)).instanceId, onBus);
    }

    // Where the data writes to hub `hub`'s flash begin in the dock's request log, and the flash
    // sectors (as the sector-erase request names them) erased before that.
    std::vector<uint16_t> SectorsErasedBeforeTheFirstWrite(int hub) const {
        std::vector<uint16_t> sectors;
        for (const sim::RequestLogEntry& entry : dock->Requests()) {
            if (!entry.isUsbRequest || entry.hub != hub || entry.setup.request != kvi::HubVendorCommand::kWriteRequest)
                continue;
            if (entry.setup.length > 0) break;
            if (entry.setup.value == kSectorErase) sectors.push_back(entry.setup.index);
        }
        return sectors;
    }
    static constexpr uint16_t kSectorErase = 0x2001;

    // The codes the sector-erase request gives the 4 KB sectors of [address, address + length):
    // 0x100, the sector within its 64 KB block in bits 4 to 7, the block in bits 0 to 3.
    static std::vector<uint16_t> SectorCodes(uint32_t address, uint32_t length) {
        std::vector<uint16_t> codes;
        for (uint32_t at = address; at < address + length; at += 0x1000)
            codes.push_back(static_cast<uint16_t>(0x100 | ((at >> 12) & 0xF) << 4 | ((at >> 16) & 0xF)));
        return codes;
    }

    // Two hub rows on two hubs; hub `failing` refuses every write request once Start is enabled.
    void StartWithFailingHub(int failing, const std::string& settings = "", const TwoHubRows& rows = kSeries5Rows) {
        const sim::DockDescription d = TwoHubDock(0x0102, rows.chip);
        const Bytes image = testing_support::FirmwareImage(d.hubs[0], 0x0200)->BondingByte('8').Build();
        // The older road's match has the engine identify the hub by its flash part, from its own table.
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nP000=" + hubdock::Fields(hubupdate::PartRecord()) + "\n");
        BuildDock(d, "IspItems=" + std::string(2, rows.digit) + "\r\n" + settings + BinFile("Hub1", "hub1.bin", image) +
                         BinFile("Hub2", "hub2.bin", image));
        StartDialog();
        ASSERT_TRUE(WaitStartEnabled());
        sim::FaultRule refuse;
        refuse.hub = failing;
        refuse.request = kvi::HubVendorCommand::kWriteRequest;
        refuse.kind = sim::FaultKind::Stall;
        dock->InjectFault(refuse);
    }

    std::unique_ptr<TickAroundEachProgress> m_ticking;
};

TEST_F(DialogUpdate, ASeries5HubIsUpdatedFromStartToTheSuccessBoxAndBootsTheNewVersion) {
    const Bytes image = Series5Image(0x0200);
    BuildDock(Series5Dock(), "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", image));
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    EXPECT_EQ(user.Title(), "Firmware Update Tool v1.6.0.0");
    EXPECT_EQ(user.Text(app::kRowCaption0), "USB Hub");
    EXPECT_EQ(Status(), "Ready for Update");
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdCancel) << "closed by the success path";
    EXPECT_EQ(Status(), "Firmware update complete.");
    EXPECT_GE(ChangeIndex(app::kStatusLine, "Updating firmware for USB Hub..."), 0);
    EXPECT_EQ(user.ProgressHistory(app::kRowBar0).back(), 100);
    const ShownMessageBoxes boxes = user.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Firmware Update Tool");
    EXPECT_EQ(boxes[0].flags, platform::kMbIconInformation | platform::kMbSystemModal);
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0200});
}

// Between two rows the display's timer may fall due just before or just after a report of progress
// is handled: the finished row keeps its full bar, and the next row, whose chip has not begun, never shows the
// full bar of the row before it.
TEST_F(DialogUpdate, BetweenTwoRowsNoTickShowsAFullBarOnTheRowWhoseChipHasNotBegun) {
    const Bytes image = Series5Image(0x0200);
    BuildDock(TwoHubDock(), "IspItems=77\r\n" + BinFile("Hub1", "hub1.bin", image) + BinFile("Hub2", "hub2.bin", image));
    user.ExpectBox(kSuccessBox);
    StartDialogTickingAroundEachProgress();
    ASSERT_TRUE(WaitStartEnabled());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(Status(), "Firmware update complete.");
    EXPECT_EQ(user.ProgressHistory(app::kRowBar0).back(), 100);
    // The second row's bar stays at 0 until its row begins, then shows its hub's own progress, which
    // starts low.
    const std::vector<int> second = user.ProgressHistory(app::kRowBar0 + 1);
    const auto first = std::find_if(second.begin(), second.end(), [](int position) { return position > 0; });
    ASSERT_NE(first, second.end());
    EXPECT_LT(*first, 100) << ::testing::PrintToString(second);
    EXPECT_EQ(VersionsAfterReplug(), (std::vector<int32_t>{0x0200, 0x0200}));
}

TEST_F(DialogUpdate, ALaterRowFailingStopsWithMessage28AndTheFirstHubKeepsItsNewImage) {
    user.ExpectBox(kUpdateError);
    StartWithFailingHub(1);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    const ShownMessageBoxes boxes = user.Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_TRUE(boxes[0].ownedByDialog);
    EXPECT_EQ(boxes[0].flags, platform::kMbIconError);
    EXPECT_FALSE(StartEnabled());
    // The failure leaves the dialog open; Escape closes it now that no update runs.
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    dock->ClearFaults();
    EXPECT_EQ(VersionsAfterReplug(), (std::vector<int32_t>{0x0200, 0x0102}));
}

TEST_F(DialogUpdate, ClosingIsRefusedDuringTheUpdateAndADeviceChangeIsScannedAfterIt) {
    user.ExpectBox(kUpdateError);
    StartWithFailingHub(1, "EUserAutoUninstall=0\r\nShowFwVersion=1\r\n");
    int scansBefore = -1;
    DuringUpdate([this, &scansBefore] {
        for (const uintptr_t id : {uintptr_t{platform::kIdOk}, uintptr_t{platform::kIdCancel}})
            user.SendToDialog(platform::kWmCommand, id, 0);
        user.SendToDialog(platform::kWmClose, 0, 0);
        scansBefore = static_cast<int>(user.TextHistory(app::kUpdateCell0).size());
        notifications.Announce(platform::kUsbHubInterface, platform::DeviceEvent::Arrival, "\\\\?\\usb#new");
    });
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    // The arrival's scan (which writes the Update cell) follows the result.
    ASSERT_TRUE(WaitUntil([this, &scansBefore] {
        return static_cast<int>(user.TextHistory(app::kUpdateCell0).size()) > scansBefore;
    }));
    EXPECT_GT(ChangeIndex(app::kUpdateCell0, "200", true), ChangeIndex(app::kStatusLine, kUpdateError));
    EXPECT_FALSE(m_ended) << "Escape, Enter and WM_CLOSE were refused during the update";
    EXPECT_FALSE(StartEnabled()) << "a scan after a press never enables Start again";
    user.SendToDialog(platform::kWmClose, 0, 0);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdCancel);
}

TEST_F(DialogUpdate, EnterEndsTheDialogAfterAFailedUpdate) {
    user.ExpectBox(kUpdateError);
    StartWithFailingHub(1);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    Press(platform::kIdOk);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, platform::kIdOk);
}

TEST_F(DialogUpdate, DestructionDuringTheUpdateStopsItBeforeTheNextCallOfTheAgent) {
    const Bytes image = Series5Image(0x0200);
    BuildDock(TwoHubDock(),
              "IspItems=77\r\n" + BinFile("Hub1", "hub1.bin", image) + BinFile("Hub2", "hub2.bin", image));
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    DuringUpdate([this] {
        user.EndDialog(0);
        WaitUntil([this] { return m_dialog->Ending(); });
    });
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(m_dialogCode, 0);
    EXPECT_GT(ProgrammingRequestsTo(0), 0u);
    EXPECT_EQ(ProgrammingRequestsTo(1), 0u) << "the second row never ran";
    EXPECT_TRUE(user.Shown().empty());
}

TEST_F(DialogUpdate, AHubInMaskRomIsProgrammedAndComesBackWithTheImagesVersion) {
    StartOnMaskRomHub(false, kSuccessBox);
    ASSERT_TRUE(RunsMaskRom(0));
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    EXPECT_FALSE(RunsMaskRom(0));
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0200});
}

TEST_F(DialogUpdate, AHubThatComesBackInMaskRomFailsWithMessage28) {
    StartOnMaskRomHub(true, kUpdateError);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    EXPECT_TRUE(RunsMaskRom(0));
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
}

class DialogFailedFirstRow : public DialogUpdate, public ::testing::WithParamInterface<TwoHubRows> {};

// Two hub rows whose first fails: the loop stops at it, the second hub is never written, and both
// hubs keep the firmware they ran. The second row's check, made before the first row was written,
// asked the second hub nothing (series 5) or left it in the ISP mode of the older road's match, for
// the erase that no longer follows (series 3): it is not left there.
TEST_P(DialogFailedFirstRow, StopsTheLoopBeforeTheSecondHubAndLeavesItOutOfIspMode) {
    const bool olderRoad = GetParam().digit != kSeries5Rows.digit;
    user.ExpectBox(kUpdateError);
    StartWithFailingHub(0, "", GetParam());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    EXPECT_FALSE(dock->Hub(1).InIspMode());
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    EXPECT_GT(ProgrammingRequestsTo(0), 0u);
    EXPECT_EQ(RequestsTo(1, kvi::HubVendorCommand::kWriteRequest), 0u) << "the second row never ran";
    if (!olderRoad) EXPECT_EQ(ProgrammingRequestsTo(1), 0u) << "nothing asked of the second hub";
    dock->ClearFaults();
    EXPECT_EQ(VersionsAfterReplug(), (std::vector<int32_t>{0x0102, 0x0102}));
}

INSTANTIATE_TEST_SUITE_P(Hubs, DialogFailedFirstRow,
                         ::testing::Values(kSeries5Rows, TwoHubRows{"Series3", hubupdate::Chip{"6469", "5869"}, '1'}),
                         [](const ::testing::TestParamInfo<TwoHubRows>& info) { return std::string(info.param.name); });

// Two hub rows, the first hub in its mask-ROM code: once it is programmed, reset and back, the dock
// is scanned afresh before the next row. The second hub has left the bus by then, so its row
// finds no device: it is skipped and the run fails with message 28.
TEST_F(DialogUpdate, ARowLeftWithoutItsDeviceByTheFreshScanIsSkippedAndFailsTheRun) {
    sim::DockDescription d = TwoHubDock();
    d.hubs[0].flashImages.clear();
    d.hubs[0].maskRomBcdDevice = 0;
    const Bytes image = Series5Image(0x0200);
    BuildDock(d, "IspItems=77\r\n" + BinFile("Hub1", "hub1.bin", image) + BinFile("Hub2", "hub2.bin", image));
    user.ExpectBox(kUpdateError);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    std::function<void()> whenTheFirstHubIsBack = [this, &whenTheFirstHubIsBack] {
        DuringUpdate([this, &whenTheFirstHubIsBack] {
            if (RunsMaskRom(0)) return whenTheFirstHubIsBack();
            SetOnBus(1, false);
        });
    };
    whenTheFirstHubIsBack();
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(ProgrammingRequestsTo(1), 0u);
    EXPECT_FALSE(RunsMaskRom(0));
    SetOnBus(1, true);
    EXPECT_EQ(VersionsAfterReplug(), (std::vector<int32_t>{0x0200, 0x0102}));
}

// A hub row's bank is erased before it is programmed: every sector of the firmware bank goes
// before the first data write, so nothing of the old, larger firmware is left past the new image.
TEST_F(DialogUpdate, AHubRowsBankIsErasedBeforeItIsProgrammed) {
    const Bytes image = HubImageBuilder(5).SizeKb(32).Version(0x0200).BondingByte('8').Build();
    const sim::DockDescription d = Series5Dock();
    const sim::BootRegion bank = sim::HubBootModel::LayoutOf(d.hubs[0].strings)->regions.front();
    ASSERT_LT(image.size() + 0x1000, bank.size) << "the old firmware reaches sectors past the new image";
    BuildDock(d, "IspItems=7\r\n" + BinFile("Hub1", "hub.bin", image));
    user.ExpectBox(kSuccessBox);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    Press(app::kStartButton);
    ASSERT_TRUE(WaitEnded());
    // The erase of the whole bank, then the update's own erase of the sectors it writes.
    std::vector<uint16_t> sectors = SectorCodes(bank.bankA, bank.size);
    for (const uint16_t code : SectorCodes(bank.bankA, static_cast<uint32_t>(image.size()))) sectors.push_back(code);
    EXPECT_EQ(SectorsErasedBeforeTheFirstWrite(0), sectors);
    const size_t tail = bank.size - image.size();
    EXPECT_EQ(dock->Hub(0).Flash()->Contents(bank.bankA + static_cast<uint32_t>(image.size()), tail), Bytes(tail, 0xFF));
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>{0x0200});
}

// ---- an image the update would refuse ----

struct RefusedImageCase {
    const char* name;
    hubupdate::Chip chip;
    const char* row;  // the hub row's digit
    std::function<Bytes(HubImageBuilder good)> file;  // from a good image of the hub's family
    // The scan reads the file against the hub too, and refuses one for another chip or bonding, a
    // cut one or a damaged one, by itself: such a file takes the place of the good one the scan
    // read once Start is enabled.
    bool replacedAfterScan = false;
    // The hub's vendor string names the hub maker's Power Delivery controller, which keeps its image
    // in the hub's flash at 64 KB.
    bool sharedFlashPd = false;
    // The refused row is the second: the first, of a hub of the same chip before it, writes the
    // hub's image alone, which passes its check.
    bool afterAGoodRow = false;
    // More keys of section "KVHub".
    const char* keys = "";
};

void PrintTo(const RefusedImageCase& c, std::ostream* out) { *out << c.name; }

class DialogRefusedImage : public DialogUpdate, public ::testing::WithParamInterface<RefusedImageCase> {};

Bytes CutTo(const HubImageBuilder& good, size_t size) {
    Bytes bytes = good.Build();
    bytes.resize(size);
    return bytes;
}

// `good` with 64 bytes zeroed in its middle, its stored checksum as it was: damaged on its way.
Bytes ZeroedInside(const HubImageBuilder& good) {
    Bytes bytes = good.Build();
    std::fill_n(bytes.begin() + static_cast<long>(bytes.size() / 2), 64, uint8_t{0});
    return bytes;
}

// `good` followed by a whole 32 KB host-bridge image, that one damaged (64 bytes zeroed inside).
Bytes WithHostImage(const HubImageBuilder& good, bool damaged) {
    Bytes file = good.Build();
    Bytes host = testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0203).Build();
    if (damaged) std::fill_n(host.begin() + 0x3000, 64, uint8_t{0});
    file.insert(file.end(), host.begin(), host.end());
    return file;
}

constexpr uint32_t kSharedFlashPdAddress = 0x10000;

// An image as large as `good`, built for the chip of image family `family`.
Bytes ForOtherChip(const HubImageBuilder& good, int family) {
    const auto sizeKb = static_cast<uint8_t>(good.Size() / 1024);
    return HubImageBuilder(family).SizeKb(sizeKb).Version(0x0200).BondingByte('8').Build();
}

// The hub row erases its bank ahead of the update; an image that the update refuses must be
// refused before that erase, or the hub is left in its mask-ROM code. The row ends with the
// error display, and every hub still runs what it ran, its flash untouched, none left in ISP mode.
// The file is read again at the press: it may have been replaced since the scan.
TEST_P(DialogRefusedImage, TheHubKeepsItsFirmwareAndNothingIsErased) {
    const RefusedImageCase& c = GetParam();
    sim::DockDescription d;
    if (c.afterAGoodRow) d.hubs.push_back(agent_test::Hub(c.chip, 2, 0x0102, 0x31, 0x21));
    const size_t refused = d.hubs.size();
    d.hubs.push_back(c.afterAGoodRow ? agent_test::Hub(c.chip, 3, 0x0102, 0x32, 0x22)
                                     : agent_test::Hub(c.chip, 2, 0x0102, 0x31, 0x21));
    sim::DockModelSettings model;
    if (c.sharedFlashPd) {
        d.hubs[refused].strings.kvPd = true;
        d.hubs[refused].pd = pd_test::SharedFlashPd(kSharedFlashPdAddress);
        d.hubs[refused].flashImages.push_back({kSharedFlashPdAddress, pd_test::OldImage()});
        model.hubSplitsDataWritesByPage = true;
    }
    const HubImageBuilder good = testing_support::FirmwareImage(d.hubs[refused], 0x0200)->BondingByte('8');
    // The older road's match has the engine identify the hub by its flash part, from its own table.
    m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nP000=" + hubdock::Fields(hubupdate::PartRecord()) + "\n");
    // Without "BondingOptionAllPackages" a bonding that differs is refused at once, no question asked.
    // The good row writes the hub's image alone: a row with the host bridge ("2") needs a
    // host-bridge image after it, so the hub's own digit takes its place.
    const std::string first = std::string(c.row) == "2" ? "1" : c.row;
    const std::string rows = c.afterAGoodRow ? first + c.row : c.row;
    std::string files = c.afterAGoodRow ? BinFile("Hub1", "good.bin", good.Build()) : "";
    files += BinFile(c.afterAGoodRow ? "Hub2" : "Hub1", "hub.bin", c.replacedAfterScan ? good.Build() : c.file(good));
    BuildDock(d, "IspItems=" + rows + "\r\nBondingOptionAllPackages=0\r\n" + c.keys + files, model);
    user.ExpectBox(kUpdateError);
    StartDialog();
    ASSERT_TRUE(WaitStartEnabled());
    if (c.replacedAfterScan) WriteImage("hub.bin", c.file(good));
    std::vector<Bytes> before;
    for (size_t h = 0; h < d.hubs.size(); ++h) before.push_back(dock->Hub(h).Flash()->Array());
    dock->ClearRequests();
    // The progress display's timer falls due while the rows are judged.
    DuringUpdate([this] { user.SendToDialog(platform::kWmTimer, app::kProgressTimer, 0); }, 1);
    Press(app::kStartButton);
    ASSERT_TRUE(WaitUntil([this] { return Status() == kUpdateError; }));
    for (const std::string& status : user.TextHistory(app::kStatusLine))
        EXPECT_EQ(status.rfind("Updating firmware for", 0), std::string::npos) << status;
    // The older road's match may have the engine read the flash part's ID, in ISP mode; the newer
    // road asks nothing of the hub.
    if (std::string(c.row) != "1") {
        EXPECT_EQ(RequestsTo(static_cast<int>(refused), kvi::HubVendorCommand::kModeRequest), 0u) << "no ISP mode";
    }
    for (size_t h = 0; h < d.hubs.size(); ++h) {
        EXPECT_EQ(RequestsTo(static_cast<int>(h), kvi::HubVendorCommand::kWriteRequest), 0u)
            << "no erase, no write to hub " << h;
        EXPECT_TRUE(dock->Hub(h).Flash()->Array() == before[h]) << "hub " << h;
        EXPECT_FALSE(dock->Hub(h).InIspMode()) << "hub " << h;
    }
    Press(platform::kIdCancel);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(VersionsAfterReplug(), std::vector<int32_t>(d.hubs.size(), 0x0102));
}

INSTANTIATE_TEST_SUITE_P(
    Images, DialogRefusedImage,
    ::testing::Values(
        RefusedImageCase{"Series5CutOneByteShort", hubupdate::Series5(), "7",
                         [](const HubImageBuilder& good) { return CutTo(good, good.Size() - 1); }, true},
        RefusedImageCase{"Series5CutTo1000Bytes", hubupdate::Series5(), "7",
                         [](const HubImageBuilder& good) { return CutTo(good, 1000); }, true},
        RefusedImageCase{"Series5GivenASeries3Image", hubupdate::Series5(), "7",
                         [](const HubImageBuilder& good) { return ForOtherChip(good, 3); }, true},
        RefusedImageCase{"Series5GivenAnotherBonding", hubupdate::Series5(), "7",
                         [](HubImageBuilder good) { return good.BondingByte('<').Build(); }, true},
        RefusedImageCase{"Series3CutOneByteShort", hubupdate::Chip{"6469", "5869"}, "1",
                         [](const HubImageBuilder& good) { return CutTo(good, good.Size() - 1); }, true},
        RefusedImageCase{"Series3CutTo32K", hubupdate::Chip{"6469", "5869"}, "1",
                         [](const HubImageBuilder& good) { return CutTo(good, 0x8000); }, true},
        RefusedImageCase{"Series3GivenASeries5Image", hubupdate::Chip{"6469", "5869"}, "1",
                         [](const HubImageBuilder& good) { return ForOtherChip(good, 5); }, true},
        RefusedImageCase{"Series3GivenAnotherBonding", hubupdate::Chip{"6469", "5869"}, "1",
                         [](HubImageBuilder good) { return good.BondingByte('<').Build(); }, true},
        // The right length, 64 bytes zeroed inside.
        RefusedImageCase{"Series5Damaged", hubupdate::Series5(), "7",
                         [](const HubImageBuilder& good) { return ZeroedInside(good); }, true},
        RefusedImageCase{"Series3Damaged", hubupdate::Chip{"6469", "5869"}, "1",
                         [](const HubImageBuilder& good) { return ZeroedInside(good); }, true},
        // The scan reads the image alone; the row's check reads what follows it too.
        RefusedImageCase{"Series3FollowedByAnErrorPage", hubupdate::Chip{"6469", "5869"}, "1",
                         [](const HubImageBuilder& good) { return testing_support::WithErrorPage(good.Build()); }},
        // The row of a hub with its host bridge: the host-bridge image after the hub image is judged
        // by the row's check too.
        RefusedImageCase{"Series3WithADamagedHostBridgeImage", hubupdate::Chip{"6469", "5869"}, "2",
                         [](const HubImageBuilder& good) { return WithHostImage(good, true); }},
        RefusedImageCase{"Series3WithACutHostBridgeImage", hubupdate::Chip{"6469", "5869"}, "2",
                         [](const HubImageBuilder& good) {
                             Bytes file = WithHostImage(good, false);
                             file.resize(file.size() - 1);
                             return file;
                         }},
        // A whole host-bridge image behind the hub image: bank A's row (no "HubRecovery") writes it at
        // 64 KB, where the Power Delivery controller that shares the hub's flash keeps its image.
        RefusedImageCase{"Series3WithAHostBridgeImageOverASharedFlashController", hubupdate::Chip{"6469", "5869"},
                         "1", [](const HubImageBuilder& good) { return WithHostImage(good, false); }, false, true},
        RefusedImageCase{"Series3AndHostBridgeRowOverASharedFlashController", hubupdate::Chip{"6469", "5869"}, "2",
                         [](const HubImageBuilder& good) { return WithHostImage(good, false); }, false, true},
        // Versions shown: the Current cell's read of the host-bridge version (in ISP mode) comes
        // before the row is refused.
        RefusedImageCase{"Series3WithADamagedHostBridgeImageShowingVersions", hubupdate::Chip{"6469", "5869"}, "2",
                         [](const HubImageBuilder& good) { return WithHostImage(good, true); }, false, false, false,
                         "ShowFwVersion=1\r\n"},
        // After a row whose check passed, leaving its hub in ISP mode for the erase that would follow:
        // the refusal at the second row's check (its match), or before it, at its guard.
        RefusedImageCase{"Series3GivenAnotherBondingAfterAGoodRow", hubupdate::Chip{"6469", "5869"}, "1",
                         [](HubImageBuilder good) { return good.BondingByte('<').Build(); }, true, false, true},
        RefusedImageCase{"Series3GivenASeries5ImageAfterAGoodRow", hubupdate::Chip{"6469", "5869"}, "1",
                         [](const HubImageBuilder& good) { return ForOtherChip(good, 5); }, true, false, true},
        RefusedImageCase{"Series3AndHostBridgeRowOverASharedFlashControllerAfterAGoodRow",
                         hubupdate::Chip{"6469", "5869"}, "2",
                         [](const HubImageBuilder& good) { return WithHostImage(good, false); }, false, true, true}),
    [](const ::testing::TestParamInfo<RefusedImageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dialog_test

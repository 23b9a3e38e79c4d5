// The MStar scaler programmer on the virtual dock: the image written from its recovery sector with
// its tail patch and verified, the scaler back out of its modes, and a clear code for each fault.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "programmers/mstar/MStarScalerCtrl.h"
#include "programmers/ScalerDock.h"
#include "sim/dock/chips/MStarScaler.h"
#include "support/ScalerImages.h"

namespace {

using scalerdock::Bytes;
using testing_support::ScalerImageBuilder;

// The address the TSUM_G update with RecoveryMode=4 is expected to write from. The old image is
// placed here so the test can see where the erase starts and where it stops.
constexpr uint32_t kRecovery4Start = 0x80000;

// Builds the dock around one simulated MStar scaler and drives a CMStarScalerCtrl against it.
// Place must run before Update, because ctrl stays null until then.
class MStarScalerUpdate : public scalerdock::ScalerDockTest {
protected:
    // The dock with the scaler, and the programmer (on the dock's engine).
    sim::MStarScaler& Place(const sim::MStarScalerDescription& d) {
        // The scaler is built into the dock from the description. The returned reference lets a
        // test inspect its flash, registers and modes after the update.
        sim::MStarScaler& scaler = BuildWith<sim::MStarScaler>(d);
        // Each Place makes a new programmer and replaces any earlier one, so no state carries from
        // one dock to the next.
        ctrl = std::make_unique<CMStarScalerCtrl>();
        // Hooks the fixture's recorders to the programmer, which is how the tests later read
        // reports, debug lines and console text.
        Listen(*ctrl);
        return scaler;
    }
    // Item turns the bytes into the item the programmer reads its firmware from.
    kvi::Result Update(const Bytes& image) { return ctrl->Isp(device.get(), &Item(image)); }
    // The data of the serial-debug writes of one byte, in order.
    Bytes SerialDebugBytes() const {
        Bytes bytes;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            // Only vendor OUT setups (0x40) of request 0x7E with value 1, index 0 and length 1
            // count as serial-debug bytes. The same request with value 0 carries the end command,
            // which the Flash ID test checks separately.
            if (hubdock::SameSetup(e.setup, 0x40, 0x7E, 0x0001, 0, 1)) bytes.push_back(e.dataOut[0]);
        }
        return bytes;
    }

    std::unique_ptr<CMStarScalerCtrl> ctrl;
};

TEST_F(MStarScalerUpdate, TsumGRecoveryMode4WritesFrom0x80000WithItsTailAndLeavesTheModes) {
    sim::MStarScalerDescription d;
    // The old content spans 0x3000 bytes, three 4 KB sectors. A correct update must erase the
    // first two and leave the third as it was.
    const Bytes old = ScalerImageBuilder(0x3000, 7).Build();
    d.flashImages = {{kRecovery4Start, old}};
    // Block protection is set in the flash status, so the write only lands if the programmer
    // clears it first.
    d.flashStatus = 0x1C;  // block protection on
    sim::MStarScaler& scaler = Place(d);
    ScalerSettings("MStar_Scaler=TSUM_G\r\nRecoveryMode=4\r\n");
    // 5000 bytes is more than one 4 KB sector (4096) and less than two, so exactly two sectors
    // must be erased.
    const Bytes image = ScalerImageBuilder(5000, 2).Build();

    ASSERT_EQ(Update(image), kvi::kOk) << Violations();

    Bytes expected = image;
    // The tail patch: the last two bytes of the image are written as 0xAA then 0x55, whatever the
    // file held there.
    expected[4998] = 0xAA;
    expected[4999] = 0x55;
    EXPECT_EQ(scaler.Flash().Contents(kRecovery4Start, 5000), expected);
    // Bytes 5000 to 0x1FFF (8192 - 5000 = 3192 bytes) lie in the erased second sector and hold
    // 0xFF after the write.
    EXPECT_EQ(scaler.Flash().Contents(kRecovery4Start + 5000, 0x2000 - 5000), Bytes(0x2000 - 5000, 0xFF))
        << "the second sector was erased and the last piece padded";
    EXPECT_EQ(scaler.Flash().Contents(kRecovery4Start + 0x2000, 0x1000), Bytes(old.begin() + 0x2000, old.end()))
        << "two sectors erased, no more";
    EXPECT_FALSE(scaler.InIspMode());
    EXPECT_FALSE(scaler.InSerialDebugMode());
    // Each checked register must have its bit 0x02 cleared once the programmer has left its modes.
    EXPECT_EQ(scaler.Register(0x06A8) & 0x02, 0) << "the watchdog bits written back cleared";
    EXPECT_EQ(scaler.Register(0x07A8) & 0x02, 0);
    EXPECT_FALSE(scaler.PinAsserted());
    // The first nine serial-debug bytes select bus channel 0 and then take bus control.
    const Bytes channel0 = {0x80, 0x82, 0x84, 0x51, 0x7F, 0x37, 0x61, 0x35, 0x71};
    const Bytes sent = SerialDebugBytes();
    ASSERT_GE(sent.size(), channel0.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + channel0.size()), channel0) << "bus channel 0, then bus control";
    // The last DDC/CI message ends with the XOR of all the bytes before it, computed here instead
    // of written as a constant.
    EXPECT_EQ(scaler.LastDdcciMessage(), (Bytes{0x6E, 0x51, 0x83, 0xCD, 0x01, 0x07, 0x6E ^ 0x51 ^ 0x83 ^ 0xCD ^ 0x01 ^ 0x07}));
    EXPECT_TRUE(debug.Has("[Scaler] Enter ISP Mode Done.\n"));
    EXPECT_NE(console.out.find("\r[Scaler] Write Data----5000/5000(100%).\n"), std::string::npos) << console.out;
    EXPECT_NE(console.out.find("\r[Scaler] Verify Data----5000/5000(100%)."), std::string::npos) << console.out;
    EXPECT_TRUE(console.error.empty());
    EXPECT_EQ(reports.componentDone, 1);
    EXPECT_EQ(dock->Violations().Size(), 0u) << Violations();
}

// A Flash ID of all 0xFF is refused as invalid. The programmer still ends the command before it
// returns the failure.
TEST_F(MStarScalerUpdate, AnAllFFFlashIdEndsTheCommandAndFails) {
    sim::MStarScalerDescription d;
    // The reply to the JEDEC ID command 0x9F is three 0xFF bytes.
    d.flash.idReplies = {{0x9F, 0, {0xFF, 0xFF, 0xFF}}};
    Place(d);
    ScalerSettings("MStar_Scaler=TSUM_G\r\n");

    EXPECT_EQ(Update(ScalerImageBuilder(100).Build()), kvi::kMStarUpdateFailed);
    const std::vector<sim::RequestLogEntry> requests = dock->UsbRequests();
    ASSERT_FALSE(requests.empty());
    // The final request is the value-0 form of request 0x7E, not a serial-debug byte.
    EXPECT_TRUE(hubdock::SameSetup(requests.back().setup, 0x40, 0x7E, 0x0000, 0, 1));
    EXPECT_EQ(requests.back().dataOut, Bytes{0x12}) << "the end command after the ID";
    EXPECT_TRUE(debug.Has("[Scaler] Invalid Flash ID!"));
}

// One fault scenario: the settings text, the image size, an optional dock change, the code
// expected, and whether any USB request reaches the scaler.
struct FaultCase {
    const char* name;
    std::optional<std::string> settings;  // none: no settings file
    size_t imageSize;
    // Runs before the scaler is placed, so it can change the chip description and the dock model
    // settings. A null hook leaves both at their defaults.
    std::function<void(sim::MStarScalerDescription&, sim::DockModelSettings&)> dock;
    kvi::Result expected;
    bool reachesScaler;
};

class MStarScalerFaults : public MStarScalerUpdate, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(MStarScalerFaults, GiveTheirCodeAndKeepTheFlash) {
    const FaultCase& c = GetParam();
    sim::MStarScalerDescription d;
    // 0x2000 bytes of old content at address 0. Every case except a data mismatch must leave it
    // untouched.
    const Bytes old = ScalerImageBuilder(0x2000, 7).Build();
    d.flashImages = {{0, old}};
    // The hook gets the fixture's modelSettings, so a case can change how the hub behaves as well
    // as the chip.
    if (c.dock) c.dock(d, modelSettings);
    sim::MStarScaler& scaler = Place(d);
    // With no settings string, no settings file is written, which the NoSettingsFile case relies
    // on.
    if (c.settings) ScalerSettings(*c.settings);

    EXPECT_EQ(Update(ScalerImageBuilder(c.imageSize, 3).Build()), c.expected);
    // Cases refused while checking the settings or the image must send no request at all.
    EXPECT_EQ(!dock->UsbRequests().empty(), c.reachesScaler);
    // A mismatch found at verify means writing already happened, so the old flash is not expected
    // for those cases.
    if (c.expected != kvi::kDataMismatch) {
        EXPECT_EQ(scaler.Flash().Contents(0, old.size()), old);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MStarScalerFaults,
    ::testing::Values(
        // The GPIO lies where another chip has it: the pin stays asserted and nothing is written.
        FaultCase{"ProtectionNotReleased", "MStar_Scaler=TSUM_G\r\n", 5000,
                  [](sim::MStarScalerDescription& d, sim::DockModelSettings&) {
                      // The write-protect GPIO registers are moved, so the programmer drives a pin
                      // the chip ignores. Protection stays on, writes are lost, and verify fails.
                      d.wpOutputRegister = 0x0226;
                      d.wpEnableRegister = 0x0228;
                  },
                  kvi::kDataMismatch, true},
        FaultCase{"HubSendsNoWriteEnable", "MStar_Scaler=TSUM_G\r\n", 5000,
                  [](sim::MStarScalerDescription&, sim::DockModelSettings& s) {
                      // The hub skips the write enable before each page program, so the flash
                      // ignores the programs and verify fails.
                      s.mstarHubWriteEnablesBeforePagePrograms = false;
                  },
                  kvi::kDataMismatch, true},
        FaultCase{"ChipNameInLowerCase", "MStar_Scaler=tsum_g\r\n", 100, nullptr, kvi::kFileOpenFailed, false},
        FaultCase{"NoSettingsFile", std::nullopt, 100, nullptr, kvi::kFileOpenFailed, false},
        FaultCase{"EmptyImage", "MStar_Scaler=TSUM_G\r\n", 0, nullptr, kvi::kImageInvalid, false},
        FaultCase{"ShorterThanItsTailPatch", "MStar_Scaler=TSUM_G\r\nRecoveryMode=2\r\n", 1, nullptr,
                  kvi::kImageInvalid, false},
        FaultCase{"BeyondTheFlashAddresses", "MStar_Scaler=TSUM_G\r\nRecoveryMode=1\r\n", 0xE00001, nullptr,
                  kvi::kImageInvalid, false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(MStarScalerUpdate, AHubNotFoundAgainAfterTheReopenFailsBeforeTheScaler) {
    Place(sim::MStarScalerDescription{});
    ScalerSettings("MStar_Scaler=TSUM_G\r\n");
    // With a null device the programmer reports a failed update without reaching the scaler.
    EXPECT_EQ(ctrl->Isp(nullptr, &Item(ScalerImageBuilder(100).Build())), kvi::kMStarUpdateFailed);
    // No setup may use a request from 0x7A to 0x7F, the range of the scaler requests in these
    // tests.
    for (const sim::UsbSetup& s : Setups()) EXPECT_TRUE(s.request < 0x7A || s.request > 0x7F) << hubdock::Describe(s);
}

TEST_F(MStarScalerUpdate, VersionsSucceedWithoutAnyRequest) {
    Place(sim::MStarScalerDescription{});
    kvi::IspItem i;
    // Neither version query touches the dock, so both succeed with an empty request log.
    EXPECT_EQ(ctrl->GetBinFwVersion(device.get(), &i), kvi::kOk);
    EXPECT_EQ(ctrl->ReadVersion(device.get(), &i), kvi::kOk);
    EXPECT_TRUE(dock->UsbRequests().empty());
}

TEST(MStarScalerSettings, ChipNamesAndRecoverySectors) {
    // Each supported chip name maps to its chip type number. An unknown name gives 0.
    EXPECT_EQ(CMStarScalerCtrl::ChipTypeOf("MST9U"), 51);
    EXPECT_EQ(CMStarScalerCtrl::ChipTypeOf("TSUM_G"), 7);
    EXPECT_EQ(CMStarScalerCtrl::ChipTypeOf("TSUM_CD"), 10);
    // A trailing space makes the name unknown; no trimming is done.
    EXPECT_EQ(CMStarScalerCtrl::ChipTypeOf("TSUM_G "), 0);
    // Recovery modes map to start sectors. With the 4 KB sectors seen above, sector 128 is 128 ×
    // 0x1000 = 0x80000.
    EXPECT_EQ(CMStarScalerCtrl::StartSectorOf(5), 512u);
    EXPECT_EQ(CMStarScalerCtrl::StartSectorOf(3), 256u);
    EXPECT_EQ(CMStarScalerCtrl::StartSectorOf(6), 128u);
    EXPECT_EQ(CMStarScalerCtrl::StartSectorOf(7), 0u);
}

}  // namespace

// The engine services of CIspEx: the IC-bonding check with its question to the user, the Power
// Delivery queries, the general vendor request, the host-bridge version, finding a device's hub,
// the hub status requests and the chip-kind tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "HubScript.h"
#include "core/HubIniSetting.h"
#include "platform/UserInterface.h"
#include "sim/host/ScriptedUserInterface.h"
#include "usb/KvDevice.h"

namespace engine_test {
namespace {

// The fixture resets the HubIniSetting instance on both ends and routes the host's user interface
// to `ui` for the fixture's lifetime. The destructor releases the engine before resetting the
// settings.
class IspExServicesTest : public EngineTest {
protected:
    IspExServicesTest() {
        kvi::HubIniSetting::ResetInstance();
        platform::Host host = platform::Current();
        host.ui = &ui;
        m_uiScope = std::make_unique<platform::ScopedHost>(host);
    }
    ~IspExServicesTest() override {
        engine.reset();
        kvi::HubIniSetting::ResetInstance();
    }

    // The settings that the engine and kvi::HubIniSetting read; before the engine is built.
    void Settings(const std::string& kvHub) { m_scratch.Write("KVHub.ini", "[KVHub]\n" + kvHub); }

    // Install copies the script's current rules into the driver, so every rule must be added
    // before Hub() is called; later rules are not seen.
    EngineProbe& Hub() {
        driver.hubs = {MakeHub(0x11, 1, 0x0210, "{C1}", "6&AAA&0&1")};
        script.Install(driver);
        return Opened();
    }

    HubScript script;
    // Queued answers are given to the message boxes in order, and every shown box is recorded.
    sim::ScriptedUserInterface ui;

private:
    // Restores the previous host when the fixture is destroyed.
    std::unique_ptr<platform::ScopedHost> m_uiScope;
};

// ---- IC bonding ----

// Board bonding value 0: the image type needs bit 7 set, the bonding option bit 6.
constexpr uint8_t kBoard = 0x00, kType = 0x80, kOption = 0x40;

// One CheckIcBonding call: the mask-ROM flag, the board's bonding text and value, and the image's
// text, type and option bytes.
struct BondingCase {
    const char* name;
    int maskRom;
    const char* board;
    uint8_t boardBonding;
    const char* image;
    uint8_t type, option;
    kvi::Result expected;
};

TEST_F(IspExServicesTest, TheBondingCheckFollowsClassesBitsAndMatrix) {
    // Class pairs follow the matrix: board class 1 with image class 0 is allowed in mask-ROM code
    // and refused in firmware. Type and option 0xFF mark a missing bonding and win over a model
    // mismatch. Type bit 7 must be the inverse of board bit 3, and option bit 6 the inverse of
    // board bit 1; with the board bits set, cleared image bits pass.
    const BondingCase cases[] = {
        {"allowed in mask-ROM code", 1, "644320", kBoard, "644300", kType, kOption, kvi::kOk},
        {"refused in firmware", 0, "644320", kBoard, "644300", kType, kOption, kvi::kBondingRefused},
        {"same class in firmware", 0, "644330", kBoard, "644320", kType, kOption, kvi::kOk},
        {"no bonding information", 1, "644320", kBoard, "644300", 0xFF, 0xFF, kvi::kImageInvalid},
        {"no bonding information first", 1, "580120", kBoard, "xx", 0xFF, 0xFF, kvi::kImageInvalid},
        {"another board model", 1, "580120", kBoard, "644300", kType, kOption, kvi::kBondingIncompatible},
        {"another image model", 1, "644320", kBoard, "644400", kType, kOption, kvi::kBondingIncompatible},
        {"image type bit 7 not inverse", 1, "644320", kBoard, "644300", 0x00, kOption, kvi::kBondingIncompatible},
        {"type bit 7 against board bit 3", 1, "644320", 0x08, "644300", 0x00, kOption, kvi::kOk},
        {"option bit 6 not inverse", 1, "644320", kBoard, "644300", kType, 0x00, kvi::kPackageMismatch},
        {"option bit 6 against board bit 1", 1, "644320", 0x02, "644300", kType, 0x00, kvi::kOk},
        {"unknown board bonding", 1, "644390", kBoard, "644300", kType, kOption, kvi::kBondingIncompatible},
        {"text too short", 1, "64432", kBoard, "644300", kType, kOption, kvi::kBondingIncompatible},
        {"null text", 1, nullptr, kBoard, "644300", kType, kOption, kvi::kBondingIncompatible},
    };
    EngineProbe& e = Engine();
    for (const BondingCase& c : cases)
        EXPECT_EQ(e.CheckIcBonding(c.maskRom, c.board, c.boardBonding, c.image, c.type, c.option), c.expected)
            << c.name;
    EXPECT_TRUE(ui.Shown().empty()) << "no question without BondingOptionAllPackages";
}

TEST_F(IspExServicesTest, WithAllPackagesARefusedPairIsPutToTheUser) {
    // With BondingOptionAllPackages=1 a refused pair becomes a yes/no question: the first answer,
    // Yes, turns it into kOk, and the second, No, keeps the refusal.
    Settings("BondingOptionAllPackages=1\n");
    ui.Answer(platform::kIdYes);
    ui.Answer(platform::kIdNo);
    EngineProbe& e = Engine();
    EXPECT_EQ(e.CheckIcBonding(0, "644320", kBoard, "644300", kType, kOption), kvi::kOk);
    EXPECT_EQ(e.CheckIcBonding(0, "644320", kBoard, "644300", kType, kOption), kvi::kBondingRefused);
    const std::vector<sim::ShownMessageBox> shown = ui.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
              "The IC bonding of board is 644320 , but it is detected that the loaded binary image is for 644300\n"
              " Are you sure you want ISP the FW of this binary image?");
    EXPECT_EQ(shown[0].caption, "Warning");
    EXPECT_EQ(shown[0].flags, platform::kMbYesNo | platform::kMbIconWarning | platform::kMbSystemModal);
}

// Only kBondingRefused reaches the user; incompatible, invalid and package-mismatch results come
// back without a question.
TEST_F(IspExServicesTest, WithAllPackagesOnlyARefusalIsAsked) {
    Settings("BondingOptionAllPackages=1\n");
    EngineProbe& e = Engine();
    EXPECT_EQ(e.CheckIcBonding(1, "644320", kBoard, "644300", kType, kOption), kvi::kOk);
    EXPECT_EQ(e.CheckIcBonding(1, "580120", kBoard, "644300", kType, kOption), kvi::kBondingIncompatible);
    EXPECT_EQ(e.CheckIcBonding(1, "644320", kBoard, "644300", 0xFF, 0xFF), kvi::kImageInvalid);
    EXPECT_EQ(e.CheckIcBonding(1, "644320", kBoard, "644300", kType, 0x00), kvi::kPackageMismatch);
    EXPECT_TRUE(ui.Shown().empty());
    // An unknown bonding of a known model is a refusal the user may overrule.
    ui.Answer(platform::kIdYes);
    EXPECT_EQ(e.CheckIcBonding(1, "644390", kBoard, "644300", kType, kOption), kvi::kOk);
    EXPECT_EQ(ui.Shown().size(), 1u);
}

// The question quotes at most six characters of the board text and of the image text, so the
// trailing characters never appear.
TEST_F(IspExServicesTest, TheQuestionShowsAtMostSixCharactersOfEachText) {
    Settings("BondingOptionAllPackages=1\n");
    ui.Answer(platform::kIdNo);
    EXPECT_EQ(Engine().CheckIcBonding(0, "6443201234", kBoard, "644300XYZ", kType, kOption), kvi::kBondingRefused);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text.find("1234"), std::string::npos);
    EXPECT_EQ(ui.Shown()[0].text.find("XYZ"), std::string::npos);
}

// Matrix entries are indexed by mask-ROM flag, board class and image class, and a change takes
// effect in CheckIcBonding at once. ResetBondingMatrix restores the default table. Indices outside
// 0-3, such as 4 or -1, give kBondingIncompatible for both Set and Get.
TEST_F(IspExServicesTest, TheMatrixCanBeChangedReadAndReset) {
    EngineProbe& e = Engine();
    EXPECT_EQ(e.GetBondingMatrix(0, 1, 0), kvi::kBondingRefused);
    EXPECT_EQ(e.SetBondingMatrix(0, 1, 0, 1), kvi::kOk);
    EXPECT_EQ(e.GetBondingMatrix(0, 1, 0), kvi::kOk);
    EXPECT_EQ(e.CheckIcBonding(0, "644320", kBoard, "644300", kType, kOption), kvi::kOk);
    e.ResetBondingMatrix();
    EXPECT_EQ(e.GetBondingMatrix(0, 1, 0), kvi::kBondingRefused);
    EXPECT_EQ(e.SetBondingMatrix(1, 4, 0, 1), kvi::kBondingIncompatible);
    EXPECT_EQ(e.GetBondingMatrix(1, 0, 4), kvi::kBondingIncompatible);
    EXPECT_EQ(e.GetBondingMatrix(1, -1, 0), kvi::kBondingIncompatible);
}

// Of the 2 x 4 x 4 = 32 default entries, 14 are allowed.
TEST_F(IspExServicesTest, TheDefaultMatrixAllowsItsFourteenPairs) {
    EngineProbe& e = Engine();
    int allowed = 0;
    for (int maskRom : {0, 1})
        for (int board = 0; board < 4; ++board)
            for (int image = 0; image < 4; ++image) allowed += e.GetBondingMatrix(maskRom, board, image) == kvi::kOk;
    EXPECT_EQ(allowed, 14);
    EXPECT_EQ(e.GetBondingMatrix(1, 2, 1), kvi::kOk);
    EXPECT_EQ(e.GetBondingMatrix(0, 2, 0), kvi::kBondingRefused);
    EXPECT_EQ(e.GetBondingMatrix(0, 3, 3), kvi::kOk);
}

TEST(BondingTextClassTest, ClassesOfModelAndBondingTexts) {
    // Both 644300 and 644310 give class 0, and the bare model 6443 gives 4. Any text that does not
    // start with that model, and empty or null text, gives -1.
    const std::pair<const char*, int> cases[] = {{"644300", 0}, {"644310", 0}, {"644320", 1}, {"644330", 2},
                                                 {"644350", 3}, {"644340", 4}, {"6443", 4},   {"580100", -1},
                                                 {"", -1},      {nullptr, -1}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CIspEx::BondingClassOf(text), expected) << (text ? text : "null");
    // BondingCharactersClass does not look at the model, so 580130 gets the class that 644330
    // gets.
    EXPECT_EQ(CIspEx::BondingCharactersClass("580130"), 2);
}

// ---- Power Delivery queries ----

TEST_F(IspExServicesTest, TheUpdateTypeOfTheSettingsNeedsNoRequest) {
    // IspType=i2c gives type 2 and PdCount gives the count straight from the settings, with no USB
    // request.
    Settings("IspType=i2c\nPdCount=2\n");
    EngineProbe& e = Hub();
    int count = 0, type = 0;
    EXPECT_EQ(e.GetPdIspType(count, type), kvi::kOk);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(driver.UsbRequests().empty());
}

TEST_F(IspExServicesTest, WithoutTheSettingTheHubIsAsked) {
    // The reply's first byte, 5, becomes the count; the request is IN 0xA9, wValue 0x000A, two
    // bytes.
    script.Reply(In(0xA9, 0x000A), {5, 0});
    EngineProbe& e = Hub();
    int count = 0, type = 0;
    EXPECT_EQ(e.GetPdIspType(count, type), kvi::kOk);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(SentSetups(driver), (std::vector<UsbSetup>{{0xC0, 0xA9, 0x000A, 0, 2}}));
}

TEST_F(IspExServicesTest, AFailedOrShortTypeQueryReturnsTheSendersCode) {
    // One of the two bytes makes the query fail, and both outputs keep their values.
    script.Short(In(0xA9, 0x000A), 1);
    EngineProbe& e = Hub();
    int count = -1, type = -1;
    EXPECT_EQ(e.GetPdIspType(count, type), kvi::kUsbRequestFailed);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(type, -1);
}

TEST_F(IspExServicesTest, ThePdVersionIsReturnedAsFourBcdDigits) {
    // 1234 is 0x04D2 in bytes 0-1 and 5678 is 0x162E in bytes 3-4; each is returned as its four
    // decimal digits in BCD. Index 7 reads the same as index 0.
    script.Reply(In(0xA9, 0x000D), {0xD2, 0x04, 0x02, 0x2E, 0x16, 0x00});  // 1234 and 5678
    EngineProbe& e = Hub();
    uint16_t version = 0;
    EXPECT_EQ(e.ReadPdVersion(version, 0), kvi::kOk);
    EXPECT_EQ(version, 0x1234);
    EXPECT_EQ(e.ReadPdVersion(version, 1), kvi::kOk);
    EXPECT_EQ(version, 0x5678);
    EXPECT_EQ(e.ReadPdVersion(version, 7), kvi::kOk);
    EXPECT_EQ(version, 0x1234);
    EXPECT_EQ(SentSetups(driver).front(), (UsbSetup{0xC0, 0xA9, 0x000D, 0, 6}));
}

TEST_F(IspExServicesTest, APdVersionBeyondFourDigitsIsAnError) {
    // 0x2710 is 10000, five decimal digits, so no four-digit BCD exists; the call fails and leaves
    // the output untouched.
    script.Reply(In(0xA9, 0x000D), {0x10, 0x27});  // 10000
    EngineProbe& e = Hub();
    CaptureLog();
    uint16_t version = 0xBEEF;
    EXPECT_EQ(e.ReadPdVersion(version, 0), kvi::kFail);
    EXPECT_EQ(version, 0xBEEF);
    EXPECT_NE(LogText().find("CIspEx::ReadPdVersion() ln:"), std::string::npos);
    EXPECT_NE(LogText().find(" fail!(0xE0000000)\n"), std::string::npos);
}

TEST_F(IspExServicesTest, AFailedPdVersionReadIsLoggedWithItsCode) {
    script.Fail(In(0xA9));
    EngineProbe& e = Hub();
    CaptureLog();
    uint16_t version = 0xBEEF;
    EXPECT_EQ(e.ReadPdVersion(version, 0), kvi::kUsbRequestFailed);
    EXPECT_EQ(version, 0xBEEF);
    EXPECT_NE(LogText().find(" fail!(0xE0002004)\n"), std::string::npos);
}

// ---- Vendor request ----

TEST_F(IspExServicesTest, AVendorRequestSendsOutDataAndReturnsInData) {
    // The OUT request carries its three data bytes after the setup header; the IN request copies
    // the reply into `in`.
    script.Reply(In(0xA1, 0x0102, 0x0304), {9, 8, 7, 6});
    EngineProbe& e = Hub();
    uint8_t out[3] = {1, 2, 3};
    EXPECT_EQ(e.VendorRequest(0x40, 0xA0, 0x1234, 0x5678, out, 3), kvi::kOk);
    uint8_t in[4] = {};
    EXPECT_EQ(e.VendorRequest(0xC0, 0xA1, 0x0102, 0x0304, in, 4), kvi::kOk);
    const auto requests = driver.UsbRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(::kvflt::ReadSetup(requests[0].data()), (UsbSetup{0x40, 0xA0, 0x1234, 0x5678, 3}));
    EXPECT_EQ(SentData(requests[0]), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(in, in + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST_F(IspExServicesTest, AVendorRequestRefusesMoreThan256BytesAndPassesFailures) {
    // 257 bytes are refused before any request is sent; a two-byte short reply to a 256-byte IN
    // request then fails.
    script.Short(In(0xA1), 2);
    EngineProbe& e = Hub();
    std::vector<uint8_t> data(257);
    EXPECT_EQ(e.VendorRequest(0xC0, 0xA0, 0, 0, data.data(), 257), kvi::kFail);
    EXPECT_TRUE(driver.UsbRequests().empty());
    EXPECT_EQ(e.VendorRequest(0xC0, 0xA1, 0, 0, data.data(), 256), kvi::kUsbRequestFailed);
}

// ---- Host-bridge version ----

class HostBridgeVersionTest : public IspExServicesTest {
protected:
    // Scripts one bank: its tag at wIndex 0x00FC and its two version bytes at 0x010E, both in the
    // bank's wValue.
    void Bank(uint16_t value, const std::string& tag, std::vector<uint8_t> version) {
        script.Reply(In(0x82, value, 0x00FC), std::vector<uint8_t>(tag.begin(), tag.end()));
        script.Reply(In(0x82, value, 0x010E), std::move(version));
    }
    int Read() {
        EngineProbe& e = Hub();
        // Giving flash 0 an erase unit makes the part count as identified; without it no bank is
        // read.
        e.HubFlash(0).eraseUnit = 0x10000;
        return e.ReadHostBridgeVersion();
    }
};

TEST_F(HostBridgeVersionTest, Bank1HoldsTheHostImage) {
    // The version bytes are little-endian, so 03 02 is 0x0203; bank 3 is not consulted once bank 1
    // holds the host image.
    Bank(0x1000, "HOST", {0x03, 0x02});
    Bank(0x3000, "HOST", {0x09, 0x09});
    EXPECT_EQ(Read(), 0x0203);
}

TEST_F(HostBridgeVersionTest, OtherwiseTheHigherOfBanks2And3) {
    // Bank 1's tag is not HOST, so banks 2 and 3 are compared and 0x0107 beats 0x0105.
    Bank(0x1000, "XROM", {0x09, 0x09});
    Bank(0x2000, "HOST", {0x05, 0x01});
    Bank(0x3000, "HOST", {0x07, 0x01});
    EXPECT_EQ(Read(), 0x0107);
}

TEST_F(HostBridgeVersionTest, NoHostImageIsMinusOne) {
    // Unscripted requests answer zeros, so no bank carries the HOST tag.
    Bank(0x2000, "PRDY", {0x05, 0x01});
    EXPECT_EQ(Read(), -1);
}

TEST_F(HostBridgeVersionTest, AnUnreadableVersionCountsAsNone) {
    Bank(0x2000, "HOST", {0x05, 0x01});
    // This later rule wins over the version reply, so bank 2's version read fails.
    script.Fail(In(0x82, 0x2000, 0x010E));
    EXPECT_EQ(Read(), -1);
}

TEST_F(HostBridgeVersionTest, WithoutAnIdentifiedFlashPartNoBankIsRead) {
    EXPECT_EQ(Hub().ReadHostBridgeVersion(), -1);
    EXPECT_TRUE(driver.UsbRequests().empty());
}

// ---- Finding a device's hub ----

kvi::UsbDevInfo Side(const std::string& instanceId, uint16_t bcdUsb) {
    kvi::UsbDevInfo info;
    std::snprintf(info.InstanceId, sizeof info.InstanceId, "%s", instanceId.c_str());
    info.DeviceDescriptor[0] = 18;
    info.DeviceDescriptor[1] = 1;
    info.DeviceDescriptor[2] = static_cast<uint8_t>(bcdUsb);
    info.DeviceDescriptor[3] = static_cast<uint8_t>(bcdUsb >> 8);
    info.DeviceDescriptor[4] = 9;
    info.DeviceDescriptor[8] = 0xA8;
    info.DeviceDescriptor[9] = 0xF1;
    return info;
}

// The hub info takes the device's own data, and the companion only when one is given.
kvi::KvDevice Device(const kvi::UsbDevInfo& own, const kvi::UsbDevInfo* companion) {
    kvi::KvHubInfo hub;
    static_cast<kvi::UsbDevInfo&>(hub) = own;
    if (companion != nullptr) hub.SetCompanion(*companion);
    return kvi::KvDevice(hub);
}

class FindHubIndexTest : public IspExServicesTest {
protected:
    // Hub 0: USB 3 side 6&U3&0&1 paired with USB 2 side 6&U2&0&1; hub 1: USB 2 only, 6&SOLO&0&2.
    EngineProbe& Dock() {
        // With UUUIsp=yes, the USB 3 side 6&U3&0&1 and the USB 2 side 6&U2&0&1 pair up, so the
        // three driver entries appear as two hubs.
        Settings("UUUIsp=yes\n");
        driver.hubs = {MakeHub(0x11, 1, 0x0310, "{C1}", "6&U3&0&1"), MakeHub(0x12, 1, 0x0210, "{C1}", "6&U2&0&1"),
                       MakeHub(0x13, 1, 0x0210, "{C2}", "6&SOLO&0&2")};
        return Opened();
    }
    // The instance ID is in lower case, so a match must not depend on letter case.
    const kvi::UsbDevInfo usb3 = Side("USB\\VID_F1A8&PID_0625\\6&u3&0&1", 0x0310);
    const kvi::UsbDevInfo usb2 = Side("USB\\VID_F1A8&PID_0625\\6&U2&0&1", 0x0210);
};

TEST_F(FindHubIndexTest, TheUsb2SideFindsItsHubThroughItsCompanion) {
    EngineProbe& e = Dock();
    ASSERT_EQ(e.HubCount(), 2);
    const kvi::KvDevice device = Device(usb2, &usb3);
    // The USB 2 side's own ID names no hub entry; it is found through its USB 3 companion.
    EXPECT_EQ(e.FindHubIndex(&device), 0);
}

TEST_F(FindHubIndexTest, TheUsb3SideFindsItsHubItself) {
    EngineProbe& e = Dock();
    const kvi::KvDevice device = Device(usb3, nullptr);
    EXPECT_EQ(e.FindHubIndex(&device), 0);
}

TEST_F(FindHubIndexTest, AUsb2SideWithoutCompanionDoesNotMatchAUsb3Hub) {
    EngineProbe& e = Dock();
    const kvi::KvDevice device = Device(usb2, nullptr);
    // Without a companion the USB 2 side matches nothing, selection fails with kDeviceNotInList,
    // and a null device also gives -1.
    EXPECT_EQ(e.FindHubIndex(&device), -1);
    EXPECT_EQ(e.SelectHubByDevice(&device), kvi::kDeviceNotInList);
    EXPECT_EQ(e.FindHubIndex(nullptr), -1);
}

TEST_F(FindHubIndexTest, ASingleSidedHubIsFoundAndSelected) {
    EngineProbe& e = Dock();
    const kvi::KvDevice device = Device(Side("USB\\VID_F1A8&PID_0625\\6&SOLO&0&2", 0x0210), nullptr);
    // The unpaired hub is the second entry, and selecting it makes it current.
    EXPECT_EQ(e.FindHubIndex(&device), 1);
    EXPECT_EQ(e.SelectHubByDevice(&device), kvi::kOk);
    EXPECT_EQ(e.CurrentHubIndex(), 1);
}

TEST_F(FindHubIndexTest, WithoutAHubListNothingIsFound) {
    const kvi::KvDevice device = Device(usb3, nullptr);
    // The engine was never opened on a hub list.
    EXPECT_EQ(Engine().FindHubIndex(&device), -1);
}

// ---- Hub status requests ----

TEST_F(IspExServicesTest, HubStatusRequestsCarryTheirItemAndValue) {
    // Hub status requests put the item in wValue's low byte and the value in its high byte:
    // SetHubBusy(1) is item 1 with value 1 (0x0101), SetDFPPower(0) is 0x0002, and
    // SetUpdateResult(2) is 0x0203. Each GET reads one byte, and each SET carries no data.
    script.Reply(In(0xB0, 0), {7});
    script.Reply(In(0xB0, 2), {1});
    EngineProbe& e = Hub();
    uint8_t status = 0, power = 0;
    EXPECT_EQ(e.PollingHubStatus(status), kvi::kOk);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(e.SetHubBusy(1), kvi::kOk);
    EXPECT_EQ(e.SetDFPPower(0), kvi::kOk);
    EXPECT_EQ(e.GetDFPPowerStatus(power), kvi::kOk);
    EXPECT_EQ(power, 1);
    EXPECT_EQ(e.SetUpdateResult(2), kvi::kOk);
    EXPECT_EQ(SentSetups(driver), (std::vector<UsbSetup>{{0xC0, 0xB0, 0x0000, 0, 1},
                                                         {0x40, 0xB0, 0x0101, 0, 0},
                                                         {0x40, 0xB0, 0x0002, 0, 0},
                                                         {0xC0, 0xB0, 0x0002, 0, 1},
                                                         {0x40, 0xB0, 0x0203, 0, 0}}));
}

TEST_F(IspExServicesTest, AFailedHubStatusRequestLogsThePlatformError) {
    // Both OUT status requests fail; the two methods log slightly different messages, one with a
    // colon.
    script.Fail(Out(0xB0));
    EngineProbe& e = Hub();
    CaptureLog();
    EXPECT_EQ(e.SetHubBusy(1), kvi::kUsbRequestFailed);
    EXPECT_EQ(e.SetUpdateResult(1), kvi::kUsbRequestFailed);
    EXPECT_NE(LogText().find("CIspEx::SetHubBusy() Failed getLastError()=31\n"), std::string::npos);
    EXPECT_NE(LogText().find("CIspEx::SetUpdateResult() Failed : getLastError()=31\n"), std::string::npos);
}

// ---- Chip-kind tables ----

TEST(ChipKindTablesTest, ImageSizesGroupsAndUsbC) {
    // Kinds 1, 2, 7, 9 and 12 have fixed image sizes, 11, 13 and 16 give -1, and unknown kinds
    // give 0. KindGroup puts 11, 13 and 16 in group 1, 7 and 15 in group 0, and the rest at -1.
    const std::pair<int, int> sizes[] = {{1, 0x4000}, {2, 0x5000}, {7, 0x6000}, {9, 0x6000}, {12, 0x6000},
                                         {11, -1},    {13, -1},    {16, -1},    {0, 0},      {-1, 0}};
    for (const auto& [kind, size] : sizes) EXPECT_EQ(CIspEx::ImageSizeOfKind(kind), size) << kind;
    const std::pair<int, int> groups[] = {{11, 1}, {13, 1}, {16, 1}, {7, 0}, {15, 0}, {2, -1}, {-1, -1}};
    for (const auto& [kind, group] : groups) EXPECT_EQ(CIspEx::KindGroup(kind), group) << kind;
    // Kinds 9 and 15 are USB-C hubs whatever the second argument; kind 11 depends on it (105 yes,
    // 107 no), and kind 7 is not one even with 105.
    EXPECT_EQ(CIspEx::IsUsbCHub(9, 0), 1);
    EXPECT_EQ(CIspEx::IsUsbCHub(15, 0), 1);
    EXPECT_EQ(CIspEx::IsUsbCHub(11, 105), 1);
    EXPECT_EQ(CIspEx::IsUsbCHub(11, 107), 0);
    EXPECT_EQ(CIspEx::IsUsbCHub(7, 105), 0);
}

}  // namespace
}  // namespace engine_test

// The target dock filter and the target firmware filter: what their files say, which devices
// match an entry, and which groups of devices pass.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "agent/TargetDeviceChecker.h"
#include "agent/TargetFirmwareChecker.h"
#include "platform/Host.h"
#include "programmers/ImageTestHost.h"
#include "support/ScratchFolder.h"
#include "usb/HubRecords.h"

namespace {

using kvi::TargetDeviceChecker;

// A series-4 hub at `location` with the given USB identity; its companion (the other speed) when
// `companionPid` is not 0.
std::unique_ptr<kvi::KvDevice> HubAt(uint64_t location, uint16_t pid = 0x0610, uint16_t companionPid = 0,
                                     const std::string& product = "KV Hub") {
    // These texts make a series-4 hub, and bcdUsb 0x0210 makes it the USB 2 side, which is why any
    // USB 3 PID goes on the companion instead.
    usb_test::HubTexts texts =
        usb_test::Texts(usb_test::StaticText('3', "5906", "6807", "10"), "0123456788", "");
    texts.bcdUsb = 0x0210;
    kvi::KvHubInfo info = usb_test::ReadHub(texts);
    info.LocationCode = location;
    // Device descriptor bytes 8–9 are idVendor and bytes 10–11 are idProduct, both little-endian.
    // So these two bytes give VID 0xF1A8, which the identity test's VID=F1A8 entry requires.
    info.DeviceDescriptor[8] = 0xA8;
    info.DeviceDescriptor[9] = 0xF1;
    info.DeviceDescriptor[10] = static_cast<uint8_t>(pid);
    info.DeviceDescriptor[11] = static_cast<uint8_t>(pid >> 8);
    // Copies at most sizeof Product − 1 characters of the product string.
    std::strncpy(info.Product, product.c_str(), sizeof info.Product - 1);
    // Only a nonzero companionPid adds the twin at the same location. Without one there is no USB
    // 3 side, so an entry's second PID has nothing to be compared against.
    if (companionPid != 0) {
        kvi::UsbDevInfo twin;
        usb_test::SetDescriptor(twin, 9, 0x0320, 0x0100);
        twin.DeviceDescriptor[10] = static_cast<uint8_t>(companionPid);
        twin.DeviceDescriptor[11] = static_cast<uint8_t>(companionPid >> 8);
        twin.LocationCode = location;
        info.SetCompanion(twin);
    }
    return std::make_unique<kvi::KvDevice>(info);
}

// Root puts the root port in the top byte, and each further port goes in the next byte down. The
// tests read Root(1) | 2 << 48 as the trimmed location 0x102.
constexpr uint64_t Root(int port) { return uint64_t(port) << 56; }

class TargetCheckersTest : public ::testing::Test {
protected:
    // All file access is rebased onto the scratch folder's work directory, with prog.exe as the
    // program path, so the checkers read the files written here. The empty .keep file makes sure
    // the work directory exists.
    TargetCheckersTest() : files(folder.Path() + "work", folder.Path("prog.exe")), scope(testing_support::FilesHost(files)) {
        folder.Write("work/.keep", "");
    }
    // Resetting the singleton before GetInstance makes it read the file just written, instead of
    // handing back an instance loaded by an earlier call.
    TargetDeviceChecker& Load(const std::string& text) {
        folder.Write("work/TargetDevice.ini", text);
        TargetDeviceChecker::ResetInstance();
        return *TargetDeviceChecker::GetInstance();
    }
    // Both singletons are reset so that a filter loaded in one test does not carry over into the
    // next.
    ~TargetCheckersTest() override {
        TargetDeviceChecker::ResetInstance();
        kvi::TargetFirmwareChecker::ResetInstance();
    }

    testing_support::ScratchFolder folder;
    testing_support::RebasedFileSystem files;
    platform::ScopedHost scope;
};

TEST_F(TargetCheckersTest, EntriesAreReadUpToTheFirstMissingSection) {
    TargetDeviceChecker& checker = Load(
        "[Dev1]\nChipId=KV6807\nFwAvailable=hub,pd\nPID=0610,0625\nProduct=USB2 Hub,USB3 Hub,x,y,z\n"
        "MaskString=123456789012\nVendorString=00A1f\nPortLocation=0x102\nToolVersion=103\n"
        "[Dev2]\nChipId=kv6807\nFwAvailable=hubpd\nVendorString=00000000000000\n"
        "[Dev4]\nChipId=KV6445\n");
    // Sections are read in numbered order, so [Dev4] is never reached once [Dev3] is found
    // missing.
    ASSERT_EQ(checker.Entries().size(), 2u) << "Dev3 is missing: the reading stops there";
    const kvi::TargetDevice& first = checker.Entries()[0];
    EXPECT_EQ(first.ChipId, 4);
    EXPECT_EQ(first.Components, 0x3u);
    EXPECT_EQ(first.Pid[0], 0x0610);
    EXPECT_EQ(first.Pid[1], 0x0625);
    EXPECT_EQ(first.Product[0], "USB2 Hub");
    EXPECT_EQ(first.Product[3], "y") << "a fifth piece is ignored";
    EXPECT_TRUE(first.MaskString.empty()) << "12 characters are no mask string";
    // Each of the five characters of 00A1f becomes one value, so position 2, 'A', gives 0x0A and
    // position 4, 'f', gives 0x0F.
    EXPECT_EQ(first.VendorValueCount, 5);
    EXPECT_EQ(first.VendorValues[2], 0x0A);
    EXPECT_EQ(first.VendorValues[4], 0x0F);
    // These values are read as hex: 0x102 stays 0x102, and ToolVersion=103 becomes 0x103, of which
    // only the low byte 0x03 is kept.
    EXPECT_EQ(first.PortLocation, 0x102u);
    EXPECT_EQ(first.ToolVersion, 0x03) << "the low byte";
    const kvi::TargetDevice& second = checker.Entries()[1];
    EXPECT_EQ(second.ChipId, 7) << "the chip text is exact";
    EXPECT_EQ(second.Components, 0x3u) << "the tokens without a separator";
    EXPECT_EQ(second.VendorValueCount, 0) << "14 characters are ignored";
}

TEST_F(TargetCheckersTest, APortLocationNeedsItsBitsInTheTrimmedLocation) {
    // "102" is read as hex 0x102, and a location matches when every bit of 0x102 is set in its
    // trimmed location.
    TargetDeviceChecker& checker = Load("[Dev1]\nPortLocation=102\n");
    struct Case {
        uint64_t location;
        bool match;
    };
    // Worked: 0x102 & 0x102 and 0x302 & 0x102 both give 0x102, so both match. 0x201 & 0x102 gives
    // 0, so it does not.
    const Case cases[] = {
        {Root(1) | uint64_t(2) << 48, true},   // root port 1, port 2: 0x102
        {Root(3) | uint64_t(2) << 48, true},   // 0x302 holds every bit of 0x102
        {Root(2) | uint64_t(1) << 48, false},  // 0x201
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checker.IsTarget(nullptr, *HubAt(c.location), 0), c.match) << std::hex << c.location;
    }
}

TEST_F(TargetCheckersTest, IdentityConditionsUseBothSidesOnlyWhenTheCompanionIsThere) {
    TargetDeviceChecker& checker = Load("[Dev1]\nVID=F1A8\nPID=0610,0625\nProduct=KV Hub\n");
    // The first PID is compared with the hub itself and the second with its companion, so a
    // companion PID of 0x0626 fails the entry.
    EXPECT_TRUE(checker.IsTarget(nullptr, *HubAt(Root(1), 0x0610, 0x0625), 0));
    EXPECT_FALSE(checker.IsTarget(nullptr, *HubAt(Root(1), 0x0610, 0x0626), 0)) << "the USB 3 side's PID";
    EXPECT_TRUE(checker.IsTarget(nullptr, *HubAt(Root(1), 0x0610), 0)) << "no companion: no USB 3 condition";
    EXPECT_FALSE(checker.IsTarget(nullptr, *HubAt(Root(1), 0x0611), 0));
    EXPECT_FALSE(checker.IsTarget(nullptr, *HubAt(Root(1), 0x0610, 0, "Other"), 0));
    // A billboard device matches none of the entry's identity conditions.
    EXPECT_FALSE(checker.IsTarget(nullptr, *image_test::BillboardDevice(), 0));
}

// Two entries: a hub, and a hub right on port 3 of it. Devices listed in location order.
TEST_F(TargetCheckersTest, OnlyCompleteGroupsPassAndTheScanGoesOnAfterEachFirstMember) {
    TargetDeviceChecker& checker = Load("[Dev1]\nPortLocation=1\n[Dev2]\nPortLocation=3\n");
    kvi::DeviceList list;
    list.push_back(HubAt(Root(1)));                          // A: root port 1
    list.push_back(HubAt(Root(1) | uint64_t(3) << 48));     // B: port 3 of A
    list.push_back(HubAt(Root(2)));                          // C: root port 2
    list.push_back(HubAt(Root(2) | uint64_t(3) << 48));     // D: port 3 of C
    list.push_back(HubAt(Root(3)));                          // E: root port 3, nothing on its port 3
    const kvi::KvDevice* a = list[0].get();
    const kvi::KvDevice* b = list[1].get();
    const kvi::KvDevice* d = list[3].get();
    kvi::DeviceList rejected;
    // The returned 2 is the A–B group, which stays at the front of list in its original order. C,
    // D and E all go to rejected, with D second.
    ASSERT_EQ(checker.MatchDevices(list, rejected), 2u);
    EXPECT_EQ(list[0].get(), a);
    EXPECT_EQ(list[1].get(), b);
    // C (root port 2) does not match entry 0 (bit 0 of 0x2 is clear); D's place is root port 2.
    ASSERT_EQ(rejected.size(), 3u);
    EXPECT_EQ(rejected[1].get(), d);
}

TEST_F(TargetCheckersTest, TheFirmwareFilterIsPresentWithItsSection) {
    struct Case {
        const char* text;  // null: no file
        bool present;
        uint32_t version;
    };
    const Case cases[] = {
        {nullptr, false, 0}, {"[Dev1]\nFirmwareVersion=0300\n", true, 0x0300}, {"[Dev1]\nOther=1\n", true, 0},
        {"[Dev2]\nFirmwareVersion=0300\n", false, 0},
    };
    for (const Case& c : cases) {
        // The file is removed first, so a case without text has no file left over from the case
        // before.
        folder.Remove("work/TargerFirmware.ini");
        if (c.text) folder.Write("work/TargerFirmware.ini", c.text);
        // Resetting makes each case read its own file. The cases show that a [Dev1] section alone
        // makes the filter present, with version 0 if FirmwareVersion is missing; that a file
        // holding only [Dev2] counts as absent; and that 0300 is read as hex 0x300.
        kvi::TargetFirmwareChecker::ResetInstance();
        const kvi::TargetFirmwareChecker* checker = kvi::TargetFirmwareChecker::GetInstance();
        EXPECT_EQ(checker->Present(), c.present) << (c.text ? c.text : "no file");
        EXPECT_EQ(checker->Version(), c.version);
    }
}

}  // namespace

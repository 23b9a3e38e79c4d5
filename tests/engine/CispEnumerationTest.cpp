// Opening the filter driver and turning its device list into the engine's hub list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "EngineFixture.h"
#include "engine/EngineErrors.h"

using namespace engine_test;
using ::kvflt::KV_USB_DEVICE;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Hubs that share a container ID are candidates to be paired as the USB 2 and USB 3 sides of one
// hub.
constexpr const char* kGuidA = "{aaaaaaaa-0000-0000-0000-000000000001}";
constexpr const char* kGuidB = "{bbbbbbbb-0000-0000-0000-000000000002}";

class EnumerationTest : public EngineTest {
protected:
    std::vector<uint16_t> PrimaryBcdUsb() const {
        std::vector<uint16_t> out;
        for (const KV_USB_DEVICE& d : engine->PrimaryBlock()->devices) out.push_back(d.bcdUSB);
        return out;
    }
    // Handles in block order, to compare which records a block holds and in what order.
    std::vector<uint32_t> Handles(const ::kvflt::KV_USB_DEVICE_ENUM* block) const {
        std::vector<uint32_t> out;
        for (const KV_USB_DEVICE& d : block->devices) out.push_back(d.handle);
        return out;
    }
};

TEST_F(EnumerationTest, OpensTheFilterDriverByItsDeviceNameAndReadsTheList) {
    driver.hubs = {MakeHub(11, 1, 0x0210, kGuidA, "5&abc&0&1")};
    ASSERT_TRUE(Engine().OpenDevice());
    // The engine opens the driver by the fixed name "\\.\kvusbflt". It stores instance IDs
    // upper-cased: "5&abc&0&1" is read back as "5&ABC&0&1".
    EXPECT_EQ(driver.openedNames, std::vector<std::string>{"\\\\.\\kvusbflt"});
    ASSERT_EQ(engine->HubCount(), 1);
    EXPECT_EQ(engine->PrimaryBlock()->SerialNo, 0x1234u);
    EXPECT_EQ(engine->PrimaryBlock()->count, 1u);
    EXPECT_EQ(engine->PrimaryBlock()->devices[0], driver.hubs[0].record);  // the reserved byte travels too
    EXPECT_STREQ(engine->HubInstanceId(0), "5&ABC&0&1");
    EXPECT_STREQ(engine->EnumEntry(0).containerId, kGuidA);
}

TEST_F(EnumerationTest, ReopeningClosesTheHandleFirst) {
    driver.hubs = {MakeHub(11, 1, 0x0210, kGuidA, "x")};
    ASSERT_TRUE(Engine().OpenDevice());
    // A second OpenDevice closes the first handle, giving 2 opens and 1 close. CloseDevice then
    // closes it and drops the primary block.
    ASSERT_TRUE(engine->OpenDevice());
    EXPECT_EQ(driver.opens, 2);
    EXPECT_EQ(driver.closes, 1);
    engine->CloseDevice();
    EXPECT_EQ(driver.closes, 2);
    EXPECT_FALSE(engine->IsDriverOpen());
    EXPECT_EQ(engine->PrimaryBlock(), nullptr);
}

TEST_F(EnumerationTest, NoUsableRecordEndsTheEnumeration) {
    CaptureLog();
    // All of type 0: the detection fails.
    driver.hubs = {MakeHub(1, 0, 0x0210, kGuidA, "a"), MakeHub(2, 0, 0x0300, kGuidB, "b")};
    EXPECT_FALSE(Engine().OpenDevice());
    EXPECT_EQ(engine->LastError(), "301 Error:Detect hub failed!");
    EXPECT_EQ(engine->PrimaryBlock(), nullptr);
    // The detection fails on type 0 records, yet the driver stays open, so the same engine can
    // enumerate again below.
    EXPECT_TRUE(engine->IsDriverOpen());  // the handle stays open

    // Only USB 2.0 hubs of type 2 without "SupportUUHub": none taken.
    driver.hubs = {MakeHub(1, 2, 0x0210, kGuidA, "a")};
    EXPECT_FALSE(engine->OpenDevice());
    EXPECT_THAT(LogText(), HasSubstr("Skip KV HS HUB 0, VID_F1A8&PID_0625, bcdDevice 0601\n"));
    EXPECT_THAT(LogText(), HasSubstr("cannot find KV' hub!\n"));
    // No record was taken, so no container ID is requested.
    EXPECT_EQ(driver.CountOf(::kvflt::KV_IOCTL_GET_CONTAINER_ID), 0);

    // With "SupportUUHub" the same record is a hub.
    engine->Settings().supportUuHub = 1;
    EXPECT_TRUE(engine->OpenDevice());
    EXPECT_EQ(engine->HubCount(), 1);
}

TEST_F(EnumerationTest, PairingJoinsTheTwoSidesOfAHubWhateverTheirOrder) {
    for (bool usb2First : {true, false}) {
        SCOPED_TRACE(usb2First ? "USB 2 side first" : "USB 3 side first");
        FakeHub usb2 = MakeHub(21, 1, 0x0210, kGuidA, "usb2&side");
        FakeHub usb3 = MakeHub(22, 1, 0x0320, kGuidA, "usb3&side");
        FakeHub other = MakeHub(23, 1, 0x0210, kGuidB, "other");
        driver.hubs = usb2First ? std::vector<FakeHub>{usb2, usb3, other} : std::vector<FakeHub>{usb3, usb2, other};
        // A fresh engine per order, so no block or setting from the previous pass carries over.
        engine.reset();
        Engine().Settings().uuuIsp = 1;
        ASSERT_TRUE(engine->OpenDevice());
        // The pair shows in the primary block as its USB 3 side (22) and in the alternate block as
        // its USB 2 side (21). The unpaired hub 23 is in both blocks, and the pair's instance ID
        // is the USB 3 side's.
        EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{22, 23}));
        EXPECT_EQ(Handles(engine->AlternateBlock()), (std::vector<uint32_t>{21, 23}));
        EXPECT_EQ(engine->AlternateBlock()->count, 2u);
        EXPECT_STREQ(engine->HubInstanceId(0), "USB3&SIDE");
        EXPECT_STREQ(engine->HubInstanceId(1), "OTHER");
    }
}

TEST_F(EnumerationTest, PairingKeepsEntriesApartThatCannotBeTwoSidesOfOneHub) {
    Engine().Settings().uuuIsp = 1;
    driver.hubs = {
        MakeHub(1, 1, 0x0300, kGuidA, "a1"), MakeHub(2, 1, 0x0300, kGuidA, "a2"),  // same ID, same bcdUSB
        MakeHub(3, 1, 0x0200, "", "n1"),     MakeHub(4, 1, 0x0300, "", "n2"),      // empty ID, USB 2 alone
    };
    // Records with the same ID and the same bcdUSB are not paired, and an empty ID never pairs.
    // With pairing on, a lone USB 2 side and the USB 3 sides are all taken in list order.
    ASSERT_TRUE(engine->OpenDevice());
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Handles(engine->AlternateBlock()), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(EnumerationTest, WithoutPairingOnlyUsb2SidesAreTaken) {
    driver.hubs = {MakeHub(1, 1, 0x0300, kGuidA, "a"), MakeHub(2, 1, 0x0210, kGuidB, "b"),
                   MakeHub(3, 1, 0x0200, kGuidA, "c"), MakeHub(4, 1, 0x0100, "", "d")};
    // Only bcdUSB 0x0210 and 0x0200 are taken; 0x0300 and 0x0100 are dropped.
    ASSERT_TRUE(Engine().OpenDevice());
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(Handles(engine->AlternateBlock()), (std::vector<uint32_t>{2, 3}));
}

TEST_F(EnumerationTest, Usb2OnlyConsidersTheType2RecordsAlone) {
    Engine().Settings().supportU2Only = 1;
    engine->Settings().supportUuHub = 1;
    driver.hubs = {MakeHub(1, 1, 0x0210, kGuidA, "a"), MakeHub(2, 2, 0x0210, kGuidB, "b")};
    // With both settings, the type 1 record is dropped and only the type 2 record is taken.
    ASSERT_TRUE(engine->OpenDevice());
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{2}));
}

TEST_F(EnumerationTest, AtMostEightHubsAreSelected) {
    for (int pairing : {0, 1}) {
        SCOPED_TRACE(pairing);
        driver.hubs.clear();
        // Nine hubs with distinct IDs and no pairs. The first eight in driver order are kept, with
        // and without pairing.
        for (uint32_t i = 1; i <= 9; ++i)
            driver.hubs.push_back(MakeHub(i, 1, 0x0210, "{" + std::to_string(i) + "}", "i" + std::to_string(i)));
        engine.reset();
        Engine().Settings().uuuIsp = pairing;
        ASSERT_TRUE(engine->OpenDevice());
        EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(engine->PrimaryBlock()->count, 8u);
    }
}

TEST_F(EnumerationTest, TheEnumerationTableKeepsThirtyTwoEntries) {
    // Forty USB 3 records with empty IDs fill the table first. Only 32 container IDs are
    // requested, and entry 31 holds handle 32. Without pairing none of those is taken, so the
    // table never reaches the USB 2 hub.
    for (uint32_t i = 1; i <= 40; ++i) driver.hubs.push_back(MakeHub(i, 1, 0x0300, "", "i" + std::to_string(i)));
    driver.hubs.push_back(MakeHub(99, 1, 0x0210, kGuidA, "late"));
    ASSERT_TRUE(Engine().OpenDevice());
    EXPECT_EQ(driver.CountOf(::kvflt::KV_IOCTL_GET_CONTAINER_ID), 32);
    EXPECT_EQ(engine->EnumEntry(31).device.handle, 32u);
    EXPECT_EQ(engine->HubCount(), 0);  // the USB 2 hub came after the table was full
}

// The type fixes, one record at a time.
struct TypeFixCase {
    // typeIn is the KVDevType the driver reports and typeOut the one the engine keeps; a typeOut
    // of 0 means the record is dropped.
    uint16_t vid, pid, bcdDevice, bcdUSB, typeIn, typeOut;
    bool maskCode0600;
    // Expected log line, or empty to expect no "#HUB 1 is" line at all.
    const char* logLine;
};

class TypeFixTest : public EnumerationTest, public ::testing::WithParamInterface<TypeFixCase> {};

TEST_P(TypeFixTest, RewritesTheDriversTypeAndFlagsMaskCode0600) {
    const TypeFixCase& c = GetParam();
    CaptureLog();
    Engine().Settings().supportUuHub = 1;
    engine->Settings().uuuIsp = 1;
    FakeHub hub = MakeHub(5, c.typeIn, c.bcdUSB, kGuidA, "x", c.vid, c.pid, c.bcdDevice);
    // The hub under test is the second record, so it is logged as "#HUB 1" and is hub index 1 when
    // kept. The anchor keeps the enumeration from failing when that record is dropped.
    FakeHub anchor = MakeHub(6, 1, 0x0300, kGuidB, "anchor");  // keeps the list usable
    driver.hubs = {anchor, hub};
    ASSERT_TRUE(engine->OpenDevice());
    const KV_USB_DEVICE* seen = nullptr;
    for (const KV_USB_DEVICE& d : engine->PrimaryBlock()->devices)
        if (d.handle == 5) seen = &d;
    if (c.typeOut == 0) {
        EXPECT_EQ(seen, nullptr);
    } else {
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->KVDevType, c.typeOut);
    }
    EXPECT_EQ(engine->IsMaskCode0600(1), c.maskCode0600);
    EXPECT_FALSE(engine->IsMaskCode0600(0));
    if (c.logLine[0] != '\0') {
        EXPECT_THAT(LogText(), HasSubstr(c.logLine));
    } else {
        EXPECT_THAT(LogText(), Not(HasSubstr("#HUB 1 is")));
    }
}

// Vendor 0xF1A8, product 0x0610, bcdDevice 0x6055 or 0x3199 with bcdUSB 0x0200 or lower goes from
// type 1 to 2; 0x6070 or bcdUSB 0x0210 leave it at 1. bcdDevice 0x0600 sets the flag only for
// product 0x0610 at bcdUSB 0x0210. A type 0 record with bcdDevice 0x0610 is logged yet stays
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeFixTest,
    ::testing::Values(
        TypeFixCase{0xF1A8, 0x0610, 0x6055, 0x0200, 1, 2, false, "#HUB 1 is USB2.0 hub (special case).\n"},
        TypeFixCase{0xF1A8, 0x0610, 0x3199, 0x0110, 1, 2, false, "#HUB 1 is USB2.0 hub (special case).\n"},
        TypeFixCase{0xF1A8, 0x0610, 0x6070, 0x0200, 1, 1, false, ""},  // between the ranges
        TypeFixCase{0xF1A8, 0x0610, 0x6055, 0x0210, 1, 1, false, ""},  // bcdUSB above 0x0200
        TypeFixCase{0xF1A8, 0x0625, 0x0600, 0x0310, 1, 1, false, "#HUB 1 is USB3.1 hub(MASK Code-0600).\n"},
        TypeFixCase{0xF1A8, 0x0610, 0x0600, 0x0210, 1, 1, true, "#HUB 1 is USB3.1 hub(MASK Code-0600).\n"},
        TypeFixCase{0xF1A8, 0x0610, 0x0600, 0x0200, 1, 1, false, ""},
        TypeFixCase{0xF1A8, 0x0625, 0x0601, 0x0310, 1, 1, false, "#HUB 1 is USB3.1 hub-0601.\n"},
        TypeFixCase{0xF1A8, 0x0625, 0x0610, 0x0310, 0, 0, false, "#HUB 1 is USB3.1 hub-0610.\n"},
        TypeFixCase{0xF1A8, 0x0625, 0x0610, 0x0300, 1, 1, false, ""},  // "above 0x0300"
        TypeFixCase{0x04B4, 0x4347, 0x0610, 0x0300, 0, 1, false,
                    "#HUB 1 is USB3.1 hub (special case), bcdDev = 3298.\n"},
        TypeFixCase{0x04B4, 0x2347, 0x0600, 0x0200, 0, 2, false,
                    "#HUB 1 is USB2.0 hub (special case), bcdDev = 3298.\n"},
        TypeFixCase{0x04B4, 0x2347, 0x0601, 0x0200, 0, 1, false, "#HUB 1 is USB3.1 hub (cypress).\n"},
        TypeFixCase{0x04B4, 0x9999, 0x0100, 0x0200, 2, 1, false, "#HUB 1 is USB3.1 hub (cypress).\n"},
        TypeFixCase{0x1234, 0x0610, 0x0600, 0x0300, 2, 2, false, ""}),
    [](const ::testing::TestParamInfo<TypeFixCase>& info) {
        char name[64];
        const TypeFixCase& c = info.param;
        // The index leads the name so that cases with the same IDs still get distinct names; it is
        // a size_t, hence %zu.
        std::snprintf(name, sizeof name, "%02zu_%04X_%04X_%04X_%04X", info.index, c.vid, c.pid, c.bcdDevice, c.bcdUSB);
        return std::string(name);
    });

TEST_F(EnumerationTest, MaskCode0600BelongsToTheHubWhoseRecordWasFlagged) {
    Engine().Settings().uuuIsp = 1;
    // A USB 3 side flagged as mask code 0600, paired with its USB 2 side; a second hub after it.
    driver.hubs = {MakeHub(1, 1, 0x0200, kGuidB, "b2"), MakeHub(2, 1, 0x0300, kGuidA, "a3"),
                   MakeHub(3, 1, 0x0310, kGuidB, "b3", 0xF1A8, 0x0610, 0x0600)};
    ASSERT_TRUE(engine->OpenDevice());
    // The pair keeps the place of its first record (b2) and shows as its USB 3 side, handle 3. So
    // the flag from record 3 belongs to hub index 0, not to index 1.
    EXPECT_EQ(Handles(engine->PrimaryBlock()), (std::vector<uint32_t>{3, 2}));
    EXPECT_TRUE(engine->IsMaskCode0600(0));
    EXPECT_FALSE(engine->IsMaskCode0600(1));
    EXPECT_TRUE(engine->AnyMaskCode0600());

    // The hub comes back without it: the flag goes with it.
    driver.hubs[2].record.bcdDevice = 0x0601;
    // Reopening re-reads every record, so with bcdDevice 0x0601 the flag is no longer set
    // anywhere.
    ASSERT_TRUE(engine->OpenDevice());
    EXPECT_FALSE(engine->AnyMaskCode0600());
}

// ---- The driver's answers checked against what it returned ----

struct BadListCase {
    const char* name;
    // Changes the fake driver's answers before the open; lastError is the text the failed
    // enumeration must leave.
    std::function<void(FakeFilterDriver&)> script;
    const char* lastError;
};

class BadListTest : public EnumerationTest, public ::testing::WithParamInterface<BadListCase> {};

TEST_P(BadListTest, FailsTheEnumerationCleanly) {
    driver.hubs = {MakeHub(1, 1, 0x0210, kGuidA, "a"), MakeHub(2, 1, 0x0210, kGuidB, "b")};
    GetParam().script(driver);
    EXPECT_FALSE(Engine().OpenDevice());
    EXPECT_EQ(engine->LastError(), GetParam().lastError);
    EXPECT_EQ(engine->PrimaryBlock(), nullptr);
    EXPECT_EQ(engine->HubCount(), 0);
    // After a failed enumeration no block exists, so any request is refused before reaching the
    // driver.
    uint8_t request[16] = {0x00, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x90};
    EXPECT_FALSE(engine->SendCommand(request, sizeof request));
    EXPECT_EQ(engine->LastError(), "driver memory block is null!");
    EXPECT_EQ(driver.CountOf(::kvflt::KV_IOCTL_USB_REQUEST), 0);
}

// failCodes maps a control code to the error the fake returns, and that error shows in the ID
// texts. A zero count is a detection failure and an all-ones count an allocation failure. A short
// reply, a listed count that differs, or a count of 3 against two records fails the list. An
// unterminated container ID fails with 122.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadListTest,
    ::testing::Values(
        BadListCase{"CountFails", [](FakeFilterDriver& d) { d.failCodes[0x222000] = 31; },
                    "Send KV_IOCTL_GET_DEVICE_NUM ERROR!"},
        BadListCase{"CountShort", [](FakeFilterDriver& d) { d.countReplyBytes = 6; },
                    "Send KV_IOCTL_GET_DEVICE_NUM ERROR!"},
        BadListCase{"CountZero", [](FakeFilterDriver& d) { d.reportedCount = 0; }, "301 Error:Detect hub failed!"},
        BadListCase{"CountHuge", [](FakeFilterDriver& d) { d.reportedCount = 0xFFFFFFFFu; }, "Re-allocate memory ERROR!"},
        BadListCase{"ListFails", [](FakeFilterDriver& d) { d.failCodes[0x222004] = 31; },
                    "Send KV_IOCTL_ENUM_DEVICES ERROR!"},
        BadListCase{"ListShort", [](FakeFilterDriver& d) { d.listReplyBytes = 8 + 15 + 14; },
                    "Send KV_IOCTL_ENUM_DEVICES ERROR!"},
        BadListCase{"ListCountDiffers", [](FakeFilterDriver& d) { d.listedCount = 1; },
                    "Send KV_IOCTL_ENUM_DEVICES ERROR!"},
        BadListCase{"MoreCountedThanListed", [](FakeFilterDriver& d) { d.reportedCount = 3; },
                    "Send KV_IOCTL_ENUM_DEVICES ERROR!"},
        BadListCase{"ContainerIdFails", [](FakeFilterDriver& d) { d.failCodes[0x22202C] = 31; },
                    "KV_IOCTL_GET_CONTAINER_ID ERROR! 31"},
        BadListCase{"InstanceIdFails", [](FakeFilterDriver& d) { d.failCodes[0x222024] = 1167; },
                    "KV_IOCTL_GET_INSTANCE_ID ERROR! 1167"},
        BadListCase{"ContainerIdUnterminated", [](FakeFilterDriver& d) { d.unterminatedContainerIds = true; },
                    "KV_IOCTL_GET_CONTAINER_ID ERROR! 122"}),
    [](const ::testing::TestParamInfo<BadListCase>& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, AFailedOpenStoresTheDetectionText) {
    CaptureLog();
    driver.failOpen = true;
    EXPECT_FALSE(Engine().OpenDevice());
    EXPECT_EQ(engine->LastError(), "301 Error:Detect hub failed!");
    // The open's error code is logged, while LastError keeps the generic detection text.
    EXPECT_THAT(LogText(), HasSubstr("CreateFile ERROR, 2\n"));
    EXPECT_FALSE(engine->IsDriverOpen());
}

TEST_F(EnumerationTest, IdTextsAreRequestedWithTheRecordsHandleAndCapacity) {
    driver.hubs = {MakeHub(0x01020304, 1, 0x0210, kGuidA, "a")};
    ASSERT_TRUE(Engine().OpenDevice());
    std::vector<std::vector<uint8_t>> ids;
    // Container ID requests come before instance ID requests for the record.
    for (const auto& c : driver.calls)
        if (c.code == ::kvflt::KV_IOCTL_GET_CONTAINER_ID || c.code == ::kvflt::KV_IOCTL_GET_INSTANCE_ID)
            ids.push_back(c.input);
    ASSERT_EQ(ids.size(), 2u);
    // Both inputs are zero except for the handle 0x01020304, little-endian at bytes 4–7, and a
    // capacity at byte 8: 40 in the 52-byte container input, 260 in the 272-byte instance input.
    std::vector<uint8_t> container(52, 0), instance(272, 0);
    for (auto* b : {&container, &instance}) {
        (*b)[4] = 0x04, (*b)[5] = 0x03, (*b)[6] = 0x02, (*b)[7] = 0x01;
    }
    container[8] = 40;
    instance[8] = 0x04, instance[9] = 0x01;  // 260
    EXPECT_EQ(ids[0], container);
    EXPECT_EQ(ids[1], instance);
}

}  // namespace

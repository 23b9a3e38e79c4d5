#include "usb/DeviceList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DockHostFixture.h"
#include "usb/FixedText.h"
#include "usb/KvDeviceQuery.h"
#include "usb/ParentHubRead.h"

namespace {

using sim::UsbSide;

// What a scan tells of one device: its record, the versions it found and its companion.
struct Seen {
    std::string instanceId;
    int32_t hub = -1;
    int32_t sd = -1;
    int32_t sim = -1;
    int32_t pd = -1;
    std::string companion;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.instanceId << " hub " << s.hub << " sd " << s.sd << " sim " << s.sim << " pd " << s.pd
               << " companion " << s.companion;
}

class DeviceListTest : public usb_test::DockHostTest {
protected:
    std::vector<Seen> Scan(int32_t pairingMode, bool billboard = false) {
        kvi::DeviceList list;
        if (billboard)
            kvi::BuildBillboardDeviceList(list);
        else
            kvi::BuildHubDeviceList(pairingMode, list);
        if (list.size() >= 2) kvi::SortDevicesByLocation(list, 0, static_cast<std::ptrdiff_t>(list.size()) - 1);
        std::vector<Seen> seen;
        for (const auto& device : list) {
            const kvi::UsbDevInfo* companion = device->Companion();
            seen.push_back({std::string(kvi::FixedText(device->Info().InstanceId)),
                            device->GetVersion(kvi::ComponentType::Hub), device->GetVersion(kvi::ComponentType::SD),
                            device->GetVersion(kvi::ComponentType::SIM), device->GetVersion(kvi::ComponentType::PD),
                            companion ? std::string(kvi::FixedText(companion->InstanceId)) : std::string()});
        }
        kvi::ClearDeviceList(list);
        EXPECT_TRUE(list.empty());
        return seen;
    }

    std::vector<Seen> Expected(int32_t mode) {
        const UsbSide kept = mode == 1 || mode == 3 ? UsbSide::Usb2 : UsbSide::Usb3;
        const UsbSide other = kept == UsbSide::Usb2 ? UsbSide::Usb3 : UsbSide::Usb2;
        const bool attach = mode == 2 || mode == 3;
        const bool readers = kept == UsbSide::Usb2;  // the card readers hang on the USB 2 side
        std::vector<Seen> expected = {
            {HubId(0, kept), 0x0620, -1, -1, -1, attach ? HubId(0, other) : ""},
            {HubId(1, kept), 0x0620, readers ? 0x0105 : -1, readers ? 0x0106 : -1, -1, attach ? HubId(1, other) : ""},
            {HubId(2, UsbSide::Usb3), 0x0620, -1, -1, -1, ""},
        };
        if (mode == 4) {  // both sides stay, sorted by location: USB 2 root port 2 before USB 3 root port 10
            expected = {{HubId(0, UsbSide::Usb2), 0x0620, -1, -1, -1, ""},
                        {HubId(1, UsbSide::Usb2), 0x0620, 0x0105, 0x0106, -1, ""},
                        {HubId(0, UsbSide::Usb3), 0x0620, -1, -1, -1, ""},
                        {HubId(1, UsbSide::Usb3), 0x0620, -1, -1, -1, ""},
                        {HubId(2, UsbSide::Usb3), 0x0620, -1, -1, -1, ""}};
        }
        return expected;
    }
};

// Twins on the outer and on an internal port pair alike whatever order the device tree lists the
// hubs in; foreign hubs (no vendor string, skipped IDs, an identity with a blank) are left out;
// only the USB 2 side of the reader hub carries its SD and SIM versions.
TEST_F(DeviceListTest, SameDevicesVersionsAndCompanionsPerPairingModeInAnyListingOrder) {
    for (int32_t mode : {0, 1, 2, 3, 4}) {
        for (uint32_t seed : {0u, 1u, 2u, 3u, 7u, 11u}) {
            sim::DockModelSettings settings;
            settings.interfaceListingSeed = seed;
            Build(usb_test::DockAmongForeignHubs(), settings);
            EXPECT_EQ(Scan(mode), Expected(mode)) << "mode " << mode << " seed " << seed;
        }
    }
}

// Windows 10, with hubs that answer no string request while the power plan lets them sleep (the
// dock's model choice): before the scan no hub names its identity; the scan switches the plan off
// before it reads any hub and finds the whole dock; once the exit step puts the plan back the hubs
// fall silent again.
TEST_F(DeviceListTest, HubsAsleepUnderThePowerPlanAreFoundOnceTheScanSwitchesThePlanFirst) {
    sim::DockModelSettings settings;
    settings.hubsSilentWhileSuspendAllowed = true;
    Build(usb_test::DockAmongForeignHubs(), settings);
    auto answering = [] {
        std::vector<kvi::KvHubInfo> hubs;
        kvi::QueryKvHubDevice(hubs);
        return std::count_if(hubs.begin(), hubs.end(), [](const kvi::KvHubInfo& h) { return kvi::ReadsKvHubIdentity(h); });
    };
    EXPECT_EQ(answering(), 0);

    EXPECT_EQ(Scan(2), Expected(2));
    EXPECT_EQ(plan->Ac(), 0u);
    EXPECT_EQ(plan->Dc(), 0u);
    EXPECT_EQ(answering(), 5);

    EXPECT_EQ(kvi::PowerManagerUsbHub::GetInstance()->Restore(), kvi::kOk);
    EXPECT_EQ(plan->Ac(), 1u);
    EXPECT_EQ(answering(), 0);
}

TEST_F(DeviceListTest, BillboardFunctionIsListedWithItsPdVersionOnEveryWindows) {
    struct Case {
        uint32_t major, minor;
    };
    for (Case c : {Case{10, 0}, Case{6, 3}, Case{6, 1}}) {
        Build(usb_test::DockAmongForeignHubs());
        UseWindows(c.major, c.minor);
        const std::vector<Seen> expected = {{FunctionId(0, UsbSide::Usb2, 4), -1, -1, -1, 0x0102, ""}};
        EXPECT_EQ(Scan(0, true), expected) << c.major << "." << c.minor;
    }
}

// A hub whose BOS descriptor contradicts itself is an error for that hub: it is dropped, its twin
// stays alone.
TEST_F(DeviceListTest, HubWithMalformedBosIsDropped) {
    Build(usb_test::DockAmongForeignHubs());
    ports->InjectFault(sim::PortFault::DescriptorByte(1, UsbSide::Usb3, 0x0F, std::nullopt, 5, 2));
    const std::vector<Seen> expected = {
        {HubId(1, UsbSide::Usb2), 0x0620, 0x0105, 0x0106, -1, ""},
        {HubId(0, UsbSide::Usb3), 0x0620, -1, -1, -1, HubId(0, UsbSide::Usb2)},
        {HubId(2, UsbSide::Usb3), 0x0620, -1, -1, -1, ""},
    };
    EXPECT_EQ(Scan(2), expected);
}

// A hub whose static string cannot be read is dropped; a failed text string stays empty.
TEST_F(DeviceListTest, HubWhoseStaticStringFailsIsDropped) {
    Build(usb_test::DockAmongForeignHubs());
    ports->InjectFault(sim::PortFault::FailedDescriptor(2, UsbSide::Usb3, 3, 0x84));
    std::vector<kvi::KvHubInfo> hubs;
    ASSERT_EQ(kvi::CollectKvHubs(hubs), 4);
    for (const kvi::KvHubInfo& hub : hubs) EXPECT_NE(kvi::FixedText(hub.InstanceId), HubId(2, UsbSide::Usb3));
}

// The scan's patches, as a hub's strings come out of it in its record: a static string holding
// "USB" counts as absent (0xFF, the rest cleared); the first code of the 5869 family ("5869", "60",
// '7' at 1-7) reads as its successor's ('9' at 5, '2' at 12); a dynamic, firmware or vendor string
// holding "USB" starts with 0. Near misses stay as the hub sent them.
TEST_F(DeviceListTest, TheScanPatchesTheHubStrings) {
    struct Case {
        const char* name;
        void (*describe)(sim::HubStringFacts&);
        std::string staticText, dynamicText, firmwareText, vendorText;
    };
    const std::string plainStatic = "358690016469015869001";
    const std::string plainDynamic = "0010000008";
    const std::string plainFirmware = "KV FW 1.00";
    const std::string plainVendor = "100000000000000";
    const Case cases[] = {
        {"as sent", [](sim::HubStringFacts&) {}, plainStatic, plainDynamic, plainFirmware, plainVendor},
        {"USB in the static string", [](sim::HubStringFacts& f) { f.staticTail = "USB"; },
         std::string(1, '\xFF'), plainDynamic, plainFirmware, plainVendor},
        {"first 5869 code", [](sim::HubStringFacts& f) { f.codeSuffix = "607"; },
         "358699076469215869001", plainDynamic, plainFirmware, plainVendor},
        {"5869 code 606", [](sim::HubStringFacts& f) { f.codeSuffix = "606"; },
         "358696066469015869001", plainDynamic, plainFirmware, plainVendor},
        {"5869 code 617", [](sim::HubStringFacts& f) { f.codeSuffix = "617"; },
         "358696176469015869001", plainDynamic, plainFirmware, plainVendor},
        {"5868 code 607", [](sim::HubStringFacts& f) { f.chipCode = "5868"; f.codeSuffix = "607"; },
         "358686076469015869001", plainDynamic, plainFirmware, plainVendor},
        {"USB in the dynamic string", [](sim::HubStringFacts& f) { f.firmwareDigits = "0USB0000"; },
         plainStatic, std::string(1, '\0') + "0USB00008", plainFirmware, plainVendor},
        {"USB in the firmware string", [](sim::HubStringFacts& f) { f.firmware = "FW USB 2"; },
         plainStatic, plainDynamic, std::string(1, '\0') + "W USB 2", plainVendor},
        {"usb in the firmware string", [](sim::HubStringFacts& f) { f.firmware = "FW usb 2"; },
         plainStatic, plainDynamic, "FW usb 2", plainVendor},
        {"USB in the vendor string", [](sim::HubStringFacts& f) { f.vendorTail = "USB"; },
         plainStatic, plainDynamic, plainFirmware, std::string(1, '\0') + "00000000000000USB"},
    };
    auto field = [](const char (&bytes)[kvi::kHubStringSize]) { return std::string(bytes, kvi::kHubStringSize); };
    auto padded = [](std::string text) {
        text.resize(kvi::kHubStringSize, '\0');
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DockDescription d = usb_test::DockAmongForeignHubs();
        c.describe(d.hubs[2].strings);
        Build(d);
        std::vector<kvi::KvHubInfo> hubs;
        kvi::CollectKvHubs(hubs);
        auto hub = std::find_if(hubs.begin(), hubs.end(), [&](const kvi::KvHubInfo& h) {
            return kvi::FixedText(h.InstanceId) == HubId(2, UsbSide::Usb3);
        });
        ASSERT_NE(hub, hubs.end());
        EXPECT_EQ(field(hub->StaticString), padded(c.staticText));
        EXPECT_EQ(field(hub->DynamicString), padded(c.dynamicText));
        EXPECT_EQ(field(hub->FirmwareString), padded(c.firmwareText));
        EXPECT_EQ(field(hub->VendorString), padded(c.vendorText));
    }
}

TEST_F(DeviceListTest, QueryStopsAtThirtyTwoHubs) {
    sim::DockDescription d;
    d.rootHub.usb2Ports = 20;
    d.rootHub.usb3Ports = 20;
    for (uint32_t i = 0; i < 20; ++i) d.hubs.push_back(sim::HubDescription::Twin(0x40 + i, 0x80 + i, usb_test::Part()));
    Build(d);
    std::vector<kvi::KvHubInfo> hubs;
    EXPECT_EQ(kvi::QueryKvHubDevice(hubs), 32);
}

TEST_F(DeviceListTest, SortOrdersByUnsignedLocation) {
    const uint64_t codes[] = {0x0102030000000000, 0x8100000000000000, 0x0100000000000000, 0x010A010000000000,
                              0x0102000000000000, 0xFF00000000000000, 0x0102030000000000};
    kvi::DeviceList list;
    for (uint64_t code : codes) {
        kvi::KvDevInfo info;
        info.LocationCode = code;
        list.push_back(std::make_unique<kvi::KvDevice>(info));
    }
    kvi::SortDevicesByLocation(list, 0, static_cast<std::ptrdiff_t>(list.size()) - 1);
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1]->Info().LocationCode, list[i]->Info().LocationCode) << i;
    EXPECT_EQ(list.back()->Info().LocationCode, 0xFF00000000000000u);
}

}  // namespace

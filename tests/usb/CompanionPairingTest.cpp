#include "usb/CompanionPairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "usb/FixedText.h"

namespace {

kvi::KvHubInfo Hub(const std::string& path, const std::string& key, uint16_t bcdUsb, uint64_t location,
                   bool connectable, const std::string& instanceId) {
    kvi::KvHubInfo hub;
    kvi::SetFixedText(hub.InterfacePath, path);
    kvi::SetFixedText(hub.CompanionKey, key);
    kvi::SetFixedText(hub.InstanceId, instanceId);
    hub.DeviceDescriptor[2] = static_cast<uint8_t>(bcdUsb);
    hub.DeviceDescriptor[3] = static_cast<uint8_t>(bcdUsb >> 8);
    hub.LocationCode = location;
    hub.PortUserConnectable = connectable ? 1 : 0;
    return hub;
}

// Two outer twins (USB 3 on root port 10, USB 2 on root port 2); on their port 1 two internal
// twins, and on those twins' port 1 two more. Internal hubs' keys are still their parents'
// instance IDs.
std::vector<kvi::KvHubInfo> Twins() {
    return {
        Hub("p3", "p2", 0x0320, 0x010A000000000000, true, "U3"),
        Hub("p2", "p3", 0x0210, 0x0102000000000000, true, "U2"),
        Hub("c2", "U2", 0x0210, 0x0102010000000000, false, "C2"),
        Hub("c3", "U3", 0x0320, 0x010A010000000000, false, "C3"),
        Hub("g3", "C3", 0x0320, 0x010A010100000000, false, "G3"),
        Hub("g2", "C2", 0x0210, 0x0102010100000000, false, "G2"),
    };
}

std::string Text(const char (&field)[kvi::kDevicePathSize]) { return std::string(kvi::FixedText(field)); }

std::string KeyOf(const std::vector<kvi::KvHubInfo>& records, const std::string& path) {
    for (const kvi::KvHubInfo& r : records) {
        if (Text(r.InterfacePath) == path) return Text(r.CompanionKey);
    }
    return "?";
}

// Internal twins at every depth are linked through their twin parents, also when the device tree
// lists children before their parents.
TEST(CompanionPairingTest, InternalTwinsPairInAnyOrder) {
    std::vector<kvi::KvHubInfo> records = Twins();
    for (int round = 0; round < 2; ++round) {
        std::vector<kvi::KvHubInfo> listed = records;
        if (round == 1) std::reverse(listed.begin(), listed.end());
        kvi::MatchCompanionHubs(listed);
        EXPECT_EQ(KeyOf(listed, "c2"), "c3") << round;
        EXPECT_EQ(KeyOf(listed, "c3"), "c2") << round;
        EXPECT_EQ(KeyOf(listed, "g2"), "g3") << round;
        EXPECT_EQ(KeyOf(listed, "g3"), "g2") << round;
    }
}

// Internal hubs whose locations differ at two levels, or where one side has a port the other
// lacks, stay apart.
TEST(CompanionPairingTest, InternalHubsAtIncompatibleLocationsStayApart) {
    for (uint64_t location : {0x010A020000000000ull, 0x010A010100000000ull}) {
        std::vector<kvi::KvHubInfo> records = Twins();
        records.resize(4);
        records[3].LocationCode = location;
        kvi::MatchCompanionHubs(records);
        EXPECT_EQ(KeyOf(records, "c2"), "U2") << std::hex << location;
        EXPECT_EQ(KeyOf(records, "c3"), "U3") << std::hex << location;
    }
}

TEST(CompanionPairingTest, PairingModesKeepAndAttachAsTheModeSays) {
    struct Case {
        int32_t mode;
        std::vector<std::string> kept;
        std::vector<std::string> companions;
    };
    const Case cases[] = {
        {0, {"p3"}, {""}},
        {1, {"p2"}, {""}},
        {2, {"p3"}, {"U2"}},
        {3, {"p2"}, {"U3"}},
        {7, {"p3", "p2"}, {"", ""}},
    };
    for (const Case& c : cases) {
        std::vector<kvi::KvHubInfo> records = {Twins()[0], Twins()[1]};
        kvi::PairCompanionHubs(records, c.mode);
        ASSERT_EQ(records.size(), c.kept.size()) << c.mode;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(Text(records[i].InterfacePath), c.kept[i]) << c.mode;
            const std::string companion =
                records[i].Companion ? std::string(kvi::FixedText(records[i].Companion->InstanceId)) : "";
            EXPECT_EQ(companion, c.companions[i]) << c.mode;
        }
    }
}

}  // namespace

// The Power Delivery image checks of kvi::KvPdCtrl: the version and port an image gives, and the
// images it refuses before anything reaches a dock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdDockFixture.h"
#include "programmers/pd/KvPdCtrl.h"

namespace {

using pd_test::Bytes;
using pd_test::PdImageBuilder;

struct ImageCase {
    const char* name;
    Bytes image;
    kvi::Result expected;
    uint32_t version;
    int32_t port;
};

Bytes WithSlave(Bytes image, uint8_t slave) {
    image[32722] = slave;
    return image;
}

class KvPdImageTest : public pd_test::PdDockTest {
protected:
    void SetUp() override { Build(pd_test::PdDock(pd_test::RunningPd(100, 2))); }
};

TEST_F(KvPdImageTest, GetBinFwVersionReadsVersionAndPortOrRefusesTheImage) {
    const ImageCase cases[] = {
        {"32 KB, port 0", PdImageBuilder().Version(1234).Build(), kvi::kOk, 0x1234, 0},
        {"port 1", PdImageBuilder().Version(1234).Port(1).Build(), kvi::kOk, 0x1234, 1},
        {"48 KB, 'S' kind", PdImageBuilder().SizeKb(48).Kind('S').Version(101).Build(), kvi::kOk, 0x0101, 0},
        {"64 KB, five digits", PdImageBuilder().SizeKb(64).Version(12345).Build(), kvi::kOk, 0x12345, 0},
        {"slave address 0x22", WithSlave(PdImageBuilder().Build(), 0x22), kvi::kImageInvalid, 0, 0},
        {"32 KB whose digits say 64", PdImageBuilder().SizeDigits(64).Build(), kvi::kImageInvalid, 0, 0},
        {"signature broken", PdImageBuilder().WrongSignature().Build(), kvi::kImageInvalid, 0, 0},
        {"kind 'X'", PdImageBuilder().Kind('X').Build(), kvi::kImageInvalid, 0, 0},
        {"too short for the version", Bytes(300, 0x11), kvi::kImageInvalid, 0, 0},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        kvi::KvPdCtrl programmer;
        kvi::IspItem item;
        item.PdIndex = 7;
        item.FwPath = WriteImage("pd.bin", c.image);
        EXPECT_EQ(programmer.GetBinFwVersion(nullptr, &item), c.expected);
        if (c.expected != kvi::kOk) continue;
        EXPECT_EQ(item.Version, c.version);
        EXPECT_EQ(item.PdIndex, c.port);
    }
}

TEST_F(KvPdImageTest, WithoutTheSlaveAddressCheckThePortComesFromTheItem) {
    Build(pd_test::PdDock(pd_test::RunningPd(100, 2)), "SkipPdSlaveAddressChecking=1");
    for (int32_t port : {1, 2}) {
        SCOPED_TRACE(port);
        kvi::KvPdCtrl programmer;
        kvi::IspItem item;
        item.PdIndex = port;
        item.FwPath = WriteImage("pd.bin", WithSlave(PdImageBuilder().Version(1234).Build(), 0x22));
        EXPECT_EQ(programmer.GetBinFwVersion(nullptr, &item), port == 1 ? kvi::kOk : kvi::kImageInvalid);
        EXPECT_EQ(item.PdIndex, port);
    }
}

TEST_F(KvPdImageTest, AMissingFileKeepsTheLoadersCode) {
    kvi::KvPdCtrl programmer;
    kvi::IspItem item;
    item.FwPath = L"Z:\\nowhere\\pd.bin";
    EXPECT_EQ(programmer.GetBinFwVersion(nullptr, &item), kvi::kFileOpenFailed);
}

TEST_F(KvPdImageTest, TheSettingsAreReadOnceWithTheirDefaults) {
    {
        kvi::KvPdCtrl programmer;
        EXPECT_FALSE(programmer.ReadAdcSetting());
        EXPECT_TRUE(programmer.BlockOldSetPdToSinkFail());
        EXPECT_EQ(programmer.DelayTimeAfterEraseBlock(), 500u);
    }
    Build(pd_test::PdDock(pd_test::RunningPd(100, 2)),
          "ReadADC=2\r\nBlockOldSetPdToSinkFail=0\r\nDelayTimeAfterEraseBlock=20");
    kvi::KvPdCtrl programmer;
    EXPECT_FALSE(programmer.ReadAdcSetting()) << "only 1 sets it";
    EXPECT_FALSE(programmer.BlockOldSetPdToSinkFail());
    EXPECT_EQ(programmer.DelayTimeAfterEraseBlock(), 20u);
}

}  // namespace

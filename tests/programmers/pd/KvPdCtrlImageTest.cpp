// The Power Delivery image checks of kvi::KvPdCtrl: the version and port an image gives, and the
// images it refuses before anything reaches a dock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PdDockFixture.h"
#include "programmers/pd/KvPdCtrl.h"
#include "engine/IspEx.h"
#include "support/HubImageBuilder.h"
#include "support/TiPdImageBuilder.h"

namespace {

using pd_test::Bytes;
using pd_test::PdImageBuilder;

struct ImageCase {
    const char* name;
    Bytes image;
    kvi::Result expected;
    uint32_t version;
    int32_t port;
    // The one line a refusal says; null where the checksum line says it with its sums.
    const char* said = nullptr;
};

// A 32 KB image one byte short of its end, or with one byte too many.
Bytes CutImage() {
    Bytes image = PdImageBuilder().Build();
    image.pop_back();
    return image;
}
Bytes LongImage() {
    Bytes image = PdImageBuilder().Build();
    image.push_back(0xFF);
    return image;
}

constexpr const char* kNoSignature =
    "Image refused: the file is no image of the hub maker's Power Delivery controller: its bytes 249 to 255 hold no "
    "signature such as \"DSPI32K\".";

class KvPdImageTest : public pd_test::PdDockTest {
protected:
    void SetUp() override { Build(pd_test::PdDock(pd_test::RunningPd(100, 2))); }

    // Whether a request that writes or erases flash reached the dock: a flash write or erase to the
    // hub (0x83, 0xA3), a write to the controller through the bridge (sub-command 4), or a flash
    // request of the Billboard function (0x03, 0x04 OUT).
    bool WriteOrEraseSent() const {
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            const bool bridgeWrite = e.setup.request == 0xA9 && e.setup.requestType == 0x40 && (e.setup.value & 0xFF) == 4;
            if (e.setup.request == 0x83 || e.setup.request == 0xA3 || bridgeWrite) return true;
        }
        for (const sim::WinUsbRequestEntry& e : winUsb->Requests()) {
            if (e.setup.request == 0x83 && (e.setup.value & 0xFF) >= 3 && (e.setup.value & 0xFF) <= 4) return true;
        }
        return false;
    }
};

TEST_F(KvPdImageTest, GetBinFwVersionReadsVersionAndPortOrRefusesTheImage) {
    const ImageCase cases[] = {
        {"32 KB, port 0", PdImageBuilder().Version(1234).Build(), kvi::kOk, 0x1234, 0},
        {"port 1", PdImageBuilder().Version(1234).Port(1).Build(), kvi::kOk, 0x1234, 1},
        {"48 KB, 'S' kind", PdImageBuilder().SizeKb(48).Kind('S').Version(101).Build(), kvi::kOk, 0x0101, 0},
        {"64 KB, five digits", PdImageBuilder().SizeKb(64).Version(12345).Build(), kvi::kOk, 0x12345, 0},
        {"slave address 0x22", PdImageBuilder().SlaveAddress(0x22).Build(), kvi::kImageInvalid, 0, 0,
         "Image refused: the file names no Power Delivery controller: its byte 32722 holds 0x22, where 0x21 names "
         "controller 0 and 0x61 controller 1."},
        {"32 KB whose digits say 64", PdImageBuilder().SizeDigits(64).Build(), kvi::kImageInvalid, 0, 0,
         "Image refused: the file holds 32768 bytes, its header declares a Power Delivery image of 65536 bytes."},
        // Cut short, as a broken download leaves it, or with a byte too many: not the image its header declares.
        {"one byte short", CutImage(), kvi::kImageInvalid, 0, 0,
         "Image refused: the file holds 32767 bytes, its header declares a Power Delivery image of 32768 bytes."},
        {"a byte too many", LongImage(), kvi::kImageInvalid, 0, 0,
         "Image refused: the file holds 32769 bytes, its header declares a Power Delivery image of 32768 bytes."},
        {"signature broken", PdImageBuilder().WrongSignature().Build(), kvi::kImageInvalid, 0, 0, kNoSignature},
        {"kind 'X'", PdImageBuilder().Kind('X').Build(), kvi::kImageInvalid, 0, 0, kNoSignature},
        {"too short for the version", Bytes(300, 0x11), kvi::kImageInvalid, 0, 0, kNoSignature},
        // Images of other chips.
        {"TI's controller's full image", testing_support::TiPdImageBuilder().Full(), kvi::kImageInvalid, 0, 0,
         kNoSignature},
        {"a hub image", testing_support::HubImageBuilder(3).SizeKb(64).Build(), kvi::kImageInvalid, 0, 0, kNoSignature},
        // Its stored checksum no longer the sum of its bytes: damaged on its way.
        {"64 bytes zeroed inside", pd_test::DamagedImage(), kvi::kImageInvalid, 0, 0},
        {"its checksum wrong", PdImageBuilder().WrongChecksum().Build(), kvi::kImageInvalid, 0, 0},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        kvi::KvPdCtrl programmer;
        hubdock::Events events;
        const CallbackRecord reports = events.AsRecord();
        programmer.SetCallback(&reports);
        kvi::IspItem item;
        item.PdIndex = 7;
        item.FwPath = WriteImage("pd.bin", c.image);
        EXPECT_EQ(programmer.GetBinFwVersion(nullptr, &item), c.expected);
        std::vector<std::string> errors;
        for (const auto& [type, text] : events.texts)
            if (type == kCbErrorText) errors.push_back(text);
        if (c.expected != kvi::kOk) {
            EXPECT_EQ(errors.size(), 1u) << "one line says why";
            if (c.said != nullptr) {
                EXPECT_EQ(errors, std::vector<std::string>{c.said});
            }
            continue;
        }
        EXPECT_TRUE(errors.empty());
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
        item.FwPath = WriteImage("pd.bin", PdImageBuilder().Version(1234).SlaveAddress(0x22).Build());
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

// ---- a file damaged on its way ----

enum class Road { Bridge, WinUsb, SharedFlash };

struct DamagedCase {
    const char* name;
    Road road;
};

// The right length, 64 bytes zeroed inside, its stored checksum as it was: stamped with a fresh
// checksum it would be a bank the controller boots. The agent's update refuses it (its version read
// checks it first), and so does the programmer's Isp alone on each road, before anything is erased
// or written; the controller keeps its banks and the version it ran.
TEST_F(KvPdImageTest, EveryRoadRefusesADamagedFileAndTheControllerKeepsItsFirmware) {
    const DamagedCase cases[] = {
        {"through the hub's bridge", Road::Bridge},
        {"over WinUSB", Road::WinUsb},
        {"in the flash the hub shares", Road::SharedFlash},
    };
    constexpr uint32_t kSharedAddress = 0x10000;
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PdControllerDescription pd = pd_test::RunningPd(pd_test::kOldVersion, 2);
        sim::DockDescription d = pd_test::PdDock(pd);
        if (c.road == Road::WinUsb) {
            pd.updateMethod = 0;
            d = pd_test::BillboardDock(pd);
        } else if (c.road == Road::SharedFlash) {
            m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nP000=" + hubdock::Fields(pd_test::SharedFlashPartRecord(64)) + "\n");
            d = pd_test::PdDock(pd_test::SharedFlashPd(kSharedAddress), {"6469", "5869"});
            d.hubs[0].flashImages.push_back({kSharedAddress, pd_test::Image(32, pd_test::kOldVersion)});
        }
        Build(d);
        std::unique_ptr<kvi::KvDevice> device = Scanned(c.road == Road::WinUsb);
        ASSERT_TRUE(device);
        const Bytes flash = dock->Hub(0).Flash()->Array();
        const sim::KvPdController::Bank bank0 = Pd().BankBytes(0, 0);
        const sim::KvPdController::Bank bank1 = Pd().BankBytes(0, 1);
        dock->ClearRequests();
        kvi::IspItem item;
        MakeItem(item, pd_test::DamagedImage());
        EXPECT_EQ(agent->UpdateFw(device.get(), &item, 1, false), kvi::kImageInvalid);
        // The programmer alone, on the hub the engine has selected (or the Billboard function).
        if (c.road != Road::WinUsb) {
            CIspEx& engine = *CIspEx::GetInstance();
            ASSERT_TRUE(engine.OpenDevice());
            ASSERT_EQ(engine.SelectHubByDevice(device.get()), kvi::kOk);
        }
        kvi::KvPdCtrl programmer;
        EXPECT_EQ(programmer.Isp(device.get(), &item), kvi::kImageInvalid);
        EXPECT_FALSE(WriteOrEraseSent());
        EXPECT_TRUE(dock->Hub(0).Flash()->Array() == flash);
        EXPECT_TRUE(Pd().BankBytes(0, 0) == bank0);
        EXPECT_TRUE(Pd().BankBytes(0, 1) == bank1);
        EXPECT_EQ(Pd().Version(0), pd_test::kOldVersion);
    }
}

}  // namespace

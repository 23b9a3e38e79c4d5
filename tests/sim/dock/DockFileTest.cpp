// The dock file: what a described dock becomes, and the malformed files that are refused with a
// message naming the section and key.
#include "sim/dock/DockFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/chips/TiPdChip.h"
#include "sim/dock/DockFirmware.h"
#include "sim/dock/HubStringModel.h"
#include "sim/dock/VirtualDock.h"
#include "support/DockImages.h"
#include "support/PdImageBuilder.h"
#include "support/ScalerImages.h"
#include "support/ScratchFolder.h"
#include "support/TiPdImageBuilder.h"

namespace {

// Each test writes its text to dock.ini and reads it, filling both `dock` and the model
// `settings`. A refusal leaves its message in `error`.
class DockFileTest : public ::testing::Test {
protected:
    // Writes `text` as the dock file and reads it.
    bool Read(const std::string& text) {
        m_scratch.Write("dock.ini", text);
        // The file is overwritten on each call, so a later Read in the same test sees only its own
        // text.
        return sim::DockFile::Read(m_scratch.Path("dock.ini"), dock, settings, error);
    }

    testing_support::ScratchFolder m_scratch;
    sim::DockDescription dock;
    // Model behaviour the file can change, such as whether the hub splits data writes by page.
    // Read writes it alongside the description.
    sim::DockModelSettings settings;
    std::string error;
};

// A full file with a comment line, a [Dock] section and two hubs, the second hanging below the
// first.
TEST_F(DockFileTest, AFileDescribesHubsTheirSidesStringsPlaceAndFlash) {
    m_scratch.Write("images/hub.bin", std::string("\x01\x02\x03", 3));
    // Handles are taken in hexadecimal or decimal (0x41, 33). One Version sets bcdDevice on both
    // sides. FlashImages holds address-and-file pairs split by semicolons, here naming the same
    // file twice.
    ASSERT_TRUE(Read("; two hubs\n"
                     "[Dock]\nListSerial = 7\n"
                     "[Hub1]\nUsb3Handle = 0x41\nUsb2Handle = 33\nVersion = 0x0101\nModel = 6807\nChipCode = 5906\n"
                     "Bonding = 4\nRootPort = 2\nFlashId = EF 40 14\nFlashSize = 0x80000\nFlashPageSize = 128\n"
                     "FlashStatus = 0x1C\nFlashImages = 0x8000 images/hub.bin; 0x10 images/hub.bin\n"
                     "[Hub2]\nSides = usb2\nParent = 1\nParentPort = 3\nBootsMaskRom = 1\n"))
        << error;
    EXPECT_EQ(dock.listSerial, 7u);
    ASSERT_EQ(dock.hubs.size(), 2u);
    const sim::HubDescription& first = dock.hubs[0];
    ASSERT_TRUE(first.usb3 && first.usb2);
    EXPECT_EQ(first.usb3->handle, 0x41u);
    EXPECT_EQ(first.usb2->handle, 33u);
    // No product id is given, so the side keeps the value it starts with.
    EXPECT_EQ(first.usb3->pid, 0x0625) << "a side's own defaults stay";
    EXPECT_EQ(first.usb3->bcdDevice, 0x0101);
    EXPECT_EQ(first.usb2->bcdDevice, 0x0101);
    EXPECT_EQ(first.strings.model, "6807");
    EXPECT_EQ(first.strings.chipCode, "5906");
    EXPECT_EQ(first.strings.bonding, '4');
    EXPECT_EQ(first.rootPort, 2);
    ASSERT_TRUE(first.flash);
    EXPECT_EQ(first.flash->sizeBytes, 0x80000u);
    EXPECT_EQ(first.flash->pageSize, 128u);
    // FlashId becomes the part's reply to ID command 0x9F.
    ASSERT_NE(first.flash->FindIdReply(0x9F), nullptr);
    EXPECT_EQ(first.flash->FindIdReply(0x9F)->bytes, (std::vector<uint8_t>{0xEF, 0x40, 0x14}));
    EXPECT_EQ(first.flashStatus, 0x1C);
    ASSERT_EQ(first.flashImages.size(), 2u);
    EXPECT_EQ(first.flashImages[0].address, 0x8000u);
    EXPECT_EQ(first.flashImages[0].bytes, (std::vector<uint8_t>{1, 2, 3})) << "relative to the dock file's folder";
    EXPECT_EQ(first.flashImages[1].address, 0x10u);

    const sim::HubDescription& second = dock.hubs[1];
    EXPECT_FALSE(second.usb3);
    ASSERT_TRUE(second.usb2);
    EXPECT_EQ(second.usb2->handle, 0x22u) << "the default handle of hub 2";
    // Parent = 1 names section Hub1, which is stored as hub index 0.
    EXPECT_EQ(second.parent, 0u);
    EXPECT_EQ(second.parentPort, 3);
    // With no FlashId the optional flash stays empty, even though other flash keys have defaults.
    EXPECT_FALSE(second.flash) << "no FlashId: no part";
    EXPECT_TRUE(second.bootsMaskRom);
}

// A controller described by KvPd, PdMethod and a bank file, plus the other ways the file shapes
// the vendor text and the model settings.
TEST_F(DockFileTest, AHubCanCarryThePowerDeliveryControllerItsVendorStringNames) {
    m_scratch.Write("pd.bin", std::string("\x50\x44\x00", 3));
    ASSERT_TRUE(Read("[Hub1]\nModel = 6431\nKvPd = 1\nPdMethod = 2\nPdBank0 = pd.bin\n")) << error;
    ASSERT_EQ(dock.hubs.size(), 1u);
    const sim::HubDescription& hub = dock.hubs[0];
    EXPECT_TRUE(hub.strings.kvPd);
    ASSERT_TRUE(hub.pd.has_value());
    EXPECT_EQ(hub.pd->updateMethod, 2);
    EXPECT_EQ(hub.pd->controllers.at(0).bank0, (std::vector<uint8_t>{0x50, 0x44, 0x00}));
    // PdBank1 is not given, so the second bank stays empty.
    EXPECT_TRUE(hub.pd->controllers.at(0).bank1.empty());
    // Named at character 12, where the dialog looks for it; character 2 asks for nothing.
    EXPECT_EQ(sim::HubStringModel(hub.strings).VendorText(), "100000000000100");
    // PdMethod 2 with no shared flash address leaves the page-splitting setting off.
    EXPECT_FALSE(settings.hubSplitsDataWritesByPage) << "the model's default";

    // A controller that keeps its firmware in the hub's flash: the hub programs it page by page.
    ASSERT_TRUE(Read("[Hub1]\nModel = 6469\nFlashId = EF 40 14\nKvPd = 1\nPdMethod = 1\n"
                     "PdSharedFlashAddress = 0x10000\n"))
        << error;
    EXPECT_TRUE(settings.hubSplitsDataWritesByPage);

    // This reads again into the same `dock`. hubs[0] having no controller shows the earlier
    // reading did not survive, and character 12 of the vendor text drops back to 0.
    ASSERT_TRUE(Read("[Hub1]\nModel = 6431\n")) << error;
    EXPECT_FALSE(dock.hubs[0].pd.has_value()) << "no controller unless described";
    EXPECT_EQ(sim::HubStringModel(dock.hubs[0].strings).VendorText(), "100000000000000");

    // FirmwareUpdateIo touches only character 2 and adds no controller.
    ASSERT_TRUE(Read("[Hub1]\nModel = 6431\nFirmwareUpdateIo = 1\n")) << error;
    EXPECT_FALSE(dock.hubs[0].pd.has_value());
    EXPECT_EQ(sim::HubStringModel(dock.hubs[0].strings).VendorText(), "101000000000000")
        << "the firmware-update I/O step asked at character 2";
}

// Every chip the dock file can place behind a hub, each booting the firmware of its file: the
// versions a look at the dock finds are those the files carry.
TEST_F(DockFileTest, EveryChipBehindAHubRunsTheFirmwareOfItsFile) {
    // Stores `bytes` under `name` in the scratch folder, where the dock file's relative paths find
    // them.
    const auto write = [this](const std::string& name, const std::vector<uint8_t>& bytes) {
        m_scratch.Write(name, std::string(bytes.begin(), bytes.end()));
    };
    // Built in code so RunningFirmware can make a hub image for model 6469, chip code 5869 and
    // version 0x0101. The `hub` text below gives the same three values.
    sim::HubDescription series3 = sim::HubDescription::Twin(0x31, 0x21, sim::SpiFlashPart{});
    series3.strings.model = "6469";
    series3.strings.chipCode = "5869";
    series3.usb3->bcdDevice = series3.usb2->bcdDevice = 0x0101;
    write("hub.bin", testing_support::RunningFirmware(series3)->Build());
    // The version 1201 is decimal. The listing below prints it in hexadecimal as 4B1.
    write("pd.bin", testing_support::PdImageBuilder().Version(1201).Build());
    write("ti.bin", testing_support::TiPdImageBuilder().Version(0x0301).Full());
    write("rtk.bin", testing_support::ScalerImageBuilder(0x2000).Version(0x100, {0, 0, 4, 1, 9}).Build());
    write("mst.bin", testing_support::ScalerImageBuilder(0x2000).Version(0x200, {0, 5, 1}).Build());
    write("mcu.bin", testing_support::ScalerImageBuilder(0x400).Version(0x80, {6, 1}).Build());
    // The key lines both hubs share: their flash part and the hub image at address 0.
    const std::string hub = "Version = 0x0101\nModel = 6469\nChipCode = 5869\nFlashId = EF 40 14\n"
                            "FlashImages = 0 hub.bin\n";
    // Hub1 gets the vendor's controller with a Billboard function on port 3, a Realtek scaler and
    // an MCU. Hub2 sits on root port 3 and gets a TI controller and an MStar scaler. Each version
    // offset, address and length matches the argument of its image builder above: 0x100, 0x80 and
    // 2, 0x200 and 3.
    ASSERT_TRUE(Read("[Hub1]\n" + hub +
                     "KvPd = 1\nPdBank0 = pd.bin\nPdAcceptsSink = 0\nPdBillboardPort = 3\n"
                     "RealtekScaler = 1\nRealtekFlash = 0 rtk.bin\nRealtekVersionOffset = 0x100\n"
                     "Mcu = 1\nMcuAprom = mcu.bin\nMcuVersionOffset = 0x80\nMcuVersionLength = 2\n"
                     "McuLoaderVersion = 0x31\n"
                     "[Hub2]\n" + hub + "RootPort = 3\n"
                     "TiPd = 1\nTiPdFlash = ti.bin\nTiPdSlaveAddress = 0x22\nTiPdBootFlags = 0x10\n"
                     "MStarScaler = 1\nMStarFlash = 0 mst.bin\nMStarVersionAddress = 0x200\n"
                     "MStarVersionLength = 3\n"))
        << error;
    const sim::HubDescription& first = dock.hubs[0];
    EXPECT_TRUE(first.strings.kvPd && first.strings.realtekScaler && first.strings.mcu);
    EXPECT_FALSE(first.strings.tiPd || first.strings.mstarScaler);
    // PdAcceptsSink = 0 clears the controller's acceptsSink.
    EXPECT_FALSE(first.pd->controllers.at(0).acceptsSink);
    ASSERT_FALSE(first.portDevices.empty());
    // PdBillboardPort adds a WinUSB device on the hub's port 3. It is the last of the port
    // devices.
    EXPECT_TRUE(first.portDevices.back().winUsb) << "the Billboard function";
    EXPECT_EQ(first.portDevices.back().port, 3);
    EXPECT_EQ(first.bridgedChips.size(), 2u);
    EXPECT_TRUE(dock.hubs[1].strings.tiPd && dock.hubs[1].strings.mstarScaler);

    // The virtual dock boots each chip from the image its description carries. The listing then
    // shows what a look at the dock finds.
    sim::VirtualDock virtualDock(dock);
    std::vector<std::string> seen;
    // Each entry is formatted as the 1-based hub number, the component and the version. A chip
    // that reports no version shows "none".
    for (const sim::DockChip& chip : sim::DockFirmware::List(virtualDock)) {
        char version[16] = "none";
        // %X prints uppercase hexadecimal with no prefix, so 0x0101 shows as 101 and 1201 as 4B1.
        if (chip.firmware.version) std::snprintf(version, sizeof version, "%X", *chip.firmware.version);
        seen.push_back(std::to_string(chip.hub + 1) + " " + chip.firmware.component + " " + version);
    }
    // Per hub the hub firmware comes first, then the chips behind it. The TI image's version
    // 0x0301 shows as "2 pd 301".
    EXPECT_EQ(seen, (std::vector<std::string>{"1 hub 101", "1 pd 4B1", "1 ds 401", "1 mcu 601", "2 hub 101",
                                              "2 pd 301", "2 ds 501"}));
    // The second hub's TI controller boots region 1 first (boot flag bit 4) and answers at 0x22.
    auto& ti = static_cast<sim::TiPdChip&>(virtualDock.Hub(1).Chip(0));
    // TiPdBootFlags = 0x10 is 1 << 4, so bit 4 is set and region 1 boots.
    EXPECT_EQ(ti.BootedRegion(), 1);
}

// Every malformed file must fail, name the file and the offending key, and leave the caller's
// description as it was.
TEST_F(DockFileTest, MalformedFilesAreRefusedNamingTheKeyAndLeaveTheDescription) {
    struct Case {
        const char* text;
        const char* message;  // what the error must hold
    };
    // Each case is a whole file that must fail and a fragment of its message. Fragments ending in
    // an opening quote check only which key is blamed. Keys of a chip are refused while the chip's
    // own key is absent or 0. PdSharedFlashAddress must fit the flash, must be exactly 0x10000,
    // and is refused for any PdMethod other than 1.
    const Case cases[] = {
        {"[Hub1]\nVersion = 0x10000\n", "[Hub1] Version: \"0x10000\" is not a number from 0 to 0xFFFF"},
        {"[Hub1]\nVersion = 12ab\n", "[Hub1] Version: \"12ab\" is not a number"},
        {"[Hub1]\nVersion =\n", "[Hub1] Version: \"\" is not a number"},
        {"[Hub1]\nVersion = -1\n", "[Hub1] Version: \"-1\" is not a number"},
        {"[Hub1]\nVersoin = 1\n", "[Hub1] Versoin: unknown key"},
#ifndef _WIN32
        // The Windows build's INI reader (the profile functions) gives a repeated key its first
        // value and cannot tell that it was repeated.
        {"[Hub1]\nVersion = 1\nVersion = 2\n", "[Hub1] Version: given more than once"},
#endif
        {"[Hub1]\nSides = usb4\n", "[Hub1] Sides: \"usb4\" is neither usb3 nor usb2"},
        {"[Hub1]\nSides = usb2\nUsb3Handle = 5\n", "[Hub1] Usb3Handle: the hub has no such side"},
        {"[Hub1]\nBonding = 48\n", "[Hub1] Bonding: \"48\" is not one character"},
        {"[Hub1]\nModel = 68070\n", "[Hub1] Model: \"68070\" is longer than 4 characters"},
        {"[Hub1]\nRootPort = 9\n", "[Hub1] RootPort: \"9\" is not a port of the root hub"},
        {"[Hub1]\nParent = 1\n", "[Hub1] Parent: \"1\" is not the number of an earlier hub"},
        {"[Hub1]\nModel = 6807\n[Hub2]\nParent = 1\nParentPort = 5\n", "[Hub2] ParentPort: \"5\" is not a port of the parent hub"},
        {"[Hub1]\nModel = 6807\n[Hub2]\nParent = 1\nRootPort = 1\n", "[Hub2] RootPort: a hub with a Parent hangs on its parent's port"},
        {"[Hub1]\nFlashSize = 0x1000\n", "[Hub1] FlashSize: the hub has no flash part (see FlashId)"},
        {"[Hub1]\nFlashId = EF 40\n", "[Hub1] FlashId: \"EF 40\" is not three hexadecimal bytes"},
        {"[Hub1]\nFlashId = EF 40 14 15\n", "[Hub1] FlashId: \"EF 40 14 15\" is not three hexadecimal bytes"},
        {"[Hub1]\nFlashId = EF 40 14\nFlashSize = 0x1800\n", "[Hub1] FlashSize: 0x1800 is not a whole number of 4 KB"},
        {"[Hub1]\nFlashId = EF 40 14\nFlashPageSize = 100\n", "[Hub1] FlashPageSize: 100 is not a power of two"},
        {"[Hub1]\nFlashId = EF 40 14\nFlashImages = hub.bin\n", "[Hub1] FlashImages: \"hub.bin\" is not an address"},
        {"[Hub1]\nFlashId = EF 40 14\nFlashImages = 0 missing.bin\n", "[Hub1] FlashImages: the file"},
        {"[Hub1]\nFlashId = EF 40 14\nFlashSize = 0x1000\nFlashImages = 0xFFF two.bin\n",
         "[Hub1] FlashImages: \"" },
        {"[Hub1]\nBootsMaskRom = 2\n", "[Hub1] BootsMaskRom: \"2\" is not a number from 0 to 0x1"},
        {"[Hub1]\nFirmwareUpdateIo = yes\n", "[Hub1] FirmwareUpdateIo: \"yes\" is not a number"},
        {"[Hub1]\nPdMethod = 3\n", "[Hub1] PdMethod: \"3\" is not a number from 0 to 0x2"},
        {"[Hub1]\nPdBank0 = missing.bin\n", "[Hub1] PdBank0: the file"},
        {"[Hub1]\nPdBank1 = big.bin\n", "[Hub1] PdBank1: \""},
        // The chips behind the hub: their other keys need them, and files and places must fit.
        {"[Hub1]\nPdAcceptsSink = 1\n", "[Hub1] PdAcceptsSink: the hub has no Power Delivery controller of its maker (see KvPd)"},
        {"[Hub1]\nKvPd = 1\nPdAcceptsSink = 2\n", "[Hub1] PdAcceptsSink: \"2\" is not a number from 0 to 0x1"},
        {"[Hub1]\nKvPd = 1\nPdMethod = 1\nPdSharedFlashAddress = 0x10000\n",
         "[Hub1] PdSharedFlashAddress: the hub has no flash part"},
        {"[Hub1]\nFlashId = EF 40 14\nKvPd = 1\nPdMethod = 1\nPdSharedFlashAddress = 0x100000\n",
         "[Hub1] PdSharedFlashAddress: \"0x100000\" lies past the end of the flash part"},
        {"[Hub1]\nFlashId = EF 40 14\nKvPd = 1\nPdMethod = 1\nPdSharedFlashAddress = 0x20000\n",
         "[Hub1] PdSharedFlashAddress: \"0x20000\" is not 0x10000, where the tool writes the image of a controller "
         "that shares the hub's flash: the tool cannot update such a dock"},
        // On a dock whose controller does not share the flash the key has no place, whatever it says.
        {"[Hub1]\nFlashId = EF 40 14\nKvPd = 1\nPdMethod = 2\nPdSharedFlashAddress = 0x10000\n",
         "[Hub1] PdSharedFlashAddress: the key belongs to a dock whose controller shares the hub's flash (PdMethod = "
         "1), and this one's PdMethod is 2"},
        {"[Hub1]\nFlashId = EF 40 14\nKvPd = 1\nPdMethod = 2\nPdSharedFlashAddress = 0x20000\n",
         "[Hub1] PdSharedFlashAddress: the key belongs to a dock whose controller shares the hub's flash (PdMethod = "
         "1), and this one's PdMethod is 2"},
        {"[Hub1]\nKvPd = 1\nPdMethod = 0\nPdSharedFlashAddress = 0x10000\n",
         "[Hub1] PdSharedFlashAddress: the key belongs to a dock whose controller shares the hub's flash (PdMethod = "
         "1), and this one's PdMethod is 0"},
        {"[Hub1]\nKvPd = 1\nPdBillboardPort = 5\n", "[Hub1] PdBillboardPort: \"5\" is not a port of the hub"},
        {"[Hub1]\nSides = usb3\nKvPd = 1\nPdBillboardPort = 1\n", "[Hub1] PdBillboardPort: the hub has no USB 2 side"},
        {"[Hub1]\nTiPd = 2\n", "[Hub1] TiPd: \"2\" is not a number from 0 to 0x1"},
        {"[Hub1]\nTiPdFlash = two.bin\n", "[Hub1] TiPdFlash: the hub has no such chip (see TiPd)"},
        {"[Hub1]\nTiPd = 0\nTiPdSlaveAddress = 1\n", "[Hub1] TiPdSlaveAddress: the hub has no such chip (see TiPd)"},
        {"[Hub1]\nTiPd = 1\nTiPdSlaveAddress = 0x80\n", "[Hub1] TiPdSlaveAddress: \"0x80\" is not a number from 0 to 0x7F"},
        {"[Hub1]\nTiPd = 1\nTiPdFlash = missing.bin\n", "[Hub1] TiPdFlash: the file"},
        {"[Hub1]\nTiPd = 1\nTiPdBootFlags = flags\n", "[Hub1] TiPdBootFlags: \"flags\" is not a number"},
        {"[Hub1]\nRealtekFlash = 0 two.bin\n", "[Hub1] RealtekFlash: the hub has no such chip (see RealtekScaler)"},
        {"[Hub1]\nRealtekScaler = 1\nRealtekFlash = two.bin\n", "[Hub1] RealtekFlash: \"two.bin\" is not an address and a file"},
        {"[Hub1]\nRealtekScaler = 1\nRealtekFlash = 0x1FFFFF two.bin\n", "[Hub1] RealtekFlash: \""},
        {"[Hub1]\nRealtekScaler = 1\nRealtekVersionLength = 9\n", "[Hub1] RealtekVersionLength: \"9\" is not a number from 0 to 0x8"},
        {"[Hub1]\nMStarScaler = 1\nMStarFlash = 0 missing.bin\n", "[Hub1] MStarFlash: the file"},
        {"[Hub1]\nMStarVersionAddress = 0\n", "[Hub1] MStarVersionAddress: the hub has no such chip (see MStarScaler)"},
        {"[Hub1]\nMStarScaler = 1\nMStarVersionAddress = 0x1000000\n", "[Hub1] MStarVersionAddress: \"0x1000000\" is not a number"},
        {"[Hub1]\nMcuAprom = two.bin\n", "[Hub1] McuAprom: the hub has no such chip (see Mcu)"},
        {"[Hub1]\nMcu = 1\nMcuAprom = big.bin\n", "[Hub1] McuAprom: \""},
        {"[Hub1]\nMcu = 1\nMcuLoaderVersion = 0x100\n", "[Hub1] McuLoaderVersion: \"0x100\" is not a number from 0 to 0xFF"},
        {"[Hub1]\nMcu = 1\nMcuVersionOffset = 0x10000\n", "[Hub1] McuVersionOffset: \"0x10000\" is not a number"},
        {"[Dock]\nListSerial = x\n[Hub1]\nModel = 6807\n", "[Dock] ListSerial: \"x\" is not a number"},
        {"[Dock]\nHubs = 1\n[Hub1]\nModel = 6807\n", "[Dock] Hubs: unknown key"},
        {"[Hub1]\nModel = 6807\n[Hub3]\nModel = 6807\n", "[Hub3]: unknown section"},
        {"[Dock]\nListSerial = 1\n", "no hub is described"},
#ifndef _WIN32
        // The profile functions report no malformed line: the Windows build sees a hub without keys.
        {"[Hub1]\nModel 6807\n", "line 2 is not a section, a key = value line or a comment"},
#endif
    };
    // two.bin is 2 bytes, so at 0xFFF in a 0x1000-byte part it ends at 0x1001, one past the end.
    // big.bin is 0x10001 bytes, one more than 0x10000, and is used in the PdBank1 and McuAprom
    // cases.
    m_scratch.Write("two.bin", "ab");
    m_scratch.Write("big.bin", std::string(0x10001, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh description with a sentinel serial. A failed Read must keep both the 99 and the
        // empty hub list, even when the file's [Dock] section sets ListSerial before the error is
        // found.
        dock = sim::DockDescription{};
        dock.listSerial = 99;
        EXPECT_FALSE(Read(c.text));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the file's path and a colon.
        EXPECT_EQ(error.rfind(m_scratch.Path("dock.ini") + ": ", 0), 0u) << "the message names the file: " << error;
        EXPECT_EQ(dock.listSerial, 99u) << "the caller's description is left as it was";
        EXPECT_TRUE(dock.hubs.empty());
    }
}

// Reading a path that was never written fails, and the message names that file.
TEST_F(DockFileTest, AMissingFileIsRefused) {
    EXPECT_FALSE(sim::DockFile::Read(m_scratch.Path("none.ini"), dock, settings, error));
    EXPECT_NE(error.find("none.ini: the file cannot be read"), std::string::npos) << error;
}

}  // namespace

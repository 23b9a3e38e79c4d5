// The dock file: what a described dock becomes, and the malformed files that are refused with a
// message naming the section and key.
#include "sim/DockFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace {

// Each test writes its text to dock.ini in a scratch folder and reads it into `dock`, with any
// refusal message left in `error`. The members stay alive across Read calls within one test.
class DockFileTest : public ::testing::Test {
protected:
    // Writes `text` as the dock file and reads it.
    bool Read(const std::string& text) {
        m_scratch.Write("dock.ini", text);
        // The file is overwritten on each call, so a second Read in the same test sees only the
        // new text.
        return sim::DockFile::Read(m_scratch.Path("dock.ini"), dock, error);
    }

    // Holds the dock file and the images it names; image paths in the file are resolved against
    // this folder.
    testing_support::ScratchFolder m_scratch;
    sim::DockDescription dock;
    std::string error;
};

// A full file with a comment line, a [Dock] section and two hubs, the second hanging below the
// first.
TEST_F(DockFileTest, AFileDescribesHubsTheirSidesStringsPlaceAndFlash) {
    // The image sits in a subfolder and is named below by a path relative to the dock file.
    m_scratch.Write("images/hub.bin", std::string("\x01\x02\x03", 3));
    // Handles are taken in hexadecimal or decimal (0x41, 33). A single Version sets bcdDevice on
    // both sides. FlashImages lists address-and-file pairs split by semicolons, here naming the
    // same file twice.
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
    // The file sets no product id, so the side keeps the value it starts with.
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
    // Sides = usb2 leaves the second hub without a USB 3 side.
    EXPECT_FALSE(second.usb3);
    ASSERT_TRUE(second.usb2);
    EXPECT_EQ(second.usb2->handle, 0x22u) << "the default handle of hub 2";
    // Parent = 1 names section Hub1, which is stored as hub index 0.
    EXPECT_EQ(second.parent, 0u);
    EXPECT_EQ(second.parentPort, 3);
    // With no FlashId the optional flash stays empty, even though the other flash keys have
    // defaults.
    EXPECT_FALSE(second.flash) << "no FlashId: no part";
    EXPECT_TRUE(second.bootsMaskRom);
}

// KvPd marks the vendor string and adds a controller whose bank 0 comes from a file; a hub without
// these keys has none.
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

    // This reads again into the same `dock`. hubs[0] having no controller shows that the earlier
    // reading did not survive.
    ASSERT_TRUE(Read("[Hub1]\nModel = 6431\n")) << error;
    EXPECT_FALSE(dock.hubs[0].pd.has_value()) << "no controller unless described";
}

// Every malformed file must fail, name the file and the offending key, and leave the caller's
// description as it was.
TEST_F(DockFileTest, MalformedFilesAreRefusedNamingTheKeyAndLeaveTheDescription) {
    struct Case {
        const char* text;
        const char* message;  // what the error must hold
    };
    // Each case is a whole file that must fail and a fragment of its message. Fragments ending in
    // an opening quote check only which key is blamed, not the rest of the wording.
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
        {"[Hub1]\nPdMethod = 3\n", "[Hub1] PdMethod: \"3\" is not a number from 0 to 0x2"},
        {"[Hub1]\nPdBank0 = missing.bin\n", "[Hub1] PdBank0: the file"},
        {"[Hub1]\nPdBank1 = big.bin\n", "[Hub1] PdBank1: \""},
        {"[Dock]\nListSerial = x\n[Hub1]\nModel = 6807\n", "[Dock] ListSerial: \"x\" is not a number"},
        {"[Dock]\nHubs = 1\n[Hub1]\nModel = 6807\n", "[Dock] Hubs: unknown key"},
        {"[Hub1]\nModel = 6807\n[Hub3]\nModel = 6807\n", "[Hub3]: unknown section"},
        {"[Dock]\nListSerial = 1\n", "no hub is described"},
#ifndef _WIN32
        // The profile functions report no malformed line: the Windows build sees a hub without keys.
        {"[Hub1]\nModel 6807\n", "line 2 is not a section, a key = value line or a comment"},
#endif
    };
    // two.bin is 2 bytes, so at 0xFFF in a 0x1000-byte part it ends at 0x1001, one byte past the
    // end. big.bin is 0x10001 bytes, one more than 0x10000, for the PdBank1 case.
    m_scratch.Write("two.bin", "ab");
    m_scratch.Write("big.bin", std::string(0x10001, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh description with a sentinel serial. A failed Read must keep both the 99 and the
        // empty hub list, even for a file whose [Dock] section sets ListSerial before the error is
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
    EXPECT_FALSE(sim::DockFile::Read(m_scratch.Path("none.ini"), dock, error));
    EXPECT_NE(error.find("none.ini: the file cannot be read"), std::string::npos) << error;
}

}  // namespace

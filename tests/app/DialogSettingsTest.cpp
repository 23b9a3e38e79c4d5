// The dialog's settings, its item list and the host-bridge version of a hub image file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DialogSettings.h"
#include "app/HostBridgeVersion.h"
#include "app/IspItemList.h"
#include "core/IniFile.h"
#include "platform/Host.h"
#include "support/ScratchFolder.h"

namespace {

// Each case is parsed into a fresh list: the valid ones are one to four digits from 0 to 7 with at
// most one 6, the digit that the next test maps to the Scaler section, so "0166" (two 6s), "01234"
// (five digits), "8", "1a", " 1" and the empty text are refused.
TEST(IspItemList, AcceptsOneToFourDigitsWithAtMostOneScaler) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"0", true},     {"7", true},  {"0146", true}, {"3", true},   {"", false},
                 {"01234", false}, {"8", false}, {"0166", false}, {"1a", false}, {" 1", false}};
    for (const auto& c : cases) {
        app::IspItemList list;
        EXPECT_EQ(list.Parse(c.text), c.valid) << '"' << c.text << '"';
        // A refused text must leave the list with no items at all, not the digits read before the
        // bad one.
        if (!c.valid) {
            EXPECT_EQ(list.Count(), 0);
        }
    }
}

// Sections are numbered per kind in row order: in "0140" the two 0s and the 1 become Hub1, Hub2
// and Hub3, and the 4 becomes PD1, whose device index 0 is counted apart from the hubs' 0, 1 and
// 2.
TEST(IspItemList, NumbersSectionsAndDeviceIndexesInRowOrder) {
    app::IspItemList list;
    ASSERT_TRUE(list.Parse("0140"));
    EXPECT_EQ(list.FirmwareSection(0), "Hub1");
    EXPECT_EQ(list.FirmwareSection(1), "Hub2");
    EXPECT_EQ(list.FirmwareSection(2), "PD1");
    EXPECT_EQ(list.FirmwareSection(3), "Hub3");
    const std::vector<uint32_t> indexes = {list.DeviceIndex(0), list.DeviceIndex(1), list.DeviceIndex(2),
                                           list.DeviceIndex(3)};
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 0, 2}));
    ASSERT_TRUE(list.Parse("6357"));
    EXPECT_EQ(list.FirmwareSection(0), "Scaler");
    EXPECT_EQ(list.FirmwareSection(1), "PD1");
    EXPECT_EQ(list.FirmwareSection(2), "PD2");
    EXPECT_EQ(list.FirmwareSection(3), "Hub1");
    EXPECT_EQ(list.DeviceIndex(1), 0u);
    EXPECT_EQ(list.DeviceIndex(3), 1u);
    EXPECT_FALSE(list.PdOnly());
    // "6357" mixes a scaler and a hub with its Power Delivery rows, so only the lone "3" counts as
    // PdOnly.
    ASSERT_TRUE(list.Parse("3"));
    EXPECT_TRUE(list.PdOnly());
}

class DialogSettingsTest : public ::testing::Test {
protected:
    // Each call rewrites KVHub.ini with the [KVHub] section header in front of `keys` and loads a
    // new settings object from it.
    app::DialogSettings Read(const std::string& keys) {
        m_scratch.Write("KVHub.ini", "[KVHub]\r\n" + keys);
        app::DialogSettings settings;
        settings.Load(IniFile(m_scratch.Path("KVHub.ini")));
        return settings;
    }
    testing_support::ScratchFolder m_scratch;
};

// Both an absent key and the value 2 leave every switch at its default: autoUninstall is turned
// off only by 0, and the other switches are turned on only by 1.
TEST_F(DialogSettingsTest, SwitchesAreOnOnlyAtOneAndAutoUninstallOffOnlyAtZero) {
    const app::DialogSettings defaults = Read("");
    EXPECT_TRUE(defaults.autoUninstall);
    EXPECT_FALSE(defaults.showFwVersion);
    EXPECT_EQ(defaults.WindowTitle(), "Firmware Update Tool v1.6.0.0");

    const app::DialogSettings two = Read("EUserAutoUninstall=2\r\nShowFwVersion=2\r\nHubRecovery=2\r\n");
    EXPECT_TRUE(two.autoUninstall);
    EXPECT_FALSE(two.showFwVersion);
    EXPECT_FALSE(two.hubRecovery);

    const app::DialogSettings set = Read(
        "EUserAutoUninstall=0\r\nShowWarningBeforeISP=1\r\nShowWarningAfterISP=1\r\nShowFwVersion=1\r\n"
        "ForcePDMode=1\r\nHubRecovery=1\r\nPdRecovery=1\r\nGetUsb2HubOnly=1\r\nToolName=Dock\r\nIspItems=0146\r\n");
    EXPECT_FALSE(set.autoUninstall);
    EXPECT_TRUE(set.warningBeforeIsp && set.warningAfterIsp && set.showFwVersion && set.forcePdMode &&
                set.hubRecovery && set.pdRecovery && set.usb2HubOnly);
    // A ToolName replaces the whole default title text before the version, the "v" included.
    EXPECT_EQ(set.WindowTitle(), "Dock 1.6.0.0");
    EXPECT_EQ(set.ispItems, "0146");
}

TEST_F(DialogSettingsTest, TextsAreCutTo63Characters) {
    // An 80-character value comes back holding only its first 63 characters.
    const app::DialogSettings settings = Read("ToolName=" + std::string(80, 'x') + "\r\n");
    EXPECT_EQ(settings.toolName, std::string(63, 'x'));
}

class HostBridgeVersionTest : public DialogSettingsTest {
protected:
    // The path is widened one char at a time, which keeps its meaning only while it holds plain
    // ASCII.
    std::wstring File(const std::vector<uint8_t>& bytes) {
        m_scratch.Write("hub.bin", std::string(bytes.begin(), bytes.end()));
        const std::string path = m_scratch.Path("hub.bin");
        return std::wstring(path.begin(), path.end());
    }
    // A hub part of `kb` KB followed by a host-bridge header of version 0x1234.
    static std::vector<uint8_t> Image(uint8_t kb, size_t size) {
        // Byte 251 gives the hub part's size in KB; the header starts at kb × 1024, with "HOST" at
        // offsets 252 to 255 and the version little-endian at 270 and 271 (0x34, 0x12 read as
        // 0x1234).
        std::vector<uint8_t> bytes(size, 0xFF);
        bytes[251] = kb;
        const size_t at = size_t{kb} * 1024;
        // The header needs 272 bytes from its start: for 2 KB, 2048 + 272 = 2320 fits in 4096; for
        // 4 KB, 4096 + 272 = 4368 does not, so no header is written.
        if (at + 272 <= size) {
            bytes[at + 252] = 'H', bytes[at + 253] = 'O', bytes[at + 254] = 'S', bytes[at + 255] = 'T';
            bytes[at + 270] = 0x34;
            bytes[at + 271] = 0x12;
        }
        return bytes;
    }
};

TEST_F(HostBridgeVersionTest, ReadsTheHeaderBehindTheHubPartWithinTheFile) {
    // Preset so that a successful read is seen to clear the text.
    std::string missing = "left over";
    EXPECT_EQ(app::HostBridgeVersionOfFile(File(Image(2, 4096)), missing), "1234");
    EXPECT_EQ(missing, "");
    // Without a host-bridge image each answer says what the file lacks; the header would lie beyond
    // the file's end: no version, and no read past it.
    std::vector<uint8_t> untagged = Image(2, 4096);
    // Bytes 2300 and 2303 of the tag are changed, so it reads "XOS" followed by a zero, printed as
    // ".".
    untagged[2048 + 252] = 'X';
    untagged[2048 + 255] = 0;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* missing;
    } cases[] = {
        {"the header past the end", Image(4, 4096),
         "holds no host-bridge image behind its 4 KB hub image: the file holds 4096 bytes, fewer than the 4368 a "
         "host-bridge image's header there needs"},
        {"another tag", untagged,
         "holds no host-bridge image behind its 2 KB hub image: its bytes 2300 to 2303 read \"XOS.\" where a "
         "host-bridge image carries \"HOST\""},
        {"too short for the hub image's size", std::vector<uint8_t>(100, 0),
         "holds 100 bytes, too few for the hub image's size (byte 251), which places the host-bridge image behind "
         "it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::HostBridgeVersionOfFile(File(c.file), missing), std::nullopt);
        EXPECT_EQ(missing, c.missing);
    }
    // A file that cannot be opened gives no version and a reason of its own.
    EXPECT_EQ(app::HostBridgeVersionOfFile(L"/no/such/file.bin", missing), std::nullopt);
    EXPECT_EQ(missing, "cannot be read for its host-bridge image");
}

}  // namespace

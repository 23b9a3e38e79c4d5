/*
 * Checks the hub settings singleton. GetInstance reads the [KVHub] section from the first file in
 * the working directory that matches the settings pattern. It hands out that same object until
 * ResetInstance drops it. Load rereads from a pattern, and SetDefaults restores every field; both
 * start from the defaults, so keys missing from a file keep their default values.
 */
#include "core/HubIniSetting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Host.h"
#include "support/ScratchFolder.h"

namespace {

using kvi::HubIniSetting;
using testing_support::RebasedFileSystem;
using testing_support::ScratchFolder;

// The working directory is a fresh scratch folder; the instance is fresh for every test.
class HubIniSettingTest : public ::testing::Test {
protected:
    // The scratch folder serves as the working directory; files is built before host, which
    // installs it.
    HubIniSettingTest() : files(folder.Path(), folder.Path("Tool.exe")), host(testing_support::FilesHost(files)) {
        // The instance outlives any one test, so it is dropped at both ends to keep one test's
        // file from reaching the next.
        HubIniSetting::ResetInstance();
    }
    ~HubIniSettingTest() override { HubIniSetting::ResetInstance(); }

    void WriteHub(const std::string& lines, const std::string& name = "KVHub.ini") {
        // Each call replaces the whole file with the section header and the given lines.
        folder.Write(name, "[KVHub]\r\n" + lines + "\r\n");
    }

    ScratchFolder folder;
    RebasedFileSystem files;
    platform::ScopedHost host;
};

// What a fresh instance holds when no key is read; used after loads that read nothing and after
// SetDefaults.
void ExpectDefaults(const HubIniSetting& s) {
    EXPECT_EQ(s.DisableSelectiveSuspend, 1);
    EXPECT_FALSE(s.Customer);
    EXPECT_FALSE(s.EepOption);
    EXPECT_FALSE(s.PHYFullMode);
    EXPECT_EQ(s.IsSupportHostBridge, 0);
    EXPECT_EQ(s.IsSupportPowerDelivery, 0);
    EXPECT_EQ(s.IsSupportRecovery, 0);
    EXPECT_EQ(s.InfoLevel, 0);
    EXPECT_EQ(s.ConfigUI, 0);
    EXPECT_EQ(s.Capability1, 0u);
    EXPECT_EQ(s.Capability2, 0u);
    EXPECT_FALSE(s.BondingOptionAllPackages);
    EXPECT_FALSE(s.SupportmultiINOUT);
    EXPECT_FALSE(s.FWRecovery);
    EXPECT_EQ(s.ResetTimeoutMs, 5000);
    EXPECT_EQ(s.SupportKV6910, 0);
    EXPECT_EQ(s.PdRecovery, 0);
    EXPECT_EQ(s.BBRecovery, 0);
    EXPECT_EQ(s.IspType, 0);
    EXPECT_EQ(s.PdCount, 0);
}

TEST_F(HubIniSettingTest, NoSettingsFileGivesTheDefaults) {
    // Other.ini does not match the settings pattern, so nothing is read even though it has the
    // section, and the file name stays empty.
    folder.Write("Other.ini", "[KVHub]\nResetTimeoutMs=1\n");
    HubIniSetting* s = HubIniSetting::GetInstance();
    ExpectDefaults(*s);
    EXPECT_EQ(s->GetFileName(), "");
}

TEST_F(HubIniSettingTest, FileWithoutTheSectionGivesTheDefaults) {
    // The file matches, so its name is kept, but keys outside the [KVHub] section are not read.
    folder.Write("KVHub.ini", "[Log]\nResetTimeoutMs=1\nDisableSelectiveSuspend=0\n");
    HubIniSetting* s = HubIniSetting::GetInstance();
    ExpectDefaults(*s);
    EXPECT_EQ(s->GetFileName(), "KVHub.ini");
}

TEST_F(HubIniSettingTest, EveryKeyLandsInItsField) {
    // Any nonzero number makes a flag true, 2 and -1 included. Capability2=100 is read as
    // hexadecimal 0x100, and AdvanceFunc ORs 0xEF into it: 0x100 | 0xEF = 0x1EF.
    WriteHub(
        "DisableSelectiveSuspend=0\r\nCustomer=1\r\nEepOption=2\r\nPHYFullMode=-1\r\nIsSupportHostBridge=3\r\n"
        "IsSupportPowerDelivery=4\r\nIsSupportRecovery=5\r\nInfoLevel=6\r\nConfigUI=AdvanceFunc\r\n"
        "Capability1=DEADbeef\r\nCapability2=100\r\nBondingOptionAllPackages=1\r\nSupportmultiINOUT=1\r\n"
        "FWRecovery=1\r\nResetTimeoutMs=7000\r\nSupportKV6910=7\r\nPdRecovery=8\r\nBBRecovery=9\r\n"
        "IspType=Billboard\r\nPdCount=2");
    const HubIniSetting& s = *HubIniSetting::GetInstance();
    EXPECT_EQ(s.DisableSelectiveSuspend, 0);
    EXPECT_TRUE(s.Customer);
    EXPECT_TRUE(s.EepOption);
    EXPECT_TRUE(s.PHYFullMode);
    EXPECT_EQ(s.IsSupportHostBridge, 3);
    EXPECT_EQ(s.IsSupportPowerDelivery, 4);
    EXPECT_EQ(s.IsSupportRecovery, 5);
    EXPECT_EQ(s.InfoLevel, 6);
    EXPECT_EQ(s.ConfigUI, 1);
    EXPECT_EQ(s.Capability1, 0xDEADBEEFu);
    EXPECT_EQ(s.Capability2, 0x1EFu);
    EXPECT_TRUE(s.BondingOptionAllPackages);
    EXPECT_TRUE(s.SupportmultiINOUT);
    EXPECT_TRUE(s.FWRecovery);
    EXPECT_EQ(s.ResetTimeoutMs, 7000);
    EXPECT_EQ(s.SupportKV6910, 7);
    EXPECT_EQ(s.PdRecovery, 8);
    EXPECT_EQ(s.BBRecovery, 9);
    EXPECT_EQ(s.IspType, 3);
    EXPECT_EQ(s.PdCount, 2);
    EXPECT_EQ(s.GetFileName(), "KVHub.ini");
}

TEST_F(HubIniSettingTest, TextAndNumberForms) {
    struct Case {
        const char* lines;
        std::function<int64_t(const HubIniSetting&)> field;
        int64_t expected;
    };
    auto configUI = [](const HubIniSetting& s) -> int64_t { return s.ConfigUI; };
    auto cap1 = [](const HubIniSetting& s) -> int64_t { return s.Capability1; };
    auto cap2 = [](const HubIniSetting& s) -> int64_t { return s.Capability2; };
    auto ispType = [](const HubIniSetting& s) -> int64_t { return s.IspType; };
    auto timeout = [](const HubIniSetting& s) -> int64_t { return s.ResetTimeoutMs; };
    // AdvanceFunc ORs 0xEF, so 0x10 becomes 0xFF. Capability values are hexadecimal with or
    // without 0x and stop at 0xFFFFFFFF. ResetTimeoutMs takes C-style prefixes, so 0x1F4 and 0764
    // both give 500, and text that is no number keeps 5000.
    const Case cases[] = {
        {"ConfigUI=FullFunc\r\nCapability2=0x10", cap2, 0xFFF},  // OR 0xFFF
        {"ConfigUI=FullFunc\r\nCapability2=0x10", configUI, 2},
        {"ConfigUI=AdvanceFunc\r\nCapability2=0x10", cap2, 0xFF},
        {"ConfigUI=fullfunc\r\nCapability2=0x10", configUI, 0},  // exact case only
        {"ConfigUI=fullfunc\r\nCapability2=0x10", cap2, 0x10},
        {"ConfigUI=FullFunc\r\nCapability2=", cap2, 0xFFF},       // empty text: 0
        {"Capability1=1000", cap1, 0x1000},                        // hexadecimal without prefix
        {"Capability1=ffffffff1", cap1, 0xFFFFFFFF},               // beyond 32 bits
        {"Capability1=xyz", cap1, 0},
        {"IspType=I2C", ispType, 0},
        {"IspType=i2c", ispType, 2},
        {"IspType=ShareMemory", ispType, 1},
        {"IspType=Billboard", ispType, 3},
        {"ResetTimeoutMs=0x1F4", timeout, 500},
        {"ResetTimeoutMs=0764", timeout, 500},                     // octal
        {"ResetTimeoutMs=soon", timeout, 5000},                    // not a number: the default
        {"ResetTimeoutMs=", timeout, 5000},
        {"resettimeoutms=250", timeout, 250},                      // key names without case
    };
    // Each row rewrites KVHub.ini and resets the instance, so every row is a fresh load; fields
    // are widened to int64_t so signed and unsigned ones compare alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        WriteHub(c.lines);
        // Without the reset, GetInstance would return the instance loaded for the first row.
        HubIniSetting::ResetInstance();
        EXPECT_EQ(c.field(*HubIniSetting::GetInstance()), c.expected);
    }
}

TEST_F(HubIniSettingTest, OnlyTheFirstMatchingFileIsRead) {
    // Both names match the pattern; kvhub_A.INI, matched without regard to case, is the one read.
    WriteHub("PdCount=2", "KVHub_b.ini");
    WriteHub("PdCount=1", "kvhub_A.INI");
    const HubIniSetting& s = *HubIniSetting::GetInstance();
    EXPECT_EQ(s.GetFileName(), "kvhub_A.INI");
    EXPECT_EQ(s.PdCount, 1);
}

TEST_F(HubIniSettingTest, LoadsOnceUntilReset) {
    WriteHub("PdCount=1");
    HubIniSetting* first = HubIniSetting::GetInstance();
    // The file changes after the first load, but the instance keeps the values it loaded.
    WriteHub("PdCount=2");
    EXPECT_EQ(HubIniSetting::GetInstance(), first);
    EXPECT_EQ(first->PdCount, 1);
    HubIniSetting::ResetInstance();
    EXPECT_EQ(HubIniSetting::GetInstance()->PdCount, 2);
}

TEST_F(HubIniSettingTest, ReloadAndSetDefaultsStartFromTheDefaults) {
    WriteHub("PdCount=4\r\nResetTimeoutMs=10");
    HubIniSetting& s = *HubIniSetting::GetInstance();
    // A pattern that matches nothing resets every field and the file name rather than keeping what
    // the last load read.
    s.Load("./missing*.ini");
    ExpectDefaults(s);
    EXPECT_EQ(s.GetFileName(), "");
    // kPattern finds KVHub.ini again, so its values come back.
    s.Load(HubIniSetting::kPattern);
    EXPECT_EQ(s.PdCount, 4);
    s.SetDefaults();
    ExpectDefaults(s);
}

}  // namespace

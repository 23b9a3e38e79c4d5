// The engine's settings: the files it finds beside the program and the keys it reads from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "EngineFixture.h"
#include "core/Log.h"

using namespace engine_test;
using ::testing::HasSubstr;

namespace {

class SettingsTest : public EngineTest {
protected:
    // The engine reads this file when it is built, so the file must be written before the first
    // Engine() call or after engine.reset().
    void WriteKvHub(const std::string& lines) { m_scratch.Write("KVHub.ini", "[KVHub]\n" + lines + "\n"); }
};

// With no .ini file at all, the engine keeps its constructor values, which differ from a found
// file's (supportMultiInOut and disableCheckMaskId are 1). The settings path stays empty and the
// log settings stay at their defaults.
TEST_F(SettingsTest, WithoutASettingsFileTheConstructorValuesStay) {
    EXPECT_EQ(Engine().LastError(), "Ini file doesn't exist, using default setting");
    EngineSettings expected;
    EXPECT_EQ(engine->Settings(), expected);
    EXPECT_EQ(engine->Settings().supportMultiInOut, 1);
    EXPECT_EQ(engine->Settings().disableCheckMaskId, 1);
    EXPECT_EQ(engine->Settings().pdModeNumber, 2);
    EXPECT_EQ(engine->Settings().maxRetryTimes, 3);
    EXPECT_EQ(engine->SettingsPath(), "");
    EXPECT_FALSE(engine->FlashTableFound());
    EXPECT_FALSE(engine->OpenPerCommand());  // the CIspEx part clears it
    EXPECT_FALSE(engine->IsDriverOpen());
    EXPECT_EQ(LogCurrentSettings(), LogSettings{});
}

// An empty [KVHub] section gives 0 for supportMultiInOut and disableCheckMaskId, while
// maxRetryTimes and pdModeNumber keep 3 and 2; a found file leaves LastError empty.
TEST_F(SettingsTest, MissingKeysOfAFoundFileTakeTheTablesValues) {
    WriteKvHub("");
    EXPECT_EQ(Engine().SettingsPath(), m_scratch.Path("KVHub.ini"));
    EXPECT_EQ(engine->LastError(), "");
    EXPECT_EQ(engine->Settings().supportMultiInOut, 0);
    EXPECT_EQ(engine->Settings().disableCheckMaskId, 0);
    EXPECT_EQ(engine->Settings().maxRetryTimes, 3);
    EXPECT_EQ(engine->Settings().pdModeNumber, 2);
}

TEST_F(SettingsTest, AnyIniFileBesideTheProgramServesWhenKvHubIniIsMissing) {
    // With no KVHub.ini present, the engine uses another .ini file in the same folder, here
    // Other.ini.
    m_scratch.Write("Other.ini", "[KVHub]\nUUUIsp=1\n");
    EXPECT_EQ(Engine().SettingsPath(), m_scratch.Path("Other.ini"));
    EXPECT_EQ(engine->Settings().uuuIsp, 1);
}

// One case: the [KVHub] lines to write, a pointer to the int32 setting they should set, and the
// value expected there.
struct KeyCase {
    const char* lines;
    int32_t EngineSettings::*member;
    int32_t expected;
};

class KeyTest : public SettingsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, ReadsTheValue) {
    WriteKvHub(GetParam().lines);
    // Each case writes its own file and builds a fresh engine, then reads the setting through the
    // member pointer.
    EXPECT_EQ(Engine().Settings().*GetParam().member, GetParam().expected) << GetParam().lines;
}

using S = EngineSettings;
// Worked cases: "12ab" keeps its leading 12, an out-of-range number gives -1, an empty PDMode
// gives pdMode 0 but pdModeNumber 2, IspType matching is case-sensitive, ProgramOpt is read as hex
// and tests 0x1000, and SupportU2Only=1 clears uuuIsp but sets supportUuHub and supportEepXRom.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyTest,
    ::testing::Values(
        // Flags: exactly "yes" or "1".
        KeyCase{"HIDRule=yes", &S::hidRule, 1}, KeyCase{"HIDRule=1", &S::hidRule, 1},
        KeyCase{"HIDRule=Yes", &S::hidRule, 0}, KeyCase{"HIDRule=2", &S::hidRule, 0},
        KeyCase{"EUserAutoUninstall=1", &S::euserAutoUninstall, 1},
        KeyCase{"NotCheckKV5826Bonding=yes", &S::notCheckKV5826Bonding, 1},
        KeyCase{"BondingOptionAllPackages=1", &S::bondingOptionAllPackages, 1},
        KeyCase{"DisableCheckMaskID=1", &S::disableCheckMaskId, 1},
        KeyCase{"IsSupportHostBridge=1", &S::isSupportHostBridge, 1},
        KeyCase{"IsSupportPowerDelivery=1", &S::isSupportPowerDelivery, 1},
        KeyCase{"UUUIsp=yes", &S::uuuIsp, 1}, KeyCase{"SupportmultiINOUT=1", &S::supportMultiInOut, 1},
        KeyCase{"FWRecovery=1", &S::fwRecovery, 1}, KeyCase{"SupportUUHub=1", &S::supportUuHub, 1},
        KeyCase{"DebugSWVersion=1", &S::debugSwVersion, 1}, KeyCase{"CheckShareFlashMode=1", &S::checkShareFlashMode, 1},
        KeyCase{"LoadBinShowCheckSum=1", &S::loadBinShowCheckSum, 1}, KeyCase{"SupportKV6910=1", &S::supportKv6910, 1},
        KeyCase{"PdRecovery=1", &S::pdRecovery, 1},
        KeyCase{"isconfirmmultiplehubupdate=1", &S::isConfirmMultipleHubUpdate, 1},
        KeyCase{"NotAutoReset=1", &S::notAutoReset, 1}, KeyCase{"SupportMultiFileMode=1", &S::supportMultiFileMode, 1},
        KeyCase{"ScalerMode=1", &S::scalerMode, 1}, KeyCase{"BillBoardMode=1", &S::billBoardMode, 1},
        KeyCase{"SupportEepXRom=1", &S::supportEepXRom, 1}, KeyCase{"SameGuid=1", &S::sameGuid, 1},
        KeyCase{"LongSerialNumber=1", &S::longSerialNumber, 1}, KeyCase{"SupportHidMode=1", &S::supportHidMode, 1},
        KeyCase{"VZT=1", &S::vzt, 1},
        // Numbers: decimal, the missing value when empty, 32 bits on every build.
        KeyCase{"BBRecovery=2", &S::bbRecovery, 2}, KeyCase{"PdCount=2", &S::pdCount, 2},
        KeyCase{"MaxRetryTimes=", &S::maxRetryTimes, 3}, KeyCase{"MaxRetryTimes=7", &S::maxRetryTimes, 7},
        KeyCase{"MaxRetryTimes=0", &S::maxRetryTimes, 0}, KeyCase{"MaxRetryTimes=12ab", &S::maxRetryTimes, 12},
        KeyCase{"MaxRetryTimes=-2", &S::maxRetryTimes, -2},
        KeyCase{"MaxRetryTimes=4294967297", &S::maxRetryTimes, -1},
        KeyCase{"RetryTimeInterval=20", &S::retryTimeInterval, 20},
        KeyCase{"ReadTimeInterval=30", &S::readTimeInterval, 30},
        KeyCase{"WriteTimeInterval=40", &S::writeTimeInterval, 40},
        KeyCase{"UuidCustomer=5", &S::uuidCustomer, 5},
        // "PDMode" read twice.
        KeyCase{"PDMode=", &S::pdMode, 0}, KeyCase{"PDMode=", &S::pdModeNumber, 2},
        KeyCase{"PDMode=1", &S::pdMode, 1}, KeyCase{"PDMode=1", &S::pdModeNumber, 1},
        KeyCase{"PDMode=yes", &S::pdModeNumber, 0},
        // Mapped texts.
        KeyCase{"IsSupportRecovery=yes", &S::isSupportRecovery, 1},
        KeyCase{"IsSupportRecovery=2", &S::isSupportRecovery, 2},
        KeyCase{"IsSupportRecovery=3", &S::isSupportRecovery, 0}, KeyCase{"IspType=ShareMemory", &S::ispType, 1},
        KeyCase{"IspType=i2c", &S::ispType, 2}, KeyCase{"IspType=I2C", &S::ispType, 0},
        KeyCase{"IspType=Billboard", &S::ispType, 3},
        // "ProgramOpt": hexadecimal, bit 12.
        KeyCase{"ProgramOpt=1000", &S::programOptBit12, 1}, KeyCase{"ProgramOpt=0x1FFF", &S::programOptBit12, 1},
        KeyCase{"ProgramOpt=0FFF", &S::programOptBit12, 0},
        // "SupportU2Only": exactly "1", which overrides what was read before it.
        KeyCase{"SupportU2Only=yes", &S::supportU2Only, 0},
        KeyCase{"UUUIsp=1\nSupportU2Only=yes", &S::uuuIsp, 1},
        KeyCase{"UUUIsp=1\nSupportU2Only=1", &S::supportU2Only, 1},
        KeyCase{"UUUIsp=1\nSupportU2Only=1", &S::uuuIsp, 0},
        KeyCase{"SupportUUHub=0\nSupportU2Only=1", &S::supportUuHub, 1},
        KeyCase{"SupportEepXRom=0\nSupportU2Only=1", &S::supportEepXRom, 1}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
        // Names start with the case index, because "PDMode=" and other lines appear in more than
        // one case; for example, "HIDRule=yes" at index 0 becomes "0_HIDRule_yes".
        std::string name = std::to_string(info.index) + "_";
        for (const char* p = info.param.lines; *p != '\0'; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(SettingsTest, TextKeysAreKeptAsWritten) {
    WriteKvHub("AddPIDVID=VID_1234&PID_5678");
    // The '&' in the value is kept as written.
    EXPECT_EQ(Engine().Settings().addPidVid, "VID_1234&PID_5678");
}

TEST_F(SettingsTest, TheSerialNumberIsShortAndAlphanumericOrEmpty) {
    struct Case {
        std::string value, stored, logLine;
    };
    // 19 characters are kept, and 20 characters or a '-' are rejected with a log line and stored
    // as empty; an empty value is stored as empty with no log line.
    const Case cases[] = {
        {"ABCdef0123456789xyz", "ABCdef0123456789xyz", ""},
        {"ABCdef0123456789xyz0", "", "Serial string too long!\n"},
        {"AB-12", "", "Serial string includes invalid character!\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The settings file's own "Log" section writes the log into the scratch folder.
        m_scratch.Write("KVHub.ini", "[Log]\nEnableLog=1\n[KVHub]\nSerialNumber=" + c.value + "\n");
        // Dropping the engine makes Engine() build a new one, which reads the rewritten file.
        engine.reset();
        EXPECT_EQ(Engine().Settings().serialNumber, c.stored);
        if (!c.logLine.empty()) {
            EXPECT_THAT(LogText(), HasSubstr(c.logLine));
        }
        // The log is reset before the next case builds its engine and turns the log on again.
        LogResetForTest();
    }
}

TEST_F(SettingsTest, TheLogSectionConfiguresTheLog) {
    m_scratch.Write("KVHub.ini",
                    "[Log]\nEnableLog=1\nFileFolder=Traces\\\nFileName=Run_\nFileSize=4096\nDebugLevel=0x80000003\n"
                    "RecycleOption=20002\n");
    Engine();
    LogSettings expected;
    expected.enableLog = 1;
    expected.fileFolder = "Traces\\";
    expected.fileName = "Run_";
    expected.fileSize = 4096;
    expected.debugLevel = 0x80000003;
    expected.recycleOption = 0x20002;
    EXPECT_EQ(LogCurrentSettings(), expected);
    // Folder "Traces\" and name prefix "Run_" put the first log file at Traces/Run_0.txt, which
    // records the settings path with the debug level.
    EXPECT_THAT(m_scratch.Read("Traces/Run_0.txt"),
                HasSubstr(m_scratch.Path("KVHub.ini") + " DebugLevel = 0x80000003\n"));
}

TEST_F(SettingsTest, AnEmptyLogSectionKeepsTheLogDefaults) {
    WriteKvHub("");
    Engine();
    // A settings file with no [Log] section leaves every log setting at its default.
    EXPECT_EQ(LogCurrentSettings(), LogSettings{});
}

TEST_F(SettingsTest, TheFlashTableIsChosenBesideTheProgram) {
    WriteKvHub("");
    // Any .fl file in the folder serves as the flash table when KVFlash.fl is missing.
    m_scratch.Write("parts.fl", "[FlashInfo_V2]\n");
    EXPECT_EQ(Engine().FlashTablePath(), m_scratch.Path("parts.fl"));
    EXPECT_TRUE(engine->FlashTableFound());

    m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\n");
    engine.reset();
    // A new engine prefers KVFlash.fl over parts.fl once KVFlash.fl exists.
    EXPECT_EQ(Engine().FlashTablePath(), m_scratch.Path("KVFlash.fl"));
}

TEST_F(SettingsTest, WithoutAFlashTableFileTheSettingsFileHoldsTheTable) {
    CaptureLog();
    WriteKvHub("");
    // With no .fl file, the table is not found and its path stays empty, while the settings file
    // is still used.
    EXPECT_FALSE(Engine().FlashTableFound());
    EXPECT_EQ(engine->FlashTablePath(), "");
    EXPECT_EQ(engine->SettingsPath(), m_scratch.Path("KVHub.ini"));
    EXPECT_THAT(LogText(), HasSubstr("Flash Ini file doesn't exist!, using default setting\n"));
}

TEST_F(SettingsTest, WorkingDirectoryIsRecorded) {
    // The recorded directory is the scratch path without its trailing separator.
    EXPECT_EQ(Engine().WorkingDirectory(), m_scratch.Path().substr(0, m_scratch.Path().size() - 1));
}

// ---- The process-wide instance ----

TEST_F(SettingsTest, GetInstanceCreatesOneEngineForAllThreads) {
    // Resetting first leaves no instance, so the two threads race to create one; both must get the
    // same non-null engine, and later calls return it too.
    CIspEx::ResetInstance();
    CIspEx* seen[2] = {};
    std::thread a([&] { seen[0] = CIspEx::GetInstance(); });
    std::thread b([&] { seen[1] = CIspEx::GetInstance(); });
    a.join();
    b.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(CIspEx::GetInstance(), seen[0]);
    EXPECT_NE(seen[0]->RequestBuffer(), nullptr);
    EXPECT_NE(seen[0]->HubIni(), nullptr);
    CIspEx::ResetInstance();  // built over this test's host: gone with it
}

TEST_F(SettingsTest, TestsCanPutTheirOwnEngineInPlace) {
    WriteKvHub("UUUIsp=1");
    // The injected engine is built after the file is written, so GetInstance returns one with
    // uuuIsp set to 1.
    CIspEx::InjectInstance(std::make_unique<CIspEx>());
    EXPECT_EQ(CIspEx::GetInstance()->Settings().uuuIsp, 1);
    CIspEx::ResetInstance();
}

}  // namespace

// The engine's flash-part table: loading, the per-hub values derived from a part, and the packet
// sizes. Identification on the virtual dock is in FlashIdentificationTest.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/FlashRecord.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"
#include "support/ScratchFolder.h"

namespace {

using kvi::FlashRecord;

// The engine with its state open to the test.
class TableEngine : public CISP {
public:
    using CISP::LoadFlashTable;

    void UseFlashFile(const std::string& path) {
        // Sets the path the table is read from and marks a flash file as found.
        m_flashTablePath = path;
        m_flashTableFound = 1;
    }
    // One hub per bcdUSB value, each with an instance ID.
    void SetHubs(const std::vector<uint16_t>& bcdUsb) {
        // Replaces any earlier enumeration, so each call starts from just the hubs given; handles
        // count up from 0x30.
        m_pKvUsbDevEnum = std::make_unique<kvflt::KV_USB_DEVICE_ENUM>();
        for (size_t i = 0; i < bcdUsb.size(); ++i) {
            kvflt::KV_USB_DEVICE device;
            device.handle = static_cast<uint32_t>(0x30 + i);
            device.KVDevType = 1;
            device.VID = 0xF1A8;
            device.PID = 0x0625;
            device.bcdUSB = bcdUsb[i];
            m_pKvUsbDevEnum->devices.push_back(device);
            // Writes hub i's instance ID, which SetToolString then puts inside the tool string's
            // InstanceID.
            std::snprintf(m_hubInstanceIds[i].data(), m_hubInstanceIds[i].size(), "6&HUB%zu&0&3", i);
        }
        // The count must match the devices pushed above.
        m_pKvUsbDevEnum->count = static_cast<uint32_t>(bcdUsb.size());
    }
    // Hub `hub`'s tool string, found by its instance ID; version 0 leaves the hub without one.
    void SetToolString(int hub, char version, const char* maskId) {
        KvToolString& tool = m_toolStrings[static_cast<size_t>(hub)];
        // Clears the whole entry first, so a hub reused across cases keeps no field from an
        // earlier case.
        tool = KvToolString();
        if (version == 0) return;
        std::snprintf(tool.InstanceID, sizeof(tool.InstanceID), "USB\\VID_F1A8&PID_0625\\%s", HubInstanceId(hub));
        tool.Version = version;
        std::snprintf(tool.StaticStr.MaskID, sizeof(tool.StaticStr.MaskID), "%s", maskId);
    }
    void SetMaskRom(int hub, bool on) { m_maskRom[static_cast<size_t>(hub)] = on ? 1 : 0; }
    void SetHostBridgeRegionSize(uint16_t bytes) { m_hostBridgeRegionSize = bytes; }
    int HostBridgeWriteSize() const { return m_hostBridgeWriteSize; }
    int HostBridgeReadSize() const { return m_hostBridgeReadSize; }
    void SetPart(int index, const FlashRecord& part) {
        // Copies the full record into slot `index`; the count below only grows, so resetting slot
        // 0 for each case keeps it at 1.
        std::memcpy(m_flashTable[static_cast<size_t>(index)].data(), part.data(), FlashRecord::kSize);
        if (m_flashPartCount <= index) m_flashPartCount = index + 1;
    }
};

FlashRecord WithBytes(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    FlashRecord record;
    for (const auto& [at, value] : bytes) record.bytes[static_cast<size_t>(at)] = value;
    return record;
}

// One table line for part `tag` (byte 27), with its 28 values blank-separated or written together.
std::string Line(const std::string& key, uint8_t tag, bool packed = false) {
    // Every generated part has opcode 0x9F, a 3-byte ID EF 40 tag and page byte 0x82; byte 27 also
    // holds the tag, so tests can tell parts apart by it.
    FlashRecord record = WithBytes({{0, 0x9F}, {1, 3}, {2, 0xEF}, {3, 0x40}, {4, tag}, {6, 0x82}, {27, tag}});
    std::string text = key + "=";
    for (uint8_t b : record.bytes) {
        char field[4];
        // Four characters fit two digits, the blank and the terminator; packed output drops the
        // blank and yields one run of 56 digits.
        std::snprintf(field, sizeof(field), packed ? "%02X" : "%02X ", b);
        text += field;
    }
    return text + "\n";
}

std::vector<uint8_t> PartBytes(const CISP& engine, int index) {
    const uint8_t* p = engine.FlashPart(index);
    return std::vector<uint8_t>(p, p + FlashRecord::kSize);
}

// A scratch program folder and working directory, virtual time, the log written to "Log\".
class EngineTableTest : public ::testing::Test {
protected:
    // m_host is declared after m_files and m_clock, so Host() reads members that are already
    // built; the working directory is "work" and the program path is "prog.exe" in the folder.
    EngineTableTest() : m_files(m_folder.Path() + "work", m_folder.Path("prog.exe")), m_host(Host()) {
        // Writing a file into "work" creates the directory used as working directory.
        m_folder.Write("work/.keep", "");
        // Logging is reset and set up with the log enabled before each engine is built; the
        // destructor resets it again so no test inherits another's log state.
        LogResetForTest();
        LogSettings log;
        log.enableLog = 1;
        log.recycleOption = 0;
        LogConfigure(log, "KVHub.ini");
    }
    ~EngineTableTest() override { LogResetForTest(); }

    platform::Host Host() {
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &m_clock;
        return host;
    }
    // The engine as the program builds it, with the files of the program folder in place.
    std::unique_ptr<TableEngine> Engine() { return std::make_unique<TableEngine>(); }
    std::string LogText() const { return m_folder.Read("Log/Test_Log_0.txt"); }
    // Puts a log section ahead of every settings file, so each written KVHub.ini keeps logging on.
    static std::string Settings(const std::string& more) { return "[Log]\nEnableLog=1\nRecycleOption=0\n" + more; }

    testing_support::ScratchFolder m_folder;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock m_clock;
    platform::ScopedHost m_host;
};

TEST_F(EngineTableTest, FlashFileOfTheProgramFolderIsReadFromItsV2Section) {
    m_folder.Write("KVHub.ini", Settings("[FlashInfo_V2]\n" + Line("S", 0x50)));
    m_folder.Write("KVFlash.fl", "[FlashInfo]\n" + Line("Old", 0x10) + "[FlashInfo_V2]\n" + Line("A", 0x16) +
                                     Line("B", 0x16, true) + "; a comment line\nC=W25Q32 new part\n" + Line("D", 0x17));
    // Building the engine loads the table, so these checks read what construction found.
    auto engine = Engine();
    EXPECT_TRUE(engine->FlashTableFound());
    // The comment line takes no slot, while the line of text "C=W25Q32 new part" does.
    ASSERT_EQ(engine->FlashPartCount(), 4) << "every line keeps its place";
    // Parts A and B have the same values, written spaced and packed, so they must load
    // identically.
    EXPECT_EQ(PartBytes(*engine, 0), PartBytes(*engine, 1));
    EXPECT_EQ(engine->FlashPart(0)[27], 0x16);
    // "W25Q32 new part" read two characters at a time: "W2" is 0, "5Q" 5, "32" 0x32, the rest 0.
    const uint8_t* text = engine->FlashPart(2);
    EXPECT_EQ(std::vector<uint8_t>(text, text + 4), (std::vector<uint8_t>{0x00, 0x05, 0x32, 0x00}));
    EXPECT_EQ(engine->FlashPart(3)[27], 0x17);

    // A ".fl" file without a V2 section is an empty table: its old section is not read.
    m_folder.Write("KVFlash.fl", "[FlashInfo]\n" + Line("Old", 0x10));
    // The old "FlashInfo" section is not used as a fallback for a ".fl" file.
    EXPECT_EQ(Engine()->FlashPartCount(), 0);
}

TEST_F(EngineTableTest, WithoutAFlashFileTheSettingsFileHoldsTheTable) {
    m_folder.Write("KVHub.ini", Settings("[FlashInfo]\n" + Line("Old", 0x10) + "[FlashInfo_V2]\n" + Line("A", 0x16)));
    auto engine = Engine();
    EXPECT_FALSE(engine->FlashTableFound());
    // Only the V2 line loads; the old section is ignored while V2 has a line.
    ASSERT_EQ(engine->FlashPartCount(), 1);
    EXPECT_EQ(engine->FlashPart(0)[27], 0x16);

    // A V2 section without a line (a comment is none) gives way to "FlashInfo".
    m_folder.Write("KVHub.ini", Settings("[FlashInfo_V2]\n; none yet\n[FlashInfo]\n" + Line("Old", 0x10) + Line("Old2", 0x11)));
    engine = Engine();
    ASSERT_EQ(engine->FlashPartCount(), 2);
    EXPECT_EQ(engine->FlashPart(1)[27], 0x11);
}

TEST_F(EngineTableTest, MoreThanTwoHundredFiftySixLinesLeaveTheTableEmpty) {
    std::string lines;
    // Exactly 256 lines, tags 0 to 255, still load in full.
    for (int i = 0; i < 256; ++i) lines += Line("P" + std::to_string(i), static_cast<uint8_t>(i));
    m_folder.Write("KVFlash.fl", "[FlashInfo_V2]\n" + lines);
    auto engine = Engine();
    ASSERT_EQ(engine->FlashPartCount(), 256);
    EXPECT_EQ(engine->FlashPart(255)[27], 255);

    m_folder.Write("KVFlash.fl", "[FlashInfo_V2]\n" + lines + Line("P256", 1));
    // Reloads the same engine from the rewritten file; the 257th line makes the load fail.
    EXPECT_FALSE(engine->LoadFlashTable());
    EXPECT_EQ(engine->LastError(), "414 Error:Too many flash type!");
    EXPECT_EQ(engine->FlashPartCount(), 0);
    // A failed load also empties slot 0 rather than leaving the earlier parts in place.
    EXPECT_EQ(engine->FlashPart(0)[27], 0);
}

// The per-hub values of a part, as SetFlashParameters stores them.
TEST_F(EngineTableTest, DerivedPerHubValues) {
    struct Case {
        FlashRecord part;
        int eraseDelay, writeDelay, eraseUnit, flashSizeKb;
    };
    // Expected values traced: erase delay as in EraseDelayMs (200 with unit 2 gives 20000), write
    // delay is byte 12, erase unit is byte 19 times 1024 (4 gives 4096, 0 gives 0), flash size as
    // in FlashSizeKb.
    const Case cases[] = {
        {WithBytes({{11, 5}, {22, 1}, {12, 3}, {19, 4}, {20, 2}, {21, 1}}), 5000, 3, 4096, 2048},
        {WithBytes({{11, 5}, {22, 0}, {12, 0}, {19, 64}, {20, 2}, {21, 0}}), 500, 0, 65536, 64},
        {WithBytes({{11, 200}, {22, 2}, {12, 255}, {19, 0}, {20, 16}, {21, 2}}), 20000, 255, 0, 512},
    };
    auto engine = Engine();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        FlashRecord part = cases[i].part;
        // Bytes 23, 26 and 27 differ per case, so a value left over from the previous case on hub
        // 7 would show.
        part.bytes[23] = static_cast<uint8_t>(i + 1);
        part.bytes[26] = 0xA0;
        part.bytes[27] = static_cast<uint8_t>(0xB0 + i);
        engine->SetPart(static_cast<int>(i), part);
        engine->SetFlashParameters(7, static_cast<int>(i));
        const HubFlashState& state = engine->HubFlash(7);
        EXPECT_EQ(state.flashIndex, static_cast<int>(i));
        EXPECT_EQ(state.eraseDelay, cases[i].eraseDelay);
        EXPECT_EQ(state.writeDelay, cases[i].writeDelay);
        EXPECT_EQ(state.eraseUnit, cases[i].eraseUnit);
        EXPECT_EQ(state.flashSizeKb, cases[i].flashSizeKb);
        EXPECT_EQ(state.statusKind, static_cast<int>(i + 1));
        EXPECT_EQ(state.sizeUnit, part[21]);
        EXPECT_EQ(state.eraseTimeUnit, part[22]);
        EXPECT_EQ(state.extra26, 0xA0);
        EXPECT_EQ(state.extra27, static_cast<int>(0xB0 + i));
    }
    // Another hub keeps its values; an index beyond the table changes nothing.
    EXPECT_EQ(engine->HubFlash(6).eraseDelay, 0);
    // Only parts 0 to 2 exist, so index 3 leaves hub 7 pointing at part 2 from the last case.
    engine->SetFlashParameters(7, 3);
    EXPECT_EQ(engine->HubFlash(7).flashIndex, 2);
}

TEST_F(EngineTableTest, ReadChunkSizeByChipKind) {
    auto engine = Engine();
    // Kind -1 gets 64, kind 2 gets 128, and every other kind listed gets 256.
    EXPECT_EQ(engine->GetReadChunkSize(-1), 64);
    EXPECT_EQ(engine->GetReadChunkSize(2), 128);
    for (int kind : {0, 7, 9, 11, 12, 13, 14, 15, 16}) EXPECT_EQ(engine->GetReadChunkSize(kind), 256) << kind;
}

// Hub 0 on the given side, with or without a tool string, in mask-ROM code or not.
struct HubCase {
    bool usb3;
    char version;  // 0: no tool string
    const char* maskId;
    bool maskRom;
};

void Prepare(TableEngine& engine, const HubCase& hub, const FlashRecord& part) {
    // USB3 hubs report bcdUSB 0x0310 and USB2 hubs 0x0210.
    engine.SetHubs({static_cast<uint16_t>(hub.usb3 ? 0x0310 : 0x0210)});
    // Tool string, mask-ROM flag and part 0 are all reset, since one engine serves every case.
    engine.SetToolString(0, hub.version, hub.maskId);
    engine.SetMaskRom(0, hub.maskRom);
    engine.SetPart(0, part);
}

constexpr HubCase kUsb3{true, '3', "5869001", false};
constexpr HubCase kUsb2{false, '3', "5869001", false};

TEST_F(EngineTableTest, WriteChunkSize) {
    struct Case {
        uint8_t code;
        bool aai;
        HubCase hub;
        int kind, size;
    };
    // Among the traces: a kind-11 hub on USB2 gets 64 where USB3 gets 128 or 256, and AAI (byte 9
    // set to 2) gives 1 only for kind 7 or 9 on a 5826102 in mask-ROM code.
    const Case cases[] = {
        {0x20, false, kUsb3, 11, 32},  // below 64: the value itself, on every side
        {0x20, false, kUsb2, 2, 32},
        {0x20, true, {true, '3', "5826102", true}, 7, 32},
        {0x81, false, kUsb3, 2, 64},
        {0x40, false, kUsb3, 11, 64},
        {0x80, false, kUsb2, 11, 64},
        {0x82, false, kUsb2, 11, 64},
        {0x80, false, kUsb3, 11, 128},
        {0x84, false, kUsb3, 2, 512},
        {0x8F, false, kUsb3, -1, 512},
        {0x82, false, kUsb3, -1, 64},
        {0x82, false, kUsb3, 16, 64},
        {0x82, false, kUsb3, 2, 128},
        {0x82, false, kUsb3, 11, 256},
        {0x83, false, kUsb3, 11, 256},
        {0x82, false, {true, '3', "5826001", false}, 7, 128},
        {0x82, false, {true, '3', "5826102", false}, 9, 256},
        {0x82, false, {true, 0, "", false}, 14, 128},
        {0x83, false, kUsb3, 13, 384},
        {0x82, false, kUsb3, 0, 256},
        {0x82, true, {true, '3', "5826102", true}, 7, 1},  // AAI on the 5826102 in mask-ROM code
        {0x82, true, {false, '3', "5826102", true}, 9, 1},
        {0x82, true, {true, '3', "5826102", false}, 7, 256},
        {0x82, true, {true, '3', "5826102", true}, 11, 256},
        {0x82, true, {true, '3', "5826001", true}, 7, 128},
        {0x00, false, kUsb3, 11, 64},  // byte 6 of 0 is no packet size
        {0x00, false, kUsb2, 11, 64},
    };
    auto engine = Engine();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Byte 6 carries the page code and byte 9 is 2 for an AAI part, 0 otherwise.
        Prepare(*engine, c.hub, WithBytes({{6, c.code}, {9, uint8_t(c.aai ? 2 : 0)}}));
        EXPECT_EQ(engine->GetWriteChunkSize(0, 0, c.kind), c.size) << "case " << i;
    }
}

TEST_F(EngineTableTest, MultiTokenSizes) {
    constexpr int S = 0x10000;
    struct Case {
        uint8_t code;
        bool aai;
        HubCase hub;
        int kind, write, read;
    };
    // Reads equal the 0x10000 image size unless capped: 0x6000 for kind 7 without mask ROM or on
    // USB2, and 64 for AAI in mask-ROM code, where writes drop to 1 or, for page 0x20, to 32.
    const Case cases[] = {
        {0x82, false, kUsb3, 11, 512, S},
        {0x82, true, kUsb3, 11, 512, S},
        {0x82, true, {true, '2', "5917001", false}, 14, 256, S},
        {0x82, true, {true, 0, "", false}, 16, 256, S},  // no tool string: the lower version's size
        {0x82, true, {true, '3', "5826001", true}, 7, 1, 64},
        {0x82, true, {true, '3', "5826001", false}, 7, 256, 0x6000},
        {0x82, true, {false, '3', "5826001", true}, 11, 1, 64},
        {0x82, true, kUsb2, 11, 512, S},
        {0x82, true, kUsb2, 7, 0x6000, 0x6000},
        {0x82, false, kUsb2, 15, S, S},
        {0x82, false, kUsb2, 2, 0x6000, 0x6000},
        {0x20, true, {true, '3', "5826001", true}, 7, 32, 64},
        {0x00, false, kUsb3, 11, 512, S},
    };
    auto engine = Engine();
    // Sets the image size once; the full-image cases expect exactly this value.
    engine->SetImageSize(S);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Prepare(*engine, c.hub, WithBytes({{6, c.code}, {9, uint8_t(c.aai ? 2 : 0)}}));
        engine->SetMultiTokenSizes(0, 0, c.kind);
        EXPECT_EQ(engine->HubFlash(0).multiTokenWriteSize, c.write) << "case " << i;
        EXPECT_EQ(engine->HubFlash(0).multiTokenReadSize, c.read) << "case " << i;
    }
}

TEST_F(EngineTableTest, HostBridgeSizes) {
    constexpr int H = 0x8000;
    struct Case {
        uint8_t code;
        bool aai;
        HubCase hub;
        int write, read;
    };
    // With a 0x8000 region: tool versions '4' and '5' on USB3 write the whole region, '3' writes
    // 512 and '2' 256; AAI in mask-ROM code on USB2 gives 1 and 64, and page 0x10 gives 16-byte
    // writes.
    const Case cases[] = {
        {0x82, true, {true, '3', "", false}, 512, H},
        {0x82, true, {true, '2', "", false}, 256, H},
        {0x82, true, {true, '4', "", false}, H, H},
        {0x82, false, {true, '3', "", false}, 512, H},
        {0x82, false, {true, '5', "", false}, H, H},
        {0x82, true, {false, '3', "", true}, 1, 64},
        {0x82, true, {false, '3', "", false}, H, H},
        {0x82, false, {false, '3', "", true}, H, H},
        {0x10, true, {false, '3', "", true}, 16, 64},
        {0x10, false, {true, '5', "", false}, 16, H},
    };
    auto engine = Engine();
    engine->SetHostBridgeRegionSize(H);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Prepare(*engine, c.hub, WithBytes({{6, c.code}, {9, uint8_t(c.aai ? 2 : 0)}}));
        // The sizes under test are read back through the two getters afterwards, not from the
        // call's result.
        engine->GetMultiDataSize(0, 0);
        EXPECT_EQ(engine->HostBridgeWriteSize(), c.write) << "case " << i;
        EXPECT_EQ(engine->HostBridgeReadSize(), c.read) << "case " << i;
    }
}

}  // namespace

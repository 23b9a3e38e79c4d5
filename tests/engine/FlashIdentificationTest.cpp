// Identifying a hub's flash part on the virtual dock: the ID requests the engine sends, the entry it
// picks, and what it derives from it.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "engine/FlashRecord.h"
#include "engine/IspEx.h"
#include "platform/Host.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/DockImages.h"
#include "support/ScratchFolder.h"

namespace {

using kvi::FlashRecord;

// Exposes the tool-string version flag so a test can switch it between builds.
class DockEngine : public CIspEx {
public:
    void SetToolStringV5(bool on) { m_toolStringV5 = on ? 1 : 0; }
};

// A flash-table line: the ID request {opcode, reply length, dummy count}, the ID, and a few timing
// bytes that tell the parts apart once derived.
struct Entry {
    // The ID request's opcode, the number of reply bytes compared, and the dummy count that picks
    // the request's mode.
    uint8_t opcode, length, dummies;
    std::vector<uint8_t> id;
    // A value of 3 shows up as an erase delay of 3000 after identification.
    uint8_t eraseTime = 1;  // byte 11, seconds
    uint8_t statusKind = 0;
    uint8_t queryOpcode = 0, queryShift = 0;
};

// Fills a FlashRecord with the entry's fields and fixed values that are the same for every line.
// At most three ID bytes go into bytes 2 to 4. The line is then written as "PartN=" followed by
// each byte as two hex digits and a space.
std::string Line(const Entry& e, int n) {
    FlashRecord r;
    r.bytes[0] = e.opcode;
    r.bytes[1] = e.length;
    for (size_t i = 0; i < e.id.size() && i < 3; ++i) r.bytes[2 + i] = e.id[i];
    r.bytes[6] = 0x82;
    r.bytes[7] = e.dummies;
    r.bytes[11] = e.eraseTime;
    r.bytes[12] = 2;
    r.bytes[19] = 4;
    r.bytes[20] = 2;
    r.bytes[21] = 1;
    r.bytes[22] = 1;
    r.bytes[23] = e.statusKind;
    r.bytes[24] = e.queryOpcode;
    r.bytes[25] = e.queryShift;
    std::string text = "Part" + std::to_string(n) + "=";
    for (uint8_t b : r.bytes) {
        char field[4];
        // Four bytes hold two hex digits, a space and the terminator.
        std::snprintf(field, sizeof(field), "%02X ", b);
        text += field;
    }
    return text + "\n";
}

// A GigaDevice-like 2 MB part: JEDEC C8 40 15, RES 15 after three dummy bytes, REMS C8 15 after three
// address bytes.
sim::SpiFlashPart DockPart() { return sim::SpiFlashPart::Typical("dock part", 0xC8, 0x40, 0x15, 0x200000); }

// A twin hub with the dock part, running the firmware in its bank A.
sim::HubDescription RunningTwin() {
    sim::HubDescription hub = sim::HubDescription::Twin(0x31, 0x21, DockPart());
    testing_support::PlaceRunningFirmware(hub);
    return hub;
}

// A setup packet without its index field; the defaulted == and the << below let EXPECT_EQ compare
// and print whole request lists.
struct Transfer {
    uint8_t type;
    uint8_t request;
    uint16_t value;
    uint16_t length;
    bool operator==(const Transfer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Transfer& s) {
    char text[48];
    std::snprintf(text, sizeof(text), "{%02X %02X %04X len %u}", s.type, s.request, s.value, s.length);
    return out << text;
}

const Transfer kEnterIsp{0x40, 0x81, 0x0001, 0};
const Transfer kRdsr{0xC0, 0x82, 0x0502, 1};
// The value is the opcode in the high byte and a mode in the low byte. With no dummies the mode is
// 02 (0x9F02); with dummies it is 01 (0x9001, 0xAB01).
Transfer IdRequest(uint16_t value, uint16_t length) { return {0xC0, 0x82, value, length}; }

class FlashIdentificationTest : public ::testing::Test {
protected:
    // The .keep file makes sure the work folder exists for the rebased file system.
    FlashIdentificationTest() : m_files(m_folder.Path() + "work", m_folder.Path("prog.exe")) {
        m_folder.Write("work/.keep", "");
        LogResetForTest();
    }
    ~FlashIdentificationTest() override {
        m_engine.reset();
        m_scope.reset();
        LogResetForTest();
    }

    // One hub (`hub`, else RunningTwin()), the settings and the flash table.
    void Build(const std::vector<Entry>& table, const std::string& kvHub = "",
               std::optional<sim::HubDescription> hub = std::nullopt) {
        // Everything is torn down before rebuilding, so a single test can call Build again for
        // each of its cases.
        m_engine.reset();
        m_scope.reset();
        LogResetForTest();
        sim::DockDescription dock;
        dock.hubs.push_back(hub ? *hub : RunningTwin());
        m_dock = std::make_unique<sim::VirtualDock>(dock);
        platform::Host host = testing_support::FilesHost(m_files);
        host.clock = &m_clock;
        host.devices = m_dock.get();
        // The host scope is installed before the settings and the engine are created.
        m_scope.emplace(host);
        LogSettings log;
        log.enableLog = 1;
        log.recycleOption = 0;
        LogConfigure(log, "KVHub.ini");

        // The flash table and the settings are written before the engine is constructed, because
        // its part count is checked straight afterwards. UUUIsp=1 turns pairing on, and `kvHub`
        // adds lines under [KVHub].
        std::string lines;
        for (size_t i = 0; i < table.size(); ++i) lines += Line(table[i], static_cast<int>(i));
        m_folder.Write("KVFlash.fl", "[FlashInfo_V2]\n" + lines);
        m_folder.Write("KVHub.ini", "[Log]\nEnableLog=1\nRecycleOption=0\n[KVHub]\nUUUIsp=1\n" + kvHub);
        m_engine = std::make_unique<DockEngine>();
        // Every line keeps its place, one that describes no part too.
        ASSERT_EQ(m_engine->FlashPartCount(), static_cast<int>(table.size()));
        ASSERT_TRUE(m_engine->OpenDevice()) << m_engine->LastError();
        // Requests sent while the device was opened are cleared, so Sent() shows only what
        // identification sends.
        m_dock->ClearRequests();
    }

    std::vector<Transfer> Sent() const {
        std::vector<Transfer> out;
        for (const sim::RequestLogEntry& r : m_dock->UsbRequests())
            out.push_back({r.setup.requestType, r.setup.request, r.setup.value, r.setup.length});
        return out;
    }
    std::string LogText() const { return m_folder.Read("Log/Test_Log_0.txt"); }

    // Identifies hub 0; the found index, or -1.
    int Identify() {
        // 0xEE is a sentinel; a failed lookup returns -1 whatever was written to `index`.
        uint8_t index = 0xEE;
        return m_engine->GetFlashIndex(index, 0) ? index : -1;
    }

    testing_support::ScratchFolder m_folder;
    testing_support::RebasedFileSystem m_files;
    sim::VirtualClock m_clock;
    std::unique_ptr<sim::VirtualDock> m_dock;
    std::optional<platform::ScopedHost> m_scope;
    std::unique_ptr<DockEngine> m_engine;
};

TEST_F(FlashIdentificationTest, TriesTheEntriesInTableOrderUntilOneAnswers) {
    // Entry 0 does not match and entry 1 does, so entry 2 is never asked. The requests are ISP
    // entry, RDSR and then one ID request per entry tried. Erase time 3 becomes 3000, and 2048 KB
    // matches the part's 0x200000 bytes.
    Build({{0x9F, 3, 0, {0xEF, 0x40, 0x15}, 1},
           {0x9F, 3, 0, {0xC8, 0x40, 0x15}, 3},
           {0x9F, 3, 0, {0xC2, 0x20, 0x15}, 7}});
    EXPECT_EQ(Identify(), 1);
    EXPECT_EQ(Sent(), (std::vector<Transfer>{kEnterIsp, kRdsr, IdRequest(0x9F02, 3), IdRequest(0x9F02, 3)}));
    const HubFlashState& state = m_engine->HubFlash(0);
    EXPECT_EQ(state.flashIndex, 1);
    EXPECT_EQ(state.eraseDelay, 3000);
    EXPECT_EQ(state.writeDelay, 2);
    EXPECT_EQ(state.flashSizeKb, 2048);
    EXPECT_TRUE(m_dock->Hub(0).InIspMode());
    EXPECT_NE(LogText().find("flash index = 1\n"), std::string::npos);
    EXPECT_NE(LogText().find("Erase Delay = 3000, Write Delay = 2\n"), std::string::npos);
}

TEST_F(FlashIdentificationTest, AnUnknownPartFailsAndKeepsThePreviousValues) {
    Build({{0x9F, 3, 0, {0xEF, 0x40, 0x15}, 1}, {0x9F, 3, 0, {0xC8, 0x40, 0x16}, 3}});
    // The index and erase delay are set beforehand, so the test can show that a failed lookup
    // leaves them, and LastError, unchanged.
    m_engine->SetFlashParameters(0, 1);
    const std::string lastError = m_engine->LastError();
    EXPECT_EQ(Identify(), -1);
    // Four requests: ISP entry, RDSR and one ID request for each of the two entries.
    EXPECT_EQ(Sent().size(), 4u);
    EXPECT_NE(LogText().find("Can't find flash index!\n"), std::string::npos);
    EXPECT_EQ(m_engine->HubFlash(0).flashIndex, 1);
    EXPECT_EQ(m_engine->HubFlash(0).eraseDelay, 3000);
    EXPECT_EQ(m_engine->LastError(), lastError);
    EXPECT_TRUE(m_dock->Hub(0).InIspMode());
}

// The dock's part answers REMS (0x90) only after three address bytes, that is with the dummy
// function, and compares only as many bytes as an entry's reply length.
TEST_F(FlashIdentificationTest, EntriesThatDifferOnlyInReplyLengthOrDummyCount) {
    struct Case {
        const char* name;
        std::vector<Entry> table;
        int index;
        std::vector<Transfer> ids;
    };
    // "dummy count": REMS without dummies (0x9002) gets no match, while with dummies (0x9001) it
    // matches. "reply length": the 3-byte compare fails on 0x16, but the 2-byte one matches C8 40.
    // "first match wins": entry 0 matches, so entry 1 is never sent. A zero-length entry sends no
    // request.
    const Case cases[] = {
        {"dummy count",
         {{0x90, 2, 0, {0xC8, 0x15}}, {0x90, 2, 1, {0xC8, 0x15}, 2}},
         1,
         {IdRequest(0x9002, 2), IdRequest(0x9001, 2)}},
        {"reply length",
         {{0x9F, 3, 0, {0xC8, 0x40, 0x16}}, {0x9F, 2, 0, {0xC8, 0x40}, 2}},
         1,
         {IdRequest(0x9F02, 3), IdRequest(0x9F02, 2)}},
        {"first match wins",
         {{0x9F, 2, 0, {0xC8, 0x40}}, {0x9F, 3, 0, {0xC8, 0x40, 0x15}}},
         0,
         {IdRequest(0x9F02, 2)}},
        {"an entry of reply length 0 is no part, keeps its place and matches nothing",
         {{0x9F, 3, 0, {0xEF, 0x40, 0x15}}, {0xAB, 0, 5, {0x99}}, {0x9F, 3, 0, {0xC8, 0x40, 0x15}}},
         2,
         {IdRequest(0x9F02, 3), IdRequest(0x9F02, 3)}},
        {"RES after dummy bytes",
         {{0xAB, 1, 0, {0x15}}, {0xAB, 1, 2, {0x15}}},
         1,
         {IdRequest(0xAB02, 1), IdRequest(0xAB01, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Build resets the dock and the engine, so every case starts with an empty request log.
        Build(c.table);
        EXPECT_EQ(Identify(), c.index);
        std::vector<Transfer> expected{kEnterIsp, kRdsr};
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(Sent(), expected);
    }
}

TEST_F(FlashIdentificationTest, AnEmptyTableSendsNothing) {
    // With no entries, identification fails before ISP entry, and the log line reports the count
    // of 0.
    Build({});
    EXPECT_EQ(Identify(), -1);
    EXPECT_EQ(m_engine->LastError(), "Get flash index ERROR!");
    EXPECT_NE(LogText().find("Get flash index ERROR! flashCount = 0\n"), std::string::npos);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(FlashIdentificationTest, AFailedRequestEndsTheIdentification) {
    Build({{0x9F, 3, 0, {0xEF, 0x40, 0x15}}, {0x9F, 3, 0, {0xC8, 0x40, 0x15}}});
    // Stalling the third request, the first ID request, ends identification, so the second entry
    // is never tried.
    sim::FaultRule stall = sim::FaultRule::OnUsbRequest(3, sim::FaultKind::Stall);
    m_dock->InjectFault(stall);
    EXPECT_EQ(Identify(), -1);
    EXPECT_EQ(Sent().size(), 3u);

    m_dock->ClearFaults();
    m_dock->ClearRequests();
    // A stalled ISP entry (request 0x81) stops everything before RDSR and sets the ISP error text.
    m_dock->InjectFault(sim::FaultRule::OnRequestCode(0x81, sim::FaultKind::Stall));
    EXPECT_EQ(Identify(), -1);
    EXPECT_EQ(m_engine->LastError(), "445 Enter ISP mode ERROR.");
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(FlashIdentificationTest, ShareFlashModeSendsTheIoControlRequestFirst) {
    // CheckShareFlashMode=1 puts the 0x40/0x90 request ahead of ISP entry.
    Build({{0x9F, 3, 0, {0xC8, 0x40, 0x15}}}, "CheckShareFlashMode=1\n");
    EXPECT_EQ(Identify(), 0);
    EXPECT_EQ(Sent(), (std::vector<Transfer>{{0x40, 0x90, 0, 0}, kEnterIsp, kRdsr, IdRequest(0x9F02, 3)}));
}

// A mask-code-0600 hub is not asked: the settings name its part.
TEST_F(FlashIdentificationTest, MaskCode0600HubTakesTheIndexFromTheSettings) {
    sim::HubDescription hub = sim::HubDescription::Usb2Only(0x21, DockPart());
    hub.maskRomBcdDevice = 0x0600;  // its flash is blank: it runs its mask code 0600
    const std::vector<Entry> table{{0x9F, 3, 0, {1, 2, 3}}, {0x9F, 3, 0, {4, 5, 6}}, {0x9F, 3, 0, {7, 8, 9}, 9}};
    struct Case {
        const char* setting;
        int index;
    };
    // An absent or empty ReadFlashNumber gives index 0, and 3 is past the three-entry table. 258
    // also fails rather than being cut to one byte (258 & 0xFF = 2).
    for (const Case& c : {Case{"ReadFlashNumber=2\n", 2}, Case{"", 0}, Case{"ReadFlashNumber=\n", 0},
                          Case{"ReadFlashNumber=3\n", -1}, Case{"ReadFlashNumber=258\n", -1}}) {
        SCOPED_TRACE(c.setting);
        // The same hub description is rebuilt for each setting, so nothing carries over between
        // cases.
        Build(table, c.setting, hub);
        ASSERT_TRUE(m_engine->IsMaskCode0600(0));
        EXPECT_EQ(Identify(), c.index);
        EXPECT_TRUE(Sent().empty());
        // The erase delay stays 0, so no timing values are taken from the table entry on this
        // path.
        EXPECT_EQ(m_engine->HubFlash(0).eraseDelay, 0);
        if (c.index < 0) {
            EXPECT_EQ(m_engine->LastError(), "Get flash index ERROR!");
        }
    }
}

// With a version-5 tool string a part of status kind above 2 asks the hub for its read/write method.
TEST_F(FlashIdentificationTest, ReadWriteMethodQuery) {
    struct Case {
        uint8_t statusKind, opcode, shift;
        bool v5;
        int method;  // 0: not asked
    };
    // The method comes from the reply byte shifted right by the low five bits of the shift. For
    // example 0xC8 >> 6 = 3, while 0x27 shifts by 7 and gives 1, reported as 4; a result of 0 is
    // reported as 3. Status kind 2, or a tool string that is not version 5, sends no query.
    const Case cases[] = {
        {3, 0x9F, 0, true, 0xC8},    // the JEDEC maker byte itself
        {3, 0x9F, 6, true, 3},       // 0xC8 >> 6 = 3
        {3, 0x9F, 7, true, 4},       // 1 -> 4
        {3, 0x9F, 0x27, true, 4},    // only the low five bits shift
        {3, 0x9F, 8, true, 3},       // 0 -> 3
        {3, 0x05, 0, true, 3},       // RDSR: ready
        {2, 0x9F, 7, true, 0},
        {3, 0x9F, 7, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.statusKind) << " " << int(c.opcode) << " " << int(c.shift) << " " << c.v5);
        // Entry fields are the opcode, reply length, dummy count and ID, then erase time 1, the
        // case's status kind, and the query opcode and shift.
        Entry part{0x9F, 3, 0, {0xC8, 0x40, 0x15}, 1, c.statusKind, c.opcode, c.shift};
        Build({part});
        m_engine->SetToolStringV5(c.v5);
        ASSERT_EQ(Identify(), 0);
        const std::vector<Transfer> sent = Sent();
        // No query means only ISP entry, RDSR and the ID request go out, and the method stays 0.
        if (c.method == 0) {
            EXPECT_EQ(sent.size(), 3u);
            EXPECT_EQ(m_engine->HubFlash(0).rwMethod, 0);
            continue;
        }
        ASSERT_EQ(sent.size(), 4u);
        // The query uses the ID request form with the query opcode and mode 02, asking for one
        // reply byte.
        EXPECT_EQ(sent[3], IdRequest(static_cast<uint16_t>(c.opcode << 8 | 2), 1));
        EXPECT_EQ(m_engine->HubFlash(0).rwMethod, c.method);
        EXPECT_EQ(m_engine->GetRwMethod(0, 0), c.method);
    }

    // A query that cannot be sent counts as method 4.
    Build({Entry{0x9F, 3, 0, {0xC8, 0x40, 0x15}, 1, 3, 0x05, 0}});
    m_engine->SetToolStringV5(true);
    ASSERT_EQ(Identify(), 0);  // the hub answers flash requests only in ISP mode
    // Identification stored method 3, and GetRwMethod returns it while the hub still answers.
    EXPECT_EQ(m_engine->HubFlash(0).rwMethod, 3);
    EXPECT_EQ(m_engine->GetRwMethod(0, 0), 3);
    // Only the 0x82 request with value 0x0502 is stalled. The result changing to 4 shows that
    // GetRwMethod asks the hub again rather than returning the stored value.
    sim::FaultRule stall = sim::FaultRule::OnRequestCode(0x82, sim::FaultKind::Stall);
    stall.value = 0x0502;
    m_dock->InjectFault(stall);
    EXPECT_EQ(m_engine->GetRwMethod(0, 0), 4);
}

}  // namespace

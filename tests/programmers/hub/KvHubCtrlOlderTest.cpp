// The hub programmer's road for the older chips on the virtual dock: a hub of each kind updated
// from a file through Isp, what its banks hold afterwards, the version it boots after a reset,
// and the refusals that come before any erase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ProgramVersion.h"

#include "programmers/hub/KvHubCtrl.h"
#include "programmers/hub/HubUpdateDock.h"
#include "support/BrokenDownload.h"
#include "support/OlderHubBoards.h"

namespace {

using hubupdate::Bytes;
using testing_support::BankAddress;
using testing_support::BankImage;
using testing_support::HubImageBuilder;

uint16_t StoredSum(const Bytes& region) {
    return static_cast<uint16_t>(region[region.size() - 2] << 8 | region[region.size() - 1]);
}
uint16_t VersionOf(const Bytes& region) { return static_cast<uint16_t>(region[270] | region[271] << 8); }

Bytes CutTo(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}
// 64 bytes zeroed at `at`, the stored checksum left as it was: a file damaged on its way.
Bytes ZeroedAt(Bytes bytes, size_t at) {
    std::fill_n(bytes.begin() + static_cast<long>(at), 64, uint8_t{0});
    return bytes;
}
Bytes WithHostTail(Bytes file, const Bytes& host) {
    file.insert(file.end(), host.begin(), host.end());
    return file;
}

// Where the kind's hub image carries its container ID.
size_t ContainerIdOffset(int kind) { return kind == 12 ? 0x1A3 : 0x1C0; }

// A kind's board and the image that its match accepts.
struct KindCase {
    int kind;
    std::string revision;  // of the board; empty: the board's own
    char bonding;          // of the board; 0: the board's own
    uint8_t imageBonding;
    uint32_t size;         // the bank image's size
};
const KindCase kKinds[] = {
    {2, "", 0, 0x40, 0x5000},     {7, "20", '8', 0x40, 0x6000}, {9, "20", '2', 0x00, 0x6000},
    {14, "", 0, 0x40, 0x8000},    {15, "", 0, 0x40, 0x8000},
};

class OlderRoadTest : public hubupdate::HubUpdateTest {
protected:
    // A board of `kind` whose bank 0 holds version 0x0100, found by a scan.
    std::unique_ptr<kvi::KvDevice> Board(int kind, const std::string& ini = "",
                                         const std::vector<std::pair<int, HubImageBuilder>>& banks = {}) {
        // The engine's own table: the same part, with a write delay of 2 ms and 64 KB erase units.
        kvi::FlashRecord engineRecord = hubupdate::PartRecord();
        engineRecord.bytes[12] = writeDelayMs;
        engineRecord.bytes[19] = 64;
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nA=" + hubdock::Fields(engineRecord) + "\n");
        sim::HubDescription hub = testing_support::OlderHubBoard(kind, hubupdate::Part());
        if (!revision.empty()) hub.strings.revision = revision;
        if (bonding != 0) hub.strings.bonding = bonding;
        hub.strings.bankLayout = bankLayout;
        if (maskCode0600) hub = testing_support::MaskCode0600Hub(hubupdate::Part());
        if (offersHid) hub.hid = sim::HidInterfaceDescription{};
        // The multi-token packets of 512 bytes and more are programmed page by page.
        modelSettings.hubSplitsDataWritesByPage = true;
        BuildHub(hub, ini);
        std::vector<std::pair<uint32_t, Bytes>> images;
        for (const auto& [bank, image] : banks) images.push_back({BankAddress(kind, bank), image.Build()});
        PowerOnWith(images);
        std::unique_ptr<kvi::KvDevice> device = Discover();
        dock->ClearRequests();
        return device;
    }
    kvi::IspItem Item(int32_t mode, const Bytes& file) {
        return HubItem(mode, file, "older" + std::to_string(++m_count) + ".bin");
    }
    Bytes Bank(int kind, int bank, uint32_t size) { return FlashAt(BankAddress(kind, bank), size); }
    // Moves the virtual clock to the next whole minute, so that an update's stamps carry that
    // minute: its date digits.
    std::string StartOnAWholeMinute() {
        const platform::LocalTime t = clock.Now();
        clock.Advance(static_cast<uint64_t>((60 - t.second) * 1000 - t.milliseconds));
        const platform::LocalTime now = clock.Now();
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute);
        return date;
    }
    // The bank holds a working copy of version `version`: its checksum, the container ID.
    void ExpectWritten(int kind, int bank, uint32_t size, uint16_t version) {
        const Bytes region = Bank(kind, bank, size);
        EXPECT_EQ(VersionOf(region), version) << "bank " << bank;
        EXPECT_EQ(StoredSum(region), HubImageBuilder::Sum(region, size - 2)) << "bank " << bank;
        const size_t id = ContainerIdOffset(kind);
        EXPECT_EQ(Bytes(region.begin() + static_cast<long>(id), region.begin() + static_cast<long>(id) + 16),
                  hubupdate::FixedGuidBytes())
            << "bank " << bank;
    }
    static std::string Revision(const KindCase& c) {
        return c.revision.empty() ? testing_support::OlderChipOf(c.kind).revision : c.revision;
    }
    uint8_t writeDelayMs = 2;
    std::string revision;
    char bonding = 0;
    char bankLayout = '0';
    bool maskCode0600 = false;
    bool offersHid = false;
    int m_count = 0;
    kvi::KvHubCtrl ctrl;
};

TEST_F(OlderRoadTest, AHubOfEachKindInMode1GetsTheNewImageInBank0KeepsBank1AndBootsIt) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        revision = c.revision;
        bonding = c.bonding;
        const HubImageBuilder old = testing_support::MatchingImage(c.kind, Revision(c), c.imageBonding).Version(0x0100);
        std::unique_ptr<kvi::KvDevice> device = Board(c.kind, "", {{0, old}, {1, old}});
        ASSERT_NE(device, nullptr);
        kvi::IspItem item =
            Item(1, testing_support::MatchingImage(c.kind, Revision(c), c.imageBonding).Version(0x0105).Build());
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
        ExpectWritten(c.kind, 0, c.size, 0x0105);
        EXPECT_EQ(Bank(c.kind, 1, c.size), old.Build()) << "bank 1 untouched";
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(dock->Violations().Size(), 0u);
        ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
        std::unique_ptr<kvi::KvDevice> after = Rescan();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(RunningVersion(*after), 0x0105);
    }
}

// ---- every kind in every mode ----

// "" when `a` and `b` are equal, else where they first differ.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
    if (x == a.end()) return "";
    char text[64];
    std::snprintf(text, sizeof text, "offset 0x%zX: %02X, expected %02X", static_cast<size_t>(x - a.begin()), *x, *y);
    return text;
}

// The working copy the engine writes into a bank: `image` (0xFF beyond it) in the kind's region,
// the fixed container ID at the kind's place, the serial number of hub 0, the tool stamp when
// `board` is given (the board's MASK project and type), and the checksum.
Bytes WorkingCopy(int kind, const Bytes& image, uint32_t region, const std::string& serial,
                  const std::optional<std::string>& board, const std::string& date) {
    Bytes copy(region, 0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), region), copy.begin());
    const Bytes id = hubupdate::FixedGuidBytes();
    std::copy(id.begin(), id.end(), copy.begin() + static_cast<long>(ContainerIdOffset(kind)));
    if (!serial.empty()) {
        copy[0x100] = 0xAA;
        std::fill(copy.begin() + 0x180, copy.begin() + 0x18F, 0);
        copy[0x180] = static_cast<uint8_t>(2 * serial.size() + 2);
        std::copy(serial.begin(), serial.end(), copy.begin() + 0x181);
    }
    if (board) {
        std::string version;
        GetProgramVersion(version);
        const std::string tool = ("12" + version + "0").substr(0, 7);
        std::copy(tool.begin(), tool.end(), copy.begin() + 0x241);
        std::copy(date.begin(), date.end(), copy.begin() + 0x254);
        std::copy(board->begin(), board->end(), copy.begin() + 0x222);  // MASK project, then MASK type
    }
    const uint16_t sum = HubImageBuilder::Sum(copy, region - 2);
    copy[region - 2] = static_cast<uint8_t>(sum >> 8);
    copy[region - 1] = static_cast<uint8_t>(sum);
    return copy;
}

// What the image parser stamps before the engine writes (the board's chip identification, the
// tool identification and the date), in the string block at `block`.
Bytes ParserStamped(Bytes image, size_t block, const std::string& board, const std::string& date) {
    std::copy(board.begin(), board.end(), image.begin() + static_cast<long>(block) + 2);
    const Bytes tool = {'1', '2', 0, 0, 0, 0, '0'};
    std::copy(tool.begin(), tool.end(), image.begin() + static_cast<long>(block) + 33);
    std::copy(date.begin(), date.end(), image.begin() + static_cast<long>(block) + 52);
    return image;
}

enum class Road { SpiImage, ImageBanks, XromBanks };

struct KindBoard {
    const char* name;
    int kind;
    std::string revision;
    char bonding;
    uint8_t imageBonding;
    char bankLayout;
    Road road;
    uint32_t region;
    size_t stringBlock;  // of its images
};

// Which banks a mode writes, or the refusal it ends in.
struct ModeOutcome {
    kvi::Result result;
    bool bank0, bank1;
};

ModeOutcome OutcomeOf(const KindBoard& b, int mode) {
    const kvi::Result done = kvi::kDoneResetDue;
    switch (b.road) {
        case Road::SpiImage:
        case Road::XromBanks:
            // Both banks valid and alike: the bank query asks for bank 0 alone.
            return {done, true, false};
        case Road::ImageBanks:
            if (b.kind == 2) return mode <= 1 ? ModeOutcome{done, true, false} : ModeOutcome{kvi::kModeNotTaken, false, false};
            // Dual-bank boards: mode 0 writes both banks ("FWRecovery" off), 2 bank 1 alone.
            return {done, mode != 2, mode != 1};
    }
    return {};
}

TEST_F(OlderRoadTest, EveryKindInModes0To3WritesItsWorkingCopyIntoTheBanksItsModeNamesAndBootsIt) {
    const KindBoard boards[] = {
        {"kind 2", 2, "", 0, 0x40, '0', Road::ImageBanks, 0x5000, 544},
        {"kind 7", 7, "20", '8', 0x40, '0', Road::SpiImage, 0x6000, 544},
        {"kind 9", 9, "20", '2', 0x00, '0', Road::SpiImage, 0x6000, 544},
        {"kind 12", 12, "", 0, 0x40, '0', Road::ImageBanks, 0x6000, 506},
        {"kind 14", 14, "", 0, 0x40, '0', Road::ImageBanks, 0x8000, 544},
        {"kind 15", 15, "", 0, 0x40, '0', Road::ImageBanks, 0x8000, 544},
        {"kind 11", 11, "", '8', '8', '0', Road::ImageBanks, 0x10000, 576},
        {"kind 11 with its host-bridge tail", 11, "", '8', '8', '1', Road::XromBanks, 0x10000, 576},
    };
    const std::string serial = "SN0042";
    for (const KindBoard& b : boards) {
        const testing_support::OlderChip chip = testing_support::OlderChipOf(b.kind);
        const std::string rev = b.revision.empty() ? chip.revision : b.revision;
        const std::string boardChip = chip.chipCode + "001" + chip.model + rev;
        auto image = [&](uint16_t version) {
            // Kind 12's images carry the bonding option the match reads at 280 too.
            return testing_support::MatchingImage(b.kind, rev, b.imageBonding).Set(280, {b.imageBonding}).Version(version);
        };
        const HubImageBuilder old = image(0x0100);
        const bool twoBanks = b.kind != 2;
        for (int mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(std::string(b.name) + ", mode " + std::to_string(mode));
            revision = b.revision;
            bonding = b.bonding;
            bankLayout = b.bankLayout;
            std::vector<std::pair<int, HubImageBuilder>> banks = {{0, old}};
            if (twoBanks) banks.push_back({1, old});
            std::unique_ptr<kvi::KvDevice> device = Board(b.kind, "", banks);
            ASSERT_NE(device, nullptr);
            const Bytes before = Flash().Array();
            Bytes file = image(0x0105).Build();
            Bytes host;
            if (b.road == Road::XromBanks) {
                host = testing_support::HostImage().SizeKb(24).Version(0x0203).Build();
                file.insert(file.end(), host.begin(), host.end());
            }
            kvi::IspItem item = Item(mode, file);
            item.SerialNumber = serial;
            const std::string date = StartOnAWholeMinute();
            const ModeOutcome outcome = OutcomeOf(b, mode);
            ASSERT_EQ(ctrl.Isp(device.get(), &item), outcome.result) << CIspEx::GetInstance()->LastError();
            EXPECT_FALSE(dock->Hub(0).InIspMode());
            EXPECT_EQ(dock->Violations().Size(), 0u);
            if (outcome.result != kvi::kDoneResetDue) {
                EXPECT_FALSE(FlashWriteRequested());
                EXPECT_EQ(Flash().Array(), before);
                continue;
            }
            const Bytes bankImage(file.begin(), file.begin() + static_cast<long>(b.region));
            Bytes expected;
            if (b.road == Road::XromBanks)
                expected = bankImage;  // written as given
            else if (b.road == Road::SpiImage)
                expected = WorkingCopy(b.kind, bankImage, b.region, serial, boardChip, date);
            else
                expected = WorkingCopy(b.kind, ParserStamped(bankImage, b.stringBlock, boardChip, date), b.region,
                                       serial, std::nullopt, date);
            for (int bank = 0; bank < (twoBanks ? 2 : 1); ++bank) {
                const bool written = bank == 0 ? outcome.bank0 : outcome.bank1;
                EXPECT_EQ(FirstDifference(Bank(b.kind, bank, b.region), written ? expected : old.Build()), "")
                    << "bank " << bank;
            }
            if (b.road == Road::XromBanks) {
                // Mode 1 names HOST bank 2; the bank check finds no HOST image and asks for both.
                for (uint32_t at : mode == 1 ? std::vector<uint32_t>{0x20000} : std::vector<uint32_t>{0x20000, 0x30000}) {
                    const Bytes region = FlashAt(at, 0x8000);
                    EXPECT_EQ(Bytes(region.begin(), region.begin() + 0x6000), host);
                    EXPECT_EQ(StoredSum(region), HubImageBuilder::Sum(region, 0x7FFE)) << "the host region's checksum";
                }
            }
            ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
            std::unique_ptr<kvi::KvDevice> after = Rescan();
            ASSERT_NE(after, nullptr);
            // Kind 12 only ever runs its mask-ROM code.
            if (b.kind != 12) {
                EXPECT_EQ(RunningVersion(*after), 0x0105);
            }
        }
    }
}

TEST_F(OlderRoadTest, WithTheHidRuleAKind7HubIsUpdatedThroughItsHidInterfaceAndBootsTheNewImage) {
    offersHid = true;
    revision = "20";
    bonding = '8';
    const HubImageBuilder old = testing_support::MatchingImage(7, "20", 0x40).Version(0x0100);
    std::unique_ptr<kvi::KvDevice> device = Board(7, "", {{0, old}, {1, old}});
    ASSERT_NE(device, nullptr);
    CIspEx::GetInstance()->Settings().hidRule = 1;
    kvi::IspItem item = Item(1, testing_support::MatchingImage(7, "20", 0x40).Version(0x0105).Build());
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
    ExpectWritten(7, 0, 0x6000, 0x0105);
    EXPECT_EQ(Bank(7, 1, 0x6000), old.Build()) << "bank 1 untouched";
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    EXPECT_EQ(dock->Violations().Size(), 0u);
    size_t dataWrites = 0;
    for (const sim::RequestLogEntry& r : dock->UsbRequests()) {
        if ((r.setup.request == 0x83 || r.setup.request == 0xA3) && r.setup.length != 0) {
            ++dataWrites;
            EXPECT_TRUE(r.viaHid);
        }
    }
    EXPECT_EQ(dataWrites, 1u) << "the image in one request";
    ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
    std::unique_ptr<kvi::KvDevice> after = Rescan();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(RunningVersion(*after), 0x0105);
}

// ---- kind 7 and 9: the bank code ----

struct BankCodeCase {
    const char* name;
    int32_t mode;
    bool bank0Valid, bank1Valid;
    bool bank0Written, bank1Copied, bank1Written;
};

TEST_F(OlderRoadTest, Kind7WritesTheBanksItsBankQueryAsksForAndNeverLosesTheRunningImage) {
    const BankCodeCase cases[] = {
        {"mode 1: bank 0 only", 1, true, true, true, false, false},
        {"mode 0, both valid: bank 0", 0, true, true, true, false, false},
        {"mode 0, bank 1 invalid: bank 0 copied into bank 1 first", 0, true, false, true, true, false},
        {"mode 3, both invalid: both banks", 3, false, false, true, false, true},
    };
    revision = "20";
    bonding = '8';
    for (const BankCodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HubImageBuilder old = testing_support::MatchingImage(7, "20", 0x40).Version(0x0100);
        std::vector<std::pair<int, HubImageBuilder>> banks;
        banks.push_back({0, c.bank0Valid ? old : HubImageBuilder(old).WrongChecksum()});
        banks.push_back({1, c.bank1Valid ? old : HubImageBuilder(old).WrongChecksum()});
        std::unique_ptr<kvi::KvDevice> device = Board(7, "", banks);
        const Bytes bank1Before = Bank(7, 1, 0x6000);
        kvi::IspItem item = Item(c.mode, testing_support::MatchingImage(7, "20", 0x40).Version(0x0105).Build());
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
        ExpectWritten(7, 0, 0x6000, 0x0105);
        if (c.bank1Copied) {
            const Bytes bank1 = Bank(7, 1, 0x6000);
            EXPECT_EQ(VersionOf(bank1), 0x0100) << "the running image's copy";
            EXPECT_EQ(StoredSum(bank1), HubImageBuilder::Sum(bank1, 0x5FFE));
        } else if (c.bank1Written) {
            ExpectWritten(7, 1, 0x6000, 0x0105);
        } else {
            EXPECT_EQ(Bank(7, 1, 0x6000), bank1Before);
        }
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

// ---- kind 11 ----

// The host-bridge image after the XROM image goes into HOST bank 2 as it is, 0xFF after it up to
// the region's end and the region's own checksum in its last two bytes.
TEST_F(OlderRoadTest, Kind11WithItsBankLayoutWritesXromBank0AndTheHostTailIntoBank2) {
    struct Case {
        const char* name;
        size_t hostLength;
    };
    const Case cases[] = {{"a whole host image", 0x8000}, {"a host image of 24 KB", 0x6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bankLayout = '1';
        bonding = '8';
        const HubImageBuilder old = testing_support::MatchingImage(11, "01", '8').Version(0x0100);
        std::unique_ptr<kvi::KvDevice> device = Board(11, "", {{0, old}, {1, old}});
        const Bytes bank1Before = Bank(11, 1, 0x10000);
        const Bytes xrom = testing_support::MatchingImage(11, "01", '8').Version(0x0105).Build();
        const Bytes host =
            testing_support::HostImage().SizeKb(static_cast<uint8_t>(c.hostLength / 1024)).Version(0x0203).Build();
        kvi::IspItem item = Item(1, WithHostTail(xrom, host));
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
        EXPECT_EQ(Bank(11, 0, 0x10000), xrom) << "written as given";
        EXPECT_EQ(Bank(11, 1, 0x10000), bank1Before);
        const Bytes region = FlashAt(0x20000, 0x8000);
        EXPECT_EQ(Bytes(region.begin(), region.begin() + static_cast<long>(c.hostLength)), host);
        EXPECT_EQ(StoredSum(region), HubImageBuilder::Sum(region, 0x7FFE)) << "the host region's own checksum";
        EXPECT_TRUE(std::all_of(region.begin() + static_cast<long>(c.hostLength), region.end() - 2,
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_FALSE(events.SaidStarting("Image not checked")) << "every byte written was judged";
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(dock->Violations().Size(), 0u);
    }
}

TEST_F(OlderRoadTest, Kind11WithoutItsBankLayoutGetsAStampedWorkingCopyInBank0) {
    bonding = '8';
    const HubImageBuilder old = testing_support::MatchingImage(11, "01", '8').Version(0x0100);
    std::unique_ptr<kvi::KvDevice> device = Board(11, "", {{0, old}, {1, old}});
    const Bytes bank1Before = Bank(11, 1, 0x10000);
    kvi::IspItem item = Item(1, testing_support::MatchingImage(11, "01", '8').Version(0x0105).Build());
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
    ExpectWritten(11, 0, 0x10000, 0x0105);
    EXPECT_EQ(Bank(11, 1, 0x10000), bank1Before);
    EXPECT_FALSE(dock->Hub(0).InIspMode());
}

// Only mode 1 writes the host-bridge image behind the hub's own (its bank 1 window); every mode
// that writes bank 1 puts the host-bridge image into its own banks, which the hub's bank code
// names, and leaves bank 1 the hub image it just wrote.
TEST_F(OlderRoadTest, Kind11WithoutItsBankLayoutWritesAHostTailIntoItsOwnBanksInEveryModeThatWritesBank1) {
    bonding = '8';
    const HubImageBuilder old = testing_support::MatchingImage(11, "01", '8').Version(0x0100);
    const Bytes host = testing_support::HostImage().Version(0x0203).Build();
    for (int32_t mode : {0, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::unique_ptr<kvi::KvDevice> device = Board(11, "", {{0, old}, {1, old}});
        kvi::IspItem item =
            Item(mode, WithHostTail(testing_support::MatchingImage(11, "01", '8').Version(0x0105).Build(), host));
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
        ExpectWritten(11, 1, 0x10000, 0x0105);
        const Bytes bank2 = FlashAt(0x20000, host.size());
        const Bytes bank3 = FlashAt(0x30000, host.size());
        EXPECT_TRUE(bank2 == host || bank3 == host) << "the host-bridge image in a bank of its own";
        EXPECT_FALSE(dock->Hub(0).InIspMode());
    }
}

// ---- refusals before any erase ----

// A board of the kind and the image bonding its match accepts.
struct RefusalBoard {
    std::string revision;  // empty: the board's own
    char bonding;          // 0: the board's own
    uint8_t imageBonding;
};
RefusalBoard RefusalBoardOf(int kind) {
    switch (kind) {
        case 7: return {"20", '8', 0x40};
        case 9: return {"20", '2', 0x00};
        case 11: return {"", '8', '8'};
        default: return {"", 0, 0x40};
    }
}

// The image of `version` that the kind's board takes (kind 12's match reads its bonding at 280 too).
HubImageBuilder AcceptedImage(int kind, uint16_t version) {
    const RefusalBoard b = RefusalBoardOf(kind);
    const std::string revision = b.revision.empty() ? testing_support::OlderChipOf(kind).revision : b.revision;
    return testing_support::MatchingImage(kind, revision, b.imageBonding).Set(280, {b.imageBonding}).Version(version);
}

struct RefusalCase {
    const char* name;
    int kind;  // the board's
    std::function<Bytes()> file;
    kvi::Result expected;
    char bankLayout = '0';  // kind 11: '1' its XROM banks and host tail, '0' the stamped working copy
    bool maskCode0600 = false;
    std::string said = "";  // how the error line the refusal prints begins; empty: none checked
    kvi::ComponentType type = kvi::ComponentType::Hub;
};

// The line that refuses the `size`-byte `image` at `at` in a file, whose stored checksum its bytes
// do not make.
std::string DamagedLine(const Bytes& file, size_t at, size_t size, const char* image) {
    const Bytes part(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
    char line[200];
    std::snprintf(line, sizeof line,
                  "Image refused: the file stores the checksum 0x%04X for its %zu-byte %s, but its bytes sum to 0x%04X: "
                  "the file is damaged.",
                  StoredSum(part), size, image, HubImageBuilder::Sum(part, size - 2));
    return line;
}

// An image the road cannot write as it should is refused before anything reaches the flash, and the
// check of the image alone says the same first: a wrong chip or bonding; an image cut short of the
// size its header declares, which would be padded and sealed as if whole; one whose size no bank
// holds, or too short for the fields the engine patches; a file damaged on its way, whose stored
// checksum (of its bank image, or of the host-bridge image after it) is no longer the sum of its
// bytes, which the patch would seal anew (or the XROM banks write as given) into a bank the hub
// boots; and bytes after the bank image that are no whole host-bridge image (an error page a broken
// download appended, a cut host image, more than its region, anything after a kind whose road
// writes no host image). What the file alone tells is refused before the first request to the hub;
// a refusal of the match leaves the hub running its firmware, out of the ISP mode that identifying
// it entered.
TEST_F(OlderRoadTest, ImagesTheRoadCannotWriteAsTheyShouldAreRefusedBeforeAnyErase) {
    const auto image = [](int kind, int sizeKb = 0) {
        return [kind, sizeKb] {
            HubImageBuilder b = AcceptedImage(kind, 0x0105);
            if (sizeKb != 0) b.SizeKb(static_cast<uint8_t>(sizeKb));
            return b.Build();
        };
    };
    const auto damaged = [](int kind) { return [kind] { return ZeroedAt(AcceptedImage(kind, 0x0105).Build(), 0x3000); }; };
    const auto hostTail = [](bool damagedTail) {
        return [damagedTail] {
            const Bytes host = testing_support::HostImage().Version(0x0203).Build();
            return WithHostTail(AcceptedImage(11, 0x0105).Build(), damagedTail ? ZeroedAt(host, 0x4000) : host);
        };
    };
    const auto followedBy = [](int kind, std::function<Bytes()> tail) {
        return [kind, tail] { return WithHostTail(AcceptedImage(kind, 0x0105).Build(), tail()); };
    };
    const auto errorPage = [] { return testing_support::WithErrorPage({}); };
    const auto host = [](uint8_t sizeKb) { return [sizeKb] { return testing_support::HostImage().SizeKb(sizeKb).Build(); }; };
    const auto cutHost = [] { return CutTo(testing_support::HostImage().Build(), 0x6000); };
    const auto hostAndMore = [](size_t total, uint8_t fill) {
        return [total, fill] {
            Bytes bytes = testing_support::HostImage().SizeKb(24).Build();
            bytes.resize(total, fill);
            return bytes;
        };
    };
    const auto hostPaddedThenErrorPage = [] {
        Bytes bytes = testing_support::HostImage().SizeKb(24).Build();
        bytes.resize(0x7000, 0xFF);
        return testing_support::WithErrorPage(bytes);
    };
    const auto hostOfNoSize = [] { return testing_support::HostImage().SizeKb(0).DataLength(0x6000).Build(); };
    const Bytes damagedHostFile = hostTail(true)();
    const RefusalCase cases[] = {
        {"bonding mismatch", 7, [] { return testing_support::MatchingImage(7, "20", 0x00).Version(0x0105).Build(); },
         kvi::kImageHubMismatch},
        {"another chip's image", 7, [] { return testing_support::MatchingImage(14, "50", 0x40).Build(); },
         kvi::kImageHubMismatch},
        {"mask code 0600", 7, [] { return testing_support::MatchingImage(11, "01", '8').Build(); },
         kvi::kImageHubMismatch, '0', true},
        {"too short to describe", 7, [] { return Bytes(0x100, 0x11); }, kvi::kImageInvalid},
        {"kind 2 too short for the patched fields", 2, [] { return CutTo(AcceptedImage(2, 0x0105).Build(), 0x270); },
         kvi::kHubWriteFailed},
        // Kinds 11 and 13 to 16 take their bank image's size from the header.
        {"kind 11 cut to half its size, XROM banks", 11, [] { return CutTo(AcceptedImage(11, 0x0105).Build(), 0x8000); },
         kvi::kImageTooShort, '1'},
        {"kind 11 cut to half its size, stamped", 11, [] { return CutTo(AcceptedImage(11, 0x0105).Build(), 0x8000); },
         kvi::kImageTooShort},
        {"kind 14 one byte short", 14, [] { return CutTo(AcceptedImage(14, 0x0105).Build(), 0x7FFF); },
         kvi::kImageTooShort},
        {"kind 15 cut to half its size", 15, [] { return CutTo(AcceptedImage(15, 0x0105).Build(), 0x4000); },
         kvi::kImageTooShort},
        // The engine refuses an XROM image no bank holds; the parser one larger than the region.
        {"kind 11 larger than a bank, XROM banks", 11, image(11, 80), kvi::kImageTooLarge, '1'},
        {"kind 11 larger than a bank, stamped", 11, image(11, 80), kvi::kImageTooLarge},
        {"kind 2 damaged", 2, damaged(2), kvi::kImageInvalid},
        {"kind 7 damaged", 7, damaged(7), kvi::kImageInvalid},
        {"kind 9 damaged", 9, damaged(9), kvi::kImageInvalid},
        {"kind 11 damaged, XROM banks", 11, damaged(11), kvi::kImageInvalid, '1'},
        {"kind 11 damaged, stamped", 11, damaged(11), kvi::kImageInvalid},
        {"kind 12 damaged", 12, damaged(12), kvi::kImageInvalid},
        {"kind 14 damaged", 14, damaged(14), kvi::kImageInvalid},
        {"kind 15 damaged", 15, damaged(15), kvi::kImageInvalid},
        {"kind 11 host tail damaged, XROM banks", 11, hostTail(true), kvi::kImageInvalid, '1', false,
         DamagedLine(damagedHostFile, 0x10000, 0x8000, "host-bridge image")},
        {"kind 11 host tail damaged, stamped", 11, hostTail(true), kvi::kImageInvalid},
        {"kind 11 followed by an error page, XROM banks", 11, followedBy(11, errorPage), kvi::kImageInvalid, '1'},
        {"kind 11 followed by an error page, stamped", 11, followedBy(11, errorPage), kvi::kImageInvalid},
        {"kind 11 followed by a hub image", 11, followedBy(11, [] { return AcceptedImage(11, 0x0105).Build(); }),
         kvi::kImageInvalid, '1'},
        {"kind 11 host tail cut", 11, followedBy(11, cutHost), kvi::kImageTooShort, '1'},
        {"kind 11 host tail longer than its region", 11, followedBy(11, hostAndMore(0x8100, 0xFF)), kvi::kImageTooLarge,
         '1'},
        {"kind 11 host tail one byte longer than its region", 11, followedBy(11, hostAndMore(0x8001, 0xFF)),
         kvi::kImageTooLarge, '1', false,
         "Image refused: the file holds 32769 bytes after its 65536-byte bank image (they begin "
         "\".&Ed......=\\{...\"): they are more than the 32768-byte host-bridge region holds."},
        {"kind 11 host tail declaring no size", 11, followedBy(11, hostOfNoSize), kvi::kImageInvalid, '1', false,
         "Image refused: the file holds 24576 bytes after its 65536-byte bank image (they begin "
         "\".&Ed......=\\{...\"): their header declares no host-bridge image (its size byte is 0)."},
        {"kind 11 host image followed by other bytes", 11, followedBy(11, hostAndMore(0x7000, 0x5A)),
         kvi::kImageTooLarge},
        {"kind 11 host image, 0xFF padding, then an error page", 11, followedBy(11, hostPaddedThenErrorPage),
         kvi::kImageTooLarge, '1', false,
         "Image refused: the file holds 4113 bytes after its 24576-byte host-bridge image (they begin with 4096 bytes "
         "of 0xFF padding, then \"<html>404</html>\"): they are neither part of it nor 0xFF padding."},
        // This road writes a host-bridge image only after the hub's image, from the hub's own file.
        {"a host-bridge image named for the host bridge", 11, [] { return testing_support::HostImage().Build(); },
         kvi::kImageInvalid, '1', false,
         "Image refused: the road of this hub's chip writes hub images only (a host-bridge image after a kind 11 "
         "hub image, in the same file), no Dev image of its own; mode 5 writes one alone.",
         kvi::ComponentType::Dev},
        {"kind 2 followed by a host image", 2, followedBy(2, host(32)), kvi::kImageTooLarge},
        {"kind 12 followed by a host image", 12, followedBy(12, host(32)), kvi::kImageTooLarge},
        {"kind 14 followed by a host image", 14, followedBy(14, host(32)), kvi::kImageTooLarge},
        {"kind 15 followed by an error page", 15, followedBy(15, errorPage), kvi::kImageTooLarge},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusalBoard b = RefusalBoardOf(c.kind);
        revision = b.revision;
        bonding = b.bonding;
        bankLayout = c.bankLayout;
        maskCode0600 = c.maskCode0600;
        std::vector<std::pair<int, HubImageBuilder>> banks = {{0, AcceptedImage(c.kind, 0x0100)}};
        if (c.kind != 2) banks.push_back({1, AcceptedImage(c.kind, 0x0100)});
        std::unique_ptr<kvi::KvDevice> device = Board(c.kind, "", banks);
        ASSERT_NE(device, nullptr);
        const Bytes before = Flash().Array();
        kvi::IspItem item = Item(1, c.file());
        item.Type = c.type;
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        // Only the match and the engine's checks of the image it would write ask the hub.
        const bool askedTheHub = c.expected == kvi::kImageHubMismatch || c.expected == kvi::kHubWriteFailed;
        EXPECT_EQ(ctrl.CheckImage(device.get(), &item), c.expected) << "the check alone says so first";
        EXPECT_TRUE(c.said.empty() || events.SaidStarting(c.said))
            << (events.texts.empty() ? "" : events.texts.back().second);
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(ctrl.Isp(device.get(), &item), c.expected);
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(dock->Requests().empty(), !askedTheHub) << dock->Requests().size() << " requests";
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_EQ(Flash().Array(), before);
    }
}

// Kinds 7 and 9 write a working copy of their fixed 24 KB: of a file with more after its image they
// write the image alone, the hub boots it, and the update says that it left the rest out.
TEST_F(OlderRoadTest, Kinds7And9WriteTheirBankImageAloneAndSaySoOfWhatFollowsIt) {
    for (const int kind : {7, 9}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const RefusalBoard b = RefusalBoardOf(kind);
        revision = b.revision;
        bonding = b.bonding;
        std::unique_ptr<kvi::KvDevice> device =
            Board(kind, "", {{0, AcceptedImage(kind, 0x0100)}, {1, AcceptedImage(kind, 0x0100)}});
        ASSERT_NE(device, nullptr);
        kvi::IspItem item = Item(1, testing_support::WithErrorPage(AcceptedImage(kind, 0x0105).Build()));
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue) << CIspEx::GetInstance()->LastError();
        EXPECT_TRUE(events.Said(kCbInfoText,
                                "Image tail not written: the file holds 17 bytes after its 24576-byte bank image (they "
                                "begin \"<html>404</html>\"); only the bank image is written."));
        const Bytes flash = Flash().Array();
        const std::string_view page = testing_support::kErrorPage;
        EXPECT_EQ(std::search(flash.begin(), flash.end(), page.begin(), page.end()), flash.end()) << "no page written";
        ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
        std::unique_ptr<kvi::KvDevice> after = Rescan();
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(RunningVersion(*after), 0x0105);
    }
}

// A refused match takes the hub out of the ISP mode its identification entered; where the hub does
// not take that request, the update says that the dock must be re-plugged.
TEST_F(OlderRoadTest, AHubThatDoesNotLeaveIspModeAfterARefusedMatchAsksForARePlug) {
    revision = "20";
    bonding = '8';
    std::unique_ptr<kvi::KvDevice> device = Board(7, "", {{0, AcceptedImage(7, 0x0100)}});
    sim::FaultRule rule = sim::FaultRule::OnRequestCode(0x81, sim::FaultKind::Stall);
    rule.value = 0;  // the request that leaves ISP mode
    dock->InjectFault(rule);
    kvi::IspItem item = Item(1, testing_support::MatchingImage(7, "20", 0x00).Version(0x0105).Build());
    hubupdate::Events events;
    const CallbackRecord record = events.AsRecord();
    ctrl.SetCallback(&record);
    EXPECT_EQ(ctrl.Isp(device.get(), &item), kvi::kImageHubMismatch);
    EXPECT_TRUE(events.Said(kCbErrorText, "The hub did not leave its ISP mode: re-plug the dock before anything else."));
    EXPECT_FALSE(FlashWriteRequested());
}

// ---- failures on the way ----

TEST_F(OlderRoadTest, APacketFailingTwiceOrABankCodeWithoutBanksEndInAFailureCode) {
    revision = "20";
    bonding = '8';
    const HubImageBuilder old = testing_support::MatchingImage(7, "20", 0x40).Version(0x0100);
    const Bytes file = testing_support::MatchingImage(7, "20", 0x40).Version(0x0105).Build();
    struct Case {
        const char* name;
        uint8_t request;
        sim::FaultKind kind;
        uint32_t times;
        const char* lastError;
    };
    const Case cases[] = {
        {"a data packet stalled twice", 0x83, sim::FaultKind::Stall, 2, "421 Error:Write data failed! address 0x0"},
        {"a reply byte corrupted on the read-back", 0x82, sim::FaultKind::CorruptReply, 1,
         "423 Error:Data comparison ERROR! address 0x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Board(7, "", {{0, old}, {1, old}});
        // The first packet of bank 0's data.
        sim::FaultRule rule = sim::FaultRule::OnRequestCode(c.request, c.kind);
        rule.value = 0x0000;
        rule.index = 0x0000;
        rule.replyBytes = 3;
        rule.times = c.times;
        dock->InjectFault(rule);
        kvi::IspItem item = Item(1, file);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), kvi::kHubWriteFailed);
        EXPECT_EQ(CIspEx::GetInstance()->LastError(), c.lastError);
        EXPECT_EQ(Bank(7, 1, 0x6000), old.Build()) << "the other bank keeps its image";
    }
    for (int code : {0, 3, 8}) {
        // 0: the bank query could not reach the hub.
        SCOPED_TRACE("bank code " + std::to_string(code));
        std::unique_ptr<kvi::KvDevice> device = Board(7, "", {{0, old}, {1, old}});
        const Bytes before = Flash().Array();
        EXPECT_EQ(ctrl.WriteSpiImage(0, 7, file, code), kvi::kHubWriteFailed);
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_EQ(Flash().Array(), before);
    }
}

// The hub leaves the ISP mode the match put it into, and the code says that nothing was written.
TEST_F(OlderRoadTest, AHubThatDoesNotAnswerItsBankQueryEndsInAFailureCodeWithNothingWritten) {
    revision = "20";
    bonding = '8';
    const HubImageBuilder old = testing_support::MatchingImage(7, "20", 0x40).Version(0x0100);
    const Bytes file = testing_support::MatchingImage(7, "20", 0x40).Version(0x0105).Build();
    // The bank query's first request is the second switch into ISP mode (the identification sends
    // the first); a fresh dock numbers the calls alike each time.
    std::unique_ptr<kvi::KvDevice> device = Board(7, "", {{0, old}, {1, old}});
    kvi::IspItem item = Item(0, file);
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    std::vector<uint64_t> switches;
    for (const sim::RequestLogEntry& e : dock->UsbRequests())
        if (e.setup.request == 0x81 && e.setup.value == 0x0001) switches.push_back(e.number);
    ASSERT_GE(switches.size(), 2u);
    for (int32_t mode : {0, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        device = Board(7, "", {{0, old}, {1, old}});
        const Bytes before = Flash().Array();
        sim::FaultRule silent;
        silent.callNumber = switches[1];
        silent.kind = sim::FaultKind::Timeout;
        dock->InjectFault(silent);
        kvi::IspItem again = Item(mode, file);
        EXPECT_EQ(ctrl.Isp(device.get(), &again), kvi::kEnterIspFailed) << "a code that says nothing was written";
        EXPECT_EQ(CIspEx::GetInstance()->LastError(), "445 Enter ISP mode ERROR.");
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_EQ(Flash().Array(), before);
        EXPECT_FALSE(dock->Hub(0).InIspMode()) << "the match's ISP mode is left: the hub runs its firmware again";
    }
}

// ---- power lost in the middle ----

TEST_F(OlderRoadTest, PowerLostAtAnyRequestOfATwoBankUpdateLeavesADockThatBootsAValidBank) {
    struct Case {
        const char* name;
        int kind;
        int32_t mode;
        bool bank1Valid;
    };
    const Case cases[] = {
        {"kind 7: bank 0 copied into bank 1, then rewritten", 7, 0, false},
        {"kind 14: both banks, one after the other", 14, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        revision = c.kind == 7 ? "20" : "";
        bonding = c.kind == 7 ? '8' : 0;
        const std::string rev = c.kind == 7 ? "20" : testing_support::OlderChipOf(c.kind).revision;
        const HubImageBuilder old = testing_support::MatchingImage(c.kind, rev, 0x40).Version(0x0100);
        const HubImageBuilder second = c.bank1Valid ? old : HubImageBuilder(old).WrongChecksum();
        const Bytes file = testing_support::MatchingImage(c.kind, rev, 0x40).Version(0x0105).Build();
        // The calls the whole update makes (a fresh dock numbers them alike each time).
        std::unique_ptr<kvi::KvDevice> device = Board(c.kind, "", {{0, old}, {1, second}});
        kvi::IspItem item = Item(c.mode, file);
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
        const uint64_t first = dock->UsbRequests().front().number;
        const uint64_t last = dock->UsbRequests().back().number;
        ASSERT_GT(last - first, 100u);
        for (uint64_t at = first; at <= last; at += (last - first) / 40) {
            SCOPED_TRACE("power lost at call " + std::to_string(at));
            device = Board(c.kind, "", {{0, old}, {1, second}});
            sim::FaultRule loss;
            loss.callNumber = at;
            loss.kind = sim::FaultKind::PowerLoss;
            dock->InjectFault(loss);
            kvi::IspItem again = Item(c.mode, file);
            EXPECT_NE(ctrl.Isp(device.get(), &again), kvi::kDoneResetDue);
            dock->Replug();
            std::unique_ptr<kvi::KvDevice> after = Rescan();
            ASSERT_NE(after, nullptr);
            const std::optional<uint16_t> running = RunningVersion(*after);
            ASSERT_TRUE(running.has_value()) << "a valid bank boots";
            EXPECT_TRUE(*running == 0x0100 || *running == 0x0105);
        }
    }
}

}  // namespace

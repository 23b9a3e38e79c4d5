// Which banks hold a valid image, asked of the virtual dock's flash: the XROM pair of the older
// chips, kind 11's XROM and HOST banks, the four-bank check with its switch to the A request
// codes; reads that fail mid-query, and a hub whose reads are never sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using testing_support::BankImage;
using testing_support::HostImage;
using testing_support::HubImageBuilder;

// What one bank holds.
struct Bank {
    // Corrupt carries a wrong checksum, OtherTag the bank tag "PRDY", and SizeZero a 0 at byte
    // 251. ZeroSum is a valid image whose checksum is 0, and None places nothing.
    enum Kind { None, Valid, Corrupt, OtherTag, SizeZero, ZeroSum } kind = None;
    uint16_t version = 0x0100;
};
Bank V(uint16_t version) { return {Bank::Valid, version}; }
Bank Corrupt() { return {Bank::Corrupt, 0x0100}; }
Bank OtherTag() { return {Bank::OtherTag, 0x0100}; }
Bank SizeZero() { return {Bank::SizeZero, 0x0100}; }
Bank ZeroSum(uint16_t version) { return {Bank::ZeroSum, version}; }
// A default Bank is None, so kNone leaves its bank empty.
const Bank kNone{};

// A valid image whose stored checksum is 0: bytes from 0x1000 on lowered until its sum is.
HubImageBuilder WithZeroSum(HubImageBuilder image) {
    const std::vector<uint8_t> bytes = image.Build();
    uint32_t deficit = HubImageBuilder::Sum(bytes, bytes.size() - 2);
    std::vector<uint8_t> patch;
    for (size_t at = 0x1000; deficit != 0; ++at) {
        const uint8_t lower = static_cast<uint8_t>(std::min<uint32_t>(bytes[at], deficit));
        patch.push_back(static_cast<uint8_t>(bytes[at] - lower));
        deficit -= lower;
    }
    return image.Set(0x1000, patch);
}

std::optional<HubImageBuilder> ImageOf(const Bank& bank, HubImageBuilder image) {
    // The version is set first, so every variant keeps the bank's version.
    image.Version(bank.version);
    switch (bank.kind) {
        case Bank::None: return std::nullopt;
        case Bank::Valid: return image;
        case Bank::Corrupt: return image.WrongChecksum();
        case Bank::OtherTag: return image.BankTag("PRDY");
        case Bank::SizeZero: return image.Set(251, {0});
        case Bank::ZeroSum: return WithZeroSum(image);
    }
    return std::nullopt;
}

class BankChecksOnDock : public EngineDockTest {
protected:
    // A board of `kind` whose banks hold `banks` (kind 11: banks 0-1 XROM, 2-3 HOST images),
    // identified.
    void BuildBanks(int kind, const std::vector<Bank>& banks, const std::string& kvHub = "UUUIsp=1\n") {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(kind, PartA()));
        for (size_t b = 0; b < banks.size(); ++b) {
            // Kind 11 gets XROM images in banks 0 and 1 and HOST images in banks 2 and 3; every
            // other kind gets its bank image in each bank. None entries, and banks past the
            // vector's end, stay empty.
            const HubImageBuilder image = kind == 11 && b >= 2 ? HostImage() : BankImage(kind);
            if (std::optional<HubImageBuilder> placed = ImageOf(banks[b], image))
                testing_support::PlaceBank(d.hubs[0], kind, static_cast<int>(b), *placed);
        }
        Build(d, {}, kvHub);
        ASSERT_EQ(engine->HubInitial(0), kind) << engine->LastError();
    }
    // Stalls every read (bRequest 0x82) whose wValue and wIndex are exactly these.
    void FailReadsAt(uint16_t value, uint16_t index) {
        sim::FaultRule rule;
        rule.request = 0x82;
        rule.value = value;
        rule.index = index;
        rule.kind = sim::FaultKind::Stall;
        dock->InjectFault(rule);
    }
};

struct PairCase {
    const char* name;
    Bank p, q;
    int code;
    bool onlyBank0;
};

// The code is 4 when bank 0 is valid and bank 1 is invalid or older. It is 2 when bank 1 is valid
// and bank 0 is invalid or not newer, and 1 when neither bank is valid; a foreign tag counts as
// invalid. The only-bank-0 flag is set in SecondCorrupt alone, and the same table holds for all
// five kinds.
TEST_F(BankChecksOnDock, TheXromPairGivesTheBankToWrite) {
    const PairCase cases[] = {
        {"BothErased", kNone, kNone, 1, false},
        {"SecondOlder", V(0x0105), V(0x0104), 4, false},
        {"SecondSame", V(0x0105), V(0x0105), 2, false},
        {"SecondNewer", V(0x0105), V(0x0106), 2, false},
        {"SecondCorrupt", V(0x0105), Corrupt(), 4, true},
        {"FirstCorrupt", Corrupt(), V(0x0105), 2, false},
        {"OnlySecond", kNone, V(0x0105), 2, false},
        {"FirstOtherTag", OtherTag(), V(0x0105), 2, false},
        {"BothCorrupt", Corrupt(), Corrupt(), 1, false},
    };
    for (int kind : {7, 9, 12, 14, 15}) {
        for (const PairCase& c : cases) {
            SCOPED_TRACE(std::to_string(kind) + " " + c.name);
            BuildBanks(kind, {c.p, c.q});
            EXPECT_EQ(engine->QueryValidBanks(0, kind), c.code);
            EXPECT_EQ(engine->OnlyBank0Valid(), c.onlyBank0);
            EXPECT_EQ(dock->Violations().Size(), 0u);
        }
    }
}

TEST_F(BankChecksOnDock, ASizeByteOf0MakesARegionInvalid) {
    for (int kind : {14, 15}) {
        SCOPED_TRACE(kind);
        // A 0 at the size byte makes bank 1 count as invalid, just as a corrupt bank 1 does in the
        // pair table.
        BuildBanks(kind, {V(0x0105), SizeZero()});
        EXPECT_EQ(engine->QueryXromBanks(0), 4);
        EXPECT_TRUE(engine->OnlyBank0Valid());
    }
}

TEST_F(BankChecksOnDock, TheOnlyBank0FlagSpeaksOfTheLastQuery) {
    BuildBanks(7, {V(0x0105), Corrupt()});
    EXPECT_EQ(engine->QueryXromBanks(0), 4);
    ASSERT_TRUE(engine->OnlyBank0Valid());
    // After the close, the query fails with 0 and clears the flag, so the flag does not keep the
    // earlier true.
    engine->CloseDevice();
    EXPECT_EQ(engine->QueryXromBanks(0), 0) << "the hub cannot be reached";
    EXPECT_FALSE(engine->OnlyBank0Valid());
}

struct FailedRead {
    const char* name;
    uint16_t index;  // of bank 1's read that fails (wValue 0)
};

TEST_F(BankChecksOnDock, AReadFailingMidQueryNeverMakesABankValid) {
    // Bank 1 holds an older valid image whose checksum is 0, so that a failed read and a stored
    // checksum could agree on 0.
    const FailedRead reads[] = {
        {"Tag", 0x80FC}, {"Version", 0x810E}, {"Checksum", 0xDFFE}, {"Region", 0x8000},
    };
    BuildBanks(7, {V(0x0105), ZeroSum(0x0104)});
    // Without a fault both banks are valid, and bank 0 is the newer one, which gives 4.
    ASSERT_EQ(engine->QueryXromBanks(0), 4);
    ASSERT_FALSE(engine->OnlyBank0Valid()) << "both banks valid without a fault";
    for (const FailedRead& r : reads) {
        SCOPED_TRACE(r.name);
        BuildBanks(7, {V(0x0105), ZeroSum(0x0104)});
        // Each case stalls one of bank 1's reads. The result stays 4, but now only because bank 1
        // is invalid.
        FailReadsAt(0x0000, r.index);
        EXPECT_EQ(engine->QueryXromBanks(0), 4);
        EXPECT_TRUE(engine->OnlyBank0Valid()) << "bank 1 counts as invalid";
    }
}

// ---- Kind 11 ----

struct HostCase {
    const char* name;
    std::vector<Bank> banks;
    int xromState, combined;
};

// The XROM state follows the pair codes of banks 0 and 1 alone (4, 2 or 1). The combined state is
// 4 with all four banks valid, 3 with both XROM banks and no HOST, and 2 with bank 0 and HOST bank
// 2. It is 0 whenever bank 0 holds nothing.
TEST_F(BankChecksOnDock, Kind11GivesTheXromStateAndTheCombinedState) {
    const HostCase cases[] = {
        {"XromBank0Only", {V(0x0105)}, 4, 1},
        {"AllFour", {V(0x0105), V(0x0104), V(0x0201), V(0x0201)}, 4, 4},
        {"BothXromNoHost", {V(0x0105), V(0x0105)}, 2, 3},
        {"Bank0AndHost2", {V(0x0105), kNone, V(0x0201)}, 4, 2},
        {"Bank1OtherTag", {V(0x0105), OtherTag(), kNone, kNone}, 4, 1},
        {"XromBank1Only", {kNone, V(0x0105)}, 2, 0},
        {"Nothing", {}, 1, 0},
        {"CorruptHost", {V(0x0105), kNone, Corrupt()}, 4, 1},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBanks(11, c.banks);
        EXPECT_EQ(engine->QueryValidBanks(0, 11), c.combined);
        EXPECT_EQ(engine->XromBankState(), c.xromState);
        EXPECT_EQ(engine->CombinedBankState(), c.combined);
    }
}

// A HOST image in bank 1 is not an XROM bank, so the XROM state is bank 0 alone (4), while
// QueryXromHostBanks gives 2.
TEST_F(BankChecksOnDock, AHostImageInBank1StandsForBank2) {
    sim::DockDescription d;
    d.listSerial = 9;
    d.hubs.push_back(testing_support::OlderHubBoard(11, PartA()));
    testing_support::PlaceBank(d.hubs[0], 11, 0, BankImage(11).Version(0x0105));
    testing_support::PlaceBank(d.hubs[0], 11, 1, HostImage());
    Build(d);
    ASSERT_EQ(engine->HubInitial(0), 11);
    EXPECT_EQ(engine->QueryXromHostBanks(0), 2) << "bank 0 and a host image, bank 1 not XROM";
    EXPECT_EQ(engine->XromBankState(), 4);
}

// Kind 2 has a valid bank and kind 13 is not the board's kind; both give 0.
TEST_F(BankChecksOnDock, KindsWithoutABankQueryGive0) {
    BuildBanks(2, {V(0x0105)});
    EXPECT_EQ(engine->QueryValidBanks(0, 2), 0);
    EXPECT_EQ(engine->QueryValidBanks(0, 13), 0);
}

// ---- The four-bank check ----

struct CheckCase {
    const char* name;
    std::vector<Bank> banks;
    int state;
    bool aCodes;
};

// In these cases the A-code flag is set exactly when bank 0 or bank 1 holds a valid XROM image.
// Corrupt XROM banks next to valid HOST banks give 0x21 and no flag.
TEST_F(BankChecksOnDock, TheFourBankCheckFindsTheValidBanksAt64KBSteps) {
    const CheckCase cases[] = {
        {"BothXrom", {V(0x0105), V(0x0105)}, 0x12, true},
        {"Bank0AndBank2", {V(0x0105), kNone, V(0x0201)}, 0x44, true},
        {"Nothing", {}, 0x11, false},
        {"Bank1AndBank3", {kNone, V(0x0105), kNone, V(0x0201)}, 0x22, true},
        {"CorruptXromHostsValid", {Corrupt(), Corrupt(), V(0x0201), V(0x0201)}, 0x21, false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 32 KB erase units: the banks still lie 64 KB apart.
        PartBytes record = PartARecord();
        // Byte 19 is the erase unit in KB. The table is written before BuildBanks because Build
        // makes a new engine, which reads the table.
        record[19] = 32;
        SetFlashTable(record);
        BuildBanks(11, c.banks);
        EXPECT_EQ(engine->CheckFlashBanks(0), c.state);
        EXPECT_EQ(engine->ACodeFlag(), c.aCodes);
    }
}

// Bank 0 alone gives 0x14 and sets the flag, yet the mode code stays 0x81 until OpenDevice. After
// that, the ISP-mode change goes out as A1 and A2 requests and the write code is 0xA3.
TEST_F(BankChecksOnDock, AfterAValidXromTheNextOpenUsesTheACodes) {
    BuildBanks(11, {V(0x0105)});
    ASSERT_EQ(engine->CheckFlashBanks(0), 0x14);
    EXPECT_EQ(engine->ModeCode(), 0x81) << "the codes change at the next open";
    ASSERT_TRUE(engine->OpenDevice());
    dock->ClearRequests();
    ASSERT_TRUE(engine->ModifyHubIspMode(0, false));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"40 A1 0001 0000 0", "C0 A2 0502 0000 1"}));
    EXPECT_EQ(engine->WriteCode(), 0xA3);
}

// ---- A hub whose reads are not sent ----

TEST_F(BankChecksOnDock, AHubOfMaskCode0600HasNoValidBank) {
    sim::DockDescription d;
    d.listSerial = 9;
    d.hubs.push_back(testing_support::MaskCode0600Hub(PartA()));
    testing_support::PlaceBank(d.hubs[0], 11, 0, BankImage(11));
    testing_support::PlaceBank(d.hubs[0], 11, 1, BankImage(11));
    Build(d);
    ASSERT_EQ(engine->HubInitial(0), 11);
    EXPECT_EQ(engine->CheckFlashBanks(0), 0x11);
    EXPECT_FALSE(engine->ACodeFlag());
    EXPECT_EQ(engine->QueryValidBanks(0, 11), 0);
    EXPECT_EQ(engine->XromBankState(), 1);
}

}  // namespace
}  // namespace engine_dock

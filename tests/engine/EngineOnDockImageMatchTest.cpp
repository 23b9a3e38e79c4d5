// Whether an image fits the hub on the virtual dock's board: the IC-bonding check of kinds 7, 9
// and 12 (with its question), the part-code rules of a plain engine, the mask-ID and bonding rules
// of kind 11, the match as one step; and fresh container IDs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using testing_support::BankImage;
using testing_support::HubImageBuilder;

// The board's hub and what its strings say.
struct Board {
    // The defaults describe a kind-7 hub with part code 5826, suffix 001, revision 20 and bonding
    // '8', running firmware. Cases change single fields with designated initializers.
    int kind = 7;
    std::string chipCode = "5826";
    std::string codeSuffix = "001";
    std::string revision = "20";
    char bonding = '8';
    // False places no bank 0 image, so the hub stays in its mask-ROM code, which BuildBoard
    // asserts.
    bool runsFirmware = true;
};

// The image's static string and bonding bytes.
struct Image {
    // Describe joins version, maskId, maskType and runningId in that order with no separators.
    // Changing a field's length shifts every field after it.
    std::string maskId = "5826001";
    std::string maskType = "644320";
    std::string runningId = "5826001";
    char version = '1';
    uint8_t type = 0x00;
    uint8_t bonding = 0x40;
    // The family goes to HubImageBuilder; the kind-11 images use 3, and the image defaults use 2.
    int family = 2;
};

// The image bytes are built and parsed back with CISP::GetBinInfo. A result other than 1 is only
// recorded as a failure, and the info is still returned.
KvBinInfo Describe(const Image& i) {
    const std::vector<uint8_t> bytes =
        HubImageBuilder(i.family)
            .StaticString(std::string(1, i.version) + i.maskId + i.maskType + i.runningId)
            .TypeByte(i.type)
            .BondingByte(i.bonding)
            .Build();
    KvBinInfo info;
    EXPECT_EQ(CISP::GetBinInfo(bytes.data(), bytes.size(), &info), 1);
    return info;
}

class MatchOnDock : public EngineDockTest {
protected:
    // One older hub board of the board's kind is built with its strings replaced. Identification
    // must find that kind and must report mask-ROM exactly when no bank 0 image was placed.
    void BuildBoard(const Board& b, const std::string& kvHub = "UUUIsp=1\n") {
        sim::DockDescription d;
        d.listSerial = 9;
        sim::HubDescription hub = testing_support::OlderHubBoard(b.kind, PartA());
        hub.strings.chipCode = b.chipCode;
        hub.strings.codeSuffix = b.codeSuffix;
        hub.strings.revision = b.revision;
        hub.strings.bonding = b.bonding;
        if (b.runsFirmware) testing_support::PlaceBank(hub, b.kind, 0, BankImage(b.kind));
        d.hubs.push_back(hub);
        Build(d, {}, kvHub);
        ASSERT_EQ(engine->HubInitial(0), b.kind) << engine->LastError();
        ASSERT_EQ(engine->IsHubMaskRom(0), !b.runsFirmware);
    }
};

// ---- Kinds 7, 9, 12 through the IC-bonding check ----

struct BondingCase {
    const char* name;
    Image image;
    int result;
};

TEST_F(MatchOnDock, TheBondingCheckDecidesForKinds7To12) {
    const BondingCase cases[] = {
        {"Allowed", {}, 0},
        {"RefusedByTheMatrix", {.maskType = "644310"}, 3},
        {"OtherModel", {.maskType = "644920"}, 1},
        {"TypeCOnASpiBoard", {.type = 0x80}, 1},
        {"NoBondingInformation", {.version = '0'}, 2},
        {"PackageMismatch", {.bonding = 0x00}, 4},
    };
    for (const BondingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the board, so nothing from the previous match carries over.
        BuildBoard({});
        EXPECT_EQ(engine->MatchBondingBinFile(0, 7, 7, Describe(c.image)), c.result);
        // Without BondingOptionAllPackages a refusal is returned directly, and no dialog is shown.
        EXPECT_TRUE(user.Shown().empty());
    }
}

TEST_F(MatchOnDock, ARefusedPairIsPutToTheUserWhenEveryPackageIsAllowed) {
    for (int answer : {platform::kIdYes, platform::kIdNo}) {
        SCOPED_TRACE(answer);
        // The ini is written and the HubIniSetting instance reset before building, so the engine
        // reads the new setting rather than an earlier instance.
        SetHubIni("BondingOptionAllPackages=1\n");
        kvi::HubIniSetting::ResetInstance();
        BuildBoard({});
        const size_t before = user.Shown().size();
        // The queued answer goes to the one dialog: yes turns the matrix refusal 3 into 0, and no
        // leaves it at 3.
        user.Answer(answer);
        EXPECT_EQ(engine->MatchBondingBinFile(0, 7, 7, Describe({.maskType = "644310"})),
                  answer == platform::kIdYes ? 0 : 3);
        ASSERT_EQ(user.Shown().size(), before + 1);
        EXPECT_EQ(user.Shown().back().caption, "Warning");
    }
}

TEST_F(MatchOnDock, AHubThatCannotBeSelectedIsNoMatch) {
    BuildBoard({});
    // Index 5 names no hub on the one-hub board, so the match returns 4 and leaves the error text
    // below.
    EXPECT_EQ(engine->MatchBondingBinFile(5, 7, 7, Describe({})), 4);
    EXPECT_EQ(engine->LastError(), "Set index ERROR! unknown chip type.");
}

// ---- The part-code rules of a plain engine ----

struct PartCodeCase {
    const char* name;
    Board board;
    Image image;
    int hubKind, imageKind;
    std::string settings;
    int result;
};

TEST_F(MatchOnDock, APlainEngineDecidesByPartCodesAndPackages) {
    const PartCodeCase cases[] = {
        {"SamePartSamePackage", {}, {}, 7, 7, "", 0},
        {"SamePartOtherPackage", {}, {.bonding = 0x00}, 7, 7, "", 4},
        {"Board1Image2", {}, {.runningId = "5826102"}, 7, 7, "", 3},
        {"Board1Image2NotChecked", {}, {.runningId = "5826102"}, 7, 7, "NotCheckKV5826Bonding=1\n", 0},
        {"Board2Image8", {.codeSuffix = "102"}, {.runningId = "5839001"}, 7, 7, "", 3},
        {"OtherKindRunning", {.chipCode = "5839"}, {.runningId = "5839001"}, 7, 9, "", 1},
        {"MaskRomBoard1Kind12Image", {.runsFirmware = false}, {}, 7, 12, "", 0},
        {"MaskRomBoard1Kind11Image", {.runsFirmware = false}, {}, 7, 11, "", 3},
        {"MaskRomOtherKindSamePackage",
         {.chipCode = "5839", .runsFirmware = false},
         {.runningId = "5839001"},
         7,
         9,
         "",
         1},
        {"NoStringInfo", {}, {.maskId = "58260A1"}, 7, 7, "", 2},
    };
    for (const PartCodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Case settings are appended after ISP mode; for example, the bonding-check switch turns
        // the Board1Image2 refusal from 3 into 0.
        BuildBoard(c.board, "UUUIsp=1\n" + c.settings);
        engine.reset();  // the plain engine owns the driver now
        // A separate CISP opens the device itself and identifies hub 0 before matching.
        CISP plain;
        ASSERT_TRUE(plain.OpenDevice());
        // Mask-ROM boards still identify as kind 7; in those cases only the image kind argument
        // (12 gives 0, 11 gives 3) changes the result.
        ASSERT_EQ(plain.HubInitial(0), c.hubKind);
        EXPECT_EQ(plain.MatchBondingBinFile(0, c.hubKind, c.imageKind, Describe(c.image)), c.result);
    }
}

// ---- Kind 11 ----

struct Kind11Case {
    const char* name;
    Board board;
    Image image;
    std::string settings;
    std::optional<int> answer;  // the user's answer when asked
    int result;
};

TEST_F(MatchOnDock, Kind11MatchesMaskIdRevisionAndBondingOption) {
    // This board runs firmware with chip code 5869, revision 10 and bonding '8'. The default image
    // below (maskType 646910, bonding '8') matches it.
    const Board board{.kind = 11, .chipCode = "5869", .revision = "10", .bonding = '8'};
    const Image image{.maskId = "5869001", .maskType = "646910", .runningId = "5869001", .version = '3',
                      .bonding = '8', .family = 3};
    // with copies the matching image and applies one change, so each case differs from Match in a
    // single field.
    auto with = [&](auto change) {
        Image i = image;
        change(i);
        return i;
    };
    Board romBoard = board;
    romBoard.runsFirmware = false;
    Board board6869 = board;
    board6869.chipCode = "6869";
    const Kind11Case cases[] = {
        {"Match", board, image, "", std::nullopt, 0},
        {"BondingDiffers", board, with([](Image& i) { i.bonding = '<'; }), "", std::nullopt, 4},
        {"MaskIdVersion", board, with([](Image& i) { i.maskId = "5869401"; }), "", std::nullopt, 5},
        {"OlderRevision", board, with([](Image& i) { i.maskType = "646900"; }), "", std::nullopt, 5},
        {"MaskIdChecked", board6869, with([](Image& i) { i.maskId = "6869002"; }), "DisableCheckMaskID=1\n",
         std::nullopt, 3},
        {"MaskIdNotChecked", board6869, with([](Image& i) { i.maskId = "6869002"; }), "DisableCheckMaskID=0\n",
         std::nullopt, 0},
        {"MaskRomHub", romBoard, with([](Image& i) { i.bonding = '<'; }), "", std::nullopt, 0},
        {"AllPackagesSameVariant", board, with([](Image& i) { i.bonding = '('; }), "BondingOptionAllPackages=1\n",
         std::nullopt, 0},
        {"AllPackagesAskedYes", board, with([](Image& i) { i.bonding = '<'; }), "BondingOptionAllPackages=1\n",
         platform::kIdYes, 0},
        {"AllPackagesAskedNo", board, with([](Image& i) { i.bonding = '<'; }), "BondingOptionAllPackages=1\n",
         platform::kIdNo, 4},
    };
    for (const Kind11Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBoard(c.board, "UUUIsp=1\n" + c.settings);
        const size_t before = user.Shown().size();
        // An answer is queued only for the cases expected to ask. The count check then proves that
        // no other case showed a dialog.
        if (c.answer) user.Answer(*c.answer);
        EXPECT_EQ(engine->Match5869ChipBinFile(0, Describe(c.image)), c.result);
        ASSERT_EQ(user.Shown().size(), before + (c.answer ? 1u : 0u));
        if (c.answer) {
            EXPECT_EQ(user.Shown().back().text,
                      "The IC bonding of board is KV6469-PNRA1 , but it is detected that the loaded binary image is "
                      "for KV6469-QMRA1\n Are you sure you want ISP the FW of this binary image?");
            EXPECT_EQ(user.Shown().back().flags, 0x1034u);
        }
    }
}

// ---- The match as one step ----

struct MatchCase {
    const char* name;
    Board board;
    Image image;
    std::string tag;
    int hubKind, result;
};

TEST_F(MatchOnDock, TheMatchIdentifiesTheHubAndAppliesItsKindsRule) {
    const Board kind2{.kind = 2, .chipCode = "5801"};
    const Board kind11{.kind = 11, .chipCode = "5869", .revision = "10"};
    const Image image11{.maskId = "5869001", .maskType = "646910", .runningId = "5869001", .bonding = '8', .family = 3};
    const MatchCase cases[] = {
        {"Kind2SameKind", kind2, {.family = 1}, "KVI5801", 2, 0},
        {"Kind2OtherKind", kind2, {}, "KVI5826", 2, 1},
        {"Kind7Bonding", {}, {}, "KVI5826", 7, 0},
        {"Kind11SameKind", kind11, image11, "KVI6869", 11, 0},
        {"Kind11OtherKind", kind11, {}, "KVI5826", 11, 1},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        BuildBoard(c.board);
        // The image carries a chip tag besides the static string. MatchBinFile fills hubKind, an
        // out parameter, with the hub's identified kind.
        const std::vector<uint8_t> bytes =
            HubImageBuilder(c.image.family)
                .ChipTag(c.tag)
                .StaticString(std::string(1, c.image.version) + c.image.maskId + c.image.maskType + c.image.runningId)
                .BondingByte(c.image.bonding)
                .Build();
        KvBinInfo info;
        ASSERT_EQ(CISP::GetBinInfo(bytes.data(), bytes.size(), &info), 1);
        int hubKind = 0;
        // A tag of another kind than the hub's gives 1; with the same kind, that kind's own rule
        // decides, for example the bonding check for kind 7.
        EXPECT_EQ(engine->MatchBinFile(0, info, hubKind), c.result);
        EXPECT_EQ(hubKind, c.hubKind);
    }
}

TEST_F(MatchOnDock, AHubOfMaskCode0600MatchesNoImage) {
    sim::DockDescription d;
    d.listSerial = 9;
    d.hubs.push_back(testing_support::MaskCode0600Hub(PartA()));
    Build(d);
    const std::vector<uint8_t> bytes = BankImage(11).Build();
    KvBinInfo info;
    ASSERT_EQ(CISP::GetBinInfo(bytes.data(), bytes.size(), &info), 1);
    int hubKind = 0;
    // The hub still identifies as kind 11, yet the kind-11 bank image gets result 1.
    EXPECT_EQ(engine->MatchBinFile(0, info, hubKind), 1);
    EXPECT_EQ(hubKind, 11);
}

// ---- Container IDs ----

TEST_F(MatchOnDock, AContainerIdIsTheGuidAsItLiesInMemory) {
    Build(OneHub(), {}, "UUUIsp=1\nLongSerialNumber=1\n");
    ASSERT_EQ(engine->GenerateContainerId(), 1);
    // The ID is read as 32 bytes: the 16 GUID bytes in memory order followed by 16 zero bytes.
    const std::vector<uint8_t> first(engine->ContainerId(), engine->ContainerId() + 32);
    std::vector<uint8_t> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    expected.resize(32, 0);
    EXPECT_EQ(first, expected);
    // The text is the 16 bytes as lower-case hex, two digits each, in the same order.
    EXPECT_STREQ(engine->ContainerIdText(), "00112233445566778899aabbccddeeff");

    // Without long serial numbers the text stays as it was.
    engine->Settings().longSerialNumber = 0;
    guids.guid.data1 = 0x01020304;
    ASSERT_EQ(engine->GenerateContainerId(), 1);
    // The first ID byte is 0x04, the low byte of data1. So the ID copies the GUID's memory bytes
    // rather than writing data1 high byte first.
    EXPECT_EQ(engine->ContainerId()[0], 0x04);
    EXPECT_STREQ(engine->ContainerIdText(), "00112233445566778899aabbccddeeff");

    // A GUID that cannot be made keeps the previous ID.
    guids.ok = false;
    guids.guid.data1 = 0xFFFFFFFF;
    // GenerateContainerId returns 0 when no GUID is made, and the ID keeps the 0x04 from the
    // previous call instead of taking 0xFF.
    EXPECT_EQ(engine->GenerateContainerId(), 0);
    EXPECT_EQ(engine->ContainerId()[0], 0x04);
}

}  // namespace
}  // namespace engine_dock

/*
 * Exercises HubFwParser through an ImageHost, which owns the parser, a file store with injectable
 * faults, INI settings, a simulated user answering message boxes and a GUID source. Each test
 * builds image bytes with HubImageBuilder, writes them to a fresh file through the fixture's Item
 * helper and calls Load first. It then checks the outcome, the padded buffer, or what later calls
 * such as GetFwSize, AlterFwContent, SetOptionByte, WriteSerialNumber or MakeRom produce.
 * Board-dependent checks receive a KvDevice made from a series number or a BoardSpec, or nullptr
 * to see how the image alone decides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/ImageTestHost.h"
#include "support/HubImageBuilder.h"

namespace kvi {
namespace {

using image_test::Board;
using image_test::BoardOfSeries;
using image_test::BoardSpec;
using image_test::FaultyFiles;
using image_test::ImageHost;
using testing_support::HubImageBuilder;
using Bytes = std::vector<uint8_t>;

// Copies the characters only, with no terminating zero, so the result can be compared byte for
// byte with image fields.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Has no bounds check: callers must keep at + n within the vector, or the iterators run past its
// end.
Bytes Slice(const Bytes& bytes, size_t at, size_t n) { return Bytes(bytes.begin() + at, bytes.begin() + at + n); }
// Copies the whole loaded buffer, including any 0xFF padding beyond the file's own length, so
// comparisons see every byte the parser may have patched.
Bytes Whole(const IspItem& item) { return Bytes(item.Image.Bytes().begin(), item.Image.Bytes().end()); }

// The static string an image of family 2 or 3 carries for a model and revision.
std::string ImageStatic(const std::string& code, const std::string& model, const std::string& revision) {
    // Concatenates the parts in a fixed order; for example ImageStatic("5826", "6443", "50") gives
    // "158260006443500000000", 21 characters.
    return "1" + code + "000" + model + revision + "0000000";
}

// Shared prefix of every bonding warning, kept separate so both bonding questions below start the
// same way.
const std::string kQuestionStart = "The IC bonding of board is ";
// Reproduces the exact warning text the parser shows, including the space before the comma and the
// leading space of the second line; for example Question("644320", "644310") names the board first
// and the image second.
std::string Question(const std::string& board, const std::string& image) {
    return kQuestionStart + board + " , but it is detected that the loaded binary image is for " + image +
           "\n Are you sure you want ISP the FW of this binary image?";
}

// Gives each test its own ImageHost, and with it a fresh parser, file store and settings, because
// gtest constructs a new fixture for every test.
class HubFwParserTest : public ::testing::Test {
protected:
    // Returns the host's parser by reference, so repeated calls within one test reach the same
    // object; the settings test near the end relies on this.
    HubFwParser& Parser() { return host.Parser(); }

    // An item of `type` whose file holds `bytes`.
    IspItem Item(ComponentType type, const Bytes& bytes, int32_t mode = 1) {
        IspItem item;
        item.Type = type;
        item.Mode = mode;
        // The counter makes each call write a new file (fw1.bin, fw2.bin, ...), so a later Item
        // never overwrites a file an earlier item still points at; the rejection test depends on
        // this when it swaps paths.
        item.FwPath = host.WriteFile("fw" + std::to_string(++m_files) + ".bin", bytes);
        return item;
    }

    // Public so tests can reach host.files, host.user, host.guids and the settings directly.
    ImageHost host;

private:
    int m_files = 0;
};

// ---- loading and sizes ----

TEST_F(HubFwParserTest, AShortFileIsPaddedWithFfToTheBankImageSize) {
    // A 10240-byte file on a series 0 board: the bank image is 0x6000 (24576) bytes, so 14336
    // bytes of 0xFF follow the file.
    const Bytes file = HubImageBuilder(0).DataLength(10240).Build();
    IspItem item = Item(ComponentType::Hub, file);
    ASSERT_EQ(Parser().Load(BoardOfSeries(0).get(), &item), kOk);
    // Capacity reports the padded buffer, while Length keeps the file's own size; both are checked
    // because later steps use them differently.
    EXPECT_EQ(item.Capacity(), 0x6000u);
    EXPECT_EQ(item.Length, 10240u);
    const Bytes loaded = Whole(item);
    EXPECT_EQ(Slice(loaded, 0, 10240), file);
    EXPECT_TRUE(std::all_of(loaded.begin() + 10240, loaded.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A 0x7000-byte file is larger than the 0x6000 bank image of series 0, and the buffer grows to the
// file rather than cutting it.
TEST_F(HubFwParserTest, ALongerFileKeepsAllItsBytes) {
    const Bytes file = HubImageBuilder(0).DataLength(0x7000).Build();
    IspItem item = Item(ComponentType::Hub, file);
    ASSERT_EQ(Parser().Load(BoardOfSeries(0).get(), &item), kOk);
    EXPECT_EQ(item.Capacity(), 0x7000u);
    EXPECT_EQ(Whole(item), file);
}

// One row of the rejection table; image is a function so each call builds fresh bytes, and a
// nullopt boardSeries means Load runs with a null board.
struct RejectCase {
    const char* name;
    std::function<Bytes()> image;
    std::optional<int> boardSeries;
    ComponentType type;
    Result expected;
    bool headerRefused = true;  // refused by its header or size: the item holds the file as read
};

// Each case first loads a valid image into the item, then reloads the item with a bad file, so the
// checks below also show that a refusal clears what the earlier load left.
TEST_F(HubFwParserTest, ImagesWithoutAUsableSizeAreRejectedAtLoad) {
    const RejectCase cases[] = {
        {"empty file", [] { return Bytes(); }, 0, ComponentType::Hub, kImageTooShort},
        {"shorter than the header", [] { return Bytes(200, 0x11); }, 0, ComponentType::Hub, kImageTooShort},
        {"size byte 0 where the size comes from the header",
         [] { return HubImageBuilder(4).SizeKb(0).DataLength(0x8000).Build(); }, 4, ComponentType::Hub, kImageInvalid},
        {"size byte 0 without a board", [] { return HubImageBuilder(5).SizeKb(0).DataLength(0xB000).Build(); },
         std::nullopt, ComponentType::Hub, kImageInvalid},
        {"bank image larger than the component's region", [] { return HubImageBuilder(4).SizeKb(64).Build(); }, 4,
         ComponentType::Hub, kImageTooLarge},
        {"PD image larger than its region", [] { return HubImageBuilder(5).BankTag("PRDY").SizeKb(53).Build(); }, 5,
         ComponentType::PD, kImageTooLarge},
        {"component without a region on the board", [] { return HubImageBuilder(0).BankTag("HOST").Build(); }, 0,
         ComponentType::Dev, kRegionMissing},
        {"hub image of no known family without a board", [] { return HubImageBuilder(7).Build(); }, std::nullopt,
         ComponentType::Hub, kImageInvalid},
        {"truncated before its string block", [] { return HubImageBuilder(0).TruncateTo(300).Build(); }, 0,
         ComponentType::Hub, kImageInvalid, false},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A null board makes the parser decide from the image alone, which is what the "without a
        // board" rows exercise.
        std::unique_ptr<KvDevice> board = c.boardSeries ? BoardOfSeries(*c.boardSeries) : nullptr;
        IspItem item = Item(ComponentType::Hub, HubImageBuilder(0).Build());
        // Gives the item a valid earlier image, so the test can tell whether a refused load leaves
        // any of it behind.
        ASSERT_EQ(Parser().Load(BoardOfSeries(0).get(), &item), kOk);  // an earlier image in the item
        item.Type = c.type;
        // The temporary item only serves to write the new file; its path is moved into the already
        // loaded item, whose Type was just changed.
        item.FwPath = Item(c.type, c.image()).FwPath;
        // Builds the same bytes again for comparison, relying on the builder giving equal output
        // for equal settings.
        const Bytes file = c.image();
        EXPECT_EQ(Parser().Load(board.get(), &item), c.expected);
        // The truncated row is refused later, at its string block, so this check of the buffer's
        // contents is skipped for it.
        if (c.headerRefused) {
            // Nothing of the earlier image stays behind: the item holds this file as it is, for the
            // caller to say what is wrong with it, and nothing padded to a size.
            EXPECT_EQ(Bytes(item.FileBytes().begin(), item.FileBytes().end()), file);
            // Equal sizes confirm that no padding to a bank image size was applied to a refused
            // file.
            EXPECT_EQ(item.Capacity(), file.size());
        }
    }
}

TEST_F(HubFwParserTest, FileFaultsHaveTheirOwnCodes) {
    const std::unique_ptr<KvDevice> board = BoardOfSeries(0);
    IspItem none;
    // A null item and an item without a path both yield kFail; GetFwVersion answers the same
    // inputs with kNoImage instead.
    EXPECT_EQ(Parser().Load(board.get(), nullptr), kFail);
    EXPECT_EQ(Parser().Load(board.get(), &none), kFail);  // no path

    IspItem missing;
    missing.Type = ComponentType::Hub;
    missing.FwPath = host.PathOf("missing.bin");
    // A path with no file behind it gives kFileOpenFailed, before any size or header check.
    EXPECT_EQ(Parser().Load(board.get(), &missing), kFileOpenFailed);

    // A size fault reports kReadFailed, the same code as a read fault; only seek faults have their
    // own code.
    const struct {
        FaultyFiles::Fault fault;
        Result expected;
    } faults[] = {{FaultyFiles::Fault::Size, kReadFailed},
                  {FaultyFiles::Fault::Seek, kSeekFailed},
                  {FaultyFiles::Fault::Read, kReadFailed}};
    for (const auto& f : faults) {
        IspItem item = Item(ComponentType::Hub, HubImageBuilder(0).Build());
        // The fault is injected after Item has written the file, so the write succeeds and only
        // Load's access fails; it is cleared after each row so the next row's write is unaffected.
        host.files.fault = f.fault;
        EXPECT_EQ(Parser().Load(board.get(), &item), f.expected);
        // After any file fault the item holds no image, whatever the fault.
        EXPECT_FALSE(item.HasImage());
        host.files.fault = FaultyFiles::Fault::None;
    }
}

// expected holds either a size in bytes or a Result code; the loop treats values below zero as
// error codes and loads only the size cases.
struct SizeCase {
    const char* name;
    std::function<Bytes()> image;
    std::optional<BoardSpec> board;
    ComponentType type;
    Result expected;
};

// Only model and revision are set; bonding and the other BoardSpec fields keep their defaults.
BoardSpec Series2Revision50() {
    BoardSpec spec;
    spec.model = "6443";
    spec.revision = "50";
    return spec;
}

// A family 2 image of revision 50 whose bonding matches a board with bonding '0'.
HubImageBuilder Revision50Image() {
    // BondingClassOfRevision(50) is 3, and the image carries the same revision 50, so the board
    // and image share a class and the bonding check passes.
    return HubImageBuilder(2).StaticString(ImageStatic("5826", "6443", "50")).BondingByte(0x40).TypeByte(0x80);
}

BoardSpec ModelBoard(const std::string& model) {
    BoardSpec spec;
    spec.model = model;
    return spec;
}

TEST_F(HubFwParserTest, BankImageSizeByBoardAndFamily) {
    // The sizes are worked out as follows. Families 0 and 2 give 0x6000 and family 1 gives 0x5000,
    // whatever the header says. Family 2 with the KVI5917 chip tag takes its header's 32 KB, which
    // is 0x8000. Families 3 and 5 take the header, for example 60 × 1024 = 61440. The revision 50
    // board accepts a header of 32 KB, which is 0x8000, but refuses 33 KB as too large.
    const SizeCase cases[] = {
        // Without a board, a hub image's family decides.
        {"family 0", [] { return HubImageBuilder(0).SizeKb(10).Build(); }, std::nullopt, ComponentType::Hub, 0x6000},
        {"family 1", [] { return HubImageBuilder(1).SizeKb(10).Build(); }, std::nullopt, ComponentType::Hub, 0x5000},
        {"family 2", [] { return HubImageBuilder(2).SizeKb(32).Build(); }, std::nullopt, ComponentType::Hub, 0x6000},
        {"family 2, KVI5917: from the header", [] { return HubImageBuilder(2).ChipTag("KVI5917").SizeKb(32).Build(); },
         std::nullopt, ComponentType::Hub, 0x8000},
        {"family 3: from the header", [] { return HubImageBuilder(3).SizeKb(60).Build(); }, std::nullopt,
         ComponentType::Hub, 60 * 1024},
        {"family 5: from the header", [] { return HubImageBuilder(5).SizeKb(40).Build(); }, std::nullopt,
         ComponentType::Hub, 40 * 1024},
        {"a PD image without a board: from the header",
         [] { return HubImageBuilder(4).BankTag("PRDY").SizeKb(8).Build(); }, std::nullopt, ComponentType::PD,
         8 * 1024},
        {"no component", [] { return HubImageBuilder(0).Build(); }, std::nullopt, ComponentType::None, kNoImage},
        // A board without the size-in-header flag gives its region, whatever the header says.
        {"series 0 board", [] { return HubImageBuilder(0).SizeKb(10).Build(); }, ModelBoard("6431"), ComponentType::Hub,
         0x6000},
        {"series 2 board, revision 50: from the header", [] { return Revision50Image().SizeKb(32).Build(); },
         Series2Revision50(), ComponentType::Hub, 0x8000},
        {"series 2 board, revision 50: beyond its region", [] { return Revision50Image().SizeKb(33).Build(); },
         Series2Revision50(), ComponentType::Hub, kImageTooLarge},
        {"series 3 board, host bridge", [] { return HubImageBuilder(3).BankTag("HOST").SizeKb(32).Build(); },
         ModelBoard("6469"), ComponentType::Dev, 0x8000},
        {"series 3 board, size byte 0", [] { return HubImageBuilder(3).SizeKb(0).DataLength(4096).Build(); },
         ModelBoard("6469"), ComponentType::Hub, kImageInvalid},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KvDevice> board = c.board ? Board(*c.board) : nullptr;
        IspItem item = Item(c.type, c.image());
        // Called before Load, GetFwSize reads the header from the file; after Load it must reach
        // the same answer from the loaded buffer.
        EXPECT_EQ(Parser().GetFwSize(board.get(), &item), c.expected) << "from the file";
        if (c.expected >= 0) {
            ASSERT_EQ(Parser().Load(board.get(), &item), kOk);
            EXPECT_EQ(Parser().GetFwSize(board.get(), &item), c.expected) << "from the loaded image";
            // The buffer may exceed the bank image size, when the file is longer, but never falls
            // short of it.
            EXPECT_GE(item.Capacity(), static_cast<uint32_t>(c.expected));
        }
    }
}

TEST_F(HubFwParserTest, TheVersionComesFromTheImageOrItsFile) {
    IspItem item = Item(ComponentType::Hub, HubImageBuilder(0).Version(0x0412).Build());
    // With no image loaded yet, the version is read from the file; after Load the same value must
    // come from the buffer.
    EXPECT_EQ(Parser().GetFwVersion(nullptr, &item), 0x0412);  // from the file
    ASSERT_EQ(Parser().Load(BoardOfSeries(0).get(), &item), kOk);
    EXPECT_EQ(Parser().GetFwVersion(nullptr, &item), 0x0412);

    // A 271-byte file is too short for the version read from the file, so ReadFwVersionFromFile
    // reports kReadFailed.
    IspItem shortFile = Item(ComponentType::Hub, Bytes(271, 0x00));
    EXPECT_EQ(Parser().ReadFwVersionFromFile(&shortFile), kReadFailed);
    IspItem missing;
    missing.FwPath = host.PathOf("missing.bin");
    EXPECT_EQ(Parser().GetFwVersion(nullptr, &missing), kFileOpenFailed);
    // A null item or an empty path gives kNoImage here, whereas Load answers the same inputs with
    // kFail.
    EXPECT_EQ(Parser().GetFwVersion(nullptr, nullptr), kNoImage);
    IspItem noPath;
    EXPECT_EQ(Parser().GetFwVersion(nullptr, &noPath), kNoImage);
}

// ---- header and chip ----

TEST_F(HubFwParserTest, HeaderChecks) {
    // Each row states what the rows show. A PRDY tag is refused on a hub item but accepted on a PD
    // item. Check bytes are checked only for families 4 and 5, on a series 4 board or with no
    // board. A family 2 image on a series 0 board fails with kBondingIncompatible.
    const struct {
        const char* name;
        std::function<Bytes()> image;
        std::optional<int> boardSeries;
        ComponentType type;
        Result expected;
    } cases[] = {
        {"PD image as a hub item", [] { return HubImageBuilder(0).BankTag("PRDY").Build(); }, 0, ComponentType::Hub,
         kImageInvalid},
        {"PD image as a PD item", [] { return HubImageBuilder(4).BankTag("PRDY").SizeKb(40).Build(); }, 4,
         ComponentType::PD, kOk},
        {"SIM reader image", [] { return HubImageBuilder(4).BankTag("RDSC").SizeKb(24).Build(); }, 4,
         ComponentType::SIM, kOk},
        {"wrong check byte on a series 4 board", [] { return HubImageBuilder(4).WrongCheckByte().Build(); }, 4,
         ComponentType::Hub, kImageCheckByteWrong},
        {"wrong check byte of a family 5 image, no board", [] { return HubImageBuilder(5).WrongCheckByte().Build(); },
         std::nullopt, ComponentType::Hub, kImageCheckByteWrong},
        {"families 0 to 3 carry no check byte", [] { return HubImageBuilder(0).WrongCheckByte().Build(); }, 0,
         ComponentType::Hub, kOk},
        {"another series' image", [] { return HubImageBuilder(2).Build(); }, 0, ComponentType::Hub,
         kBondingIncompatible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KvDevice> board = c.boardSeries ? BoardOfSeries(*c.boardSeries) : nullptr;
        IspItem item = Item(c.type, c.image());
        EXPECT_EQ(Parser().Load(board.get(), &item), c.expected);
    }
}

// The same family 2 image on a series 0 board that HeaderChecks refuses with mode 1 loads with
// mode 6 or 7.
TEST_F(HubFwParserTest, SlaveHubModesSkipTheChipMatch) {
    for (int mode : {6, 7}) {
        IspItem item = Item(ComponentType::Hub, HubImageBuilder(2).Build(), mode);
        EXPECT_EQ(Parser().Load(BoardOfSeries(0).get(), &item), kOk);
    }
}

// Loaded with a null board so no bonding check runs. The static string for model 6469, revision
// 20, yields a device of series 3 and revision 20, and bonding byte 36 appears at index 9 of the
// dynamic string.
TEST_F(HubFwParserTest, TheImagesOwnDeviceRecord) {
    IspItem item = Item(ComponentType::Hub,
                        HubImageBuilder(3).StaticString(ImageStatic("6869", "6469", "20")).BondingByte(36).Build());
    ASSERT_EQ(Parser().Load(nullptr, &item), kOk);
    std::unique_ptr<KvDevice> image = Parser().HubInfoFromImage(&item);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Profile().Series, 3);
    EXPECT_EQ(image->Profile().Revision, 20);
    EXPECT_EQ(static_cast<uint8_t>(image->DynamicString()[9]), 36);
    EXPECT_EQ(image->GetSeriesName(), "KV6469-QMSA2 hub");

    // A string block with a letter in it describes no static string.
    IspItem letters = Item(ComponentType::Hub, HubImageBuilder(0).StaticString("1ABCD").Build());
    // The static string "1ABCD" has letters where digits are expected, so the device built from
    // the image gets 0xFF as the first byte of its static string.
    ASSERT_EQ(Parser().Load(nullptr, &letters), kOk);
    image = Parser().HubInfoFromImage(&letters);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(static_cast<uint8_t>(image->StaticString()[0]), 0xFF);
}

// ---- IC bonding ----

struct BondingCase {
    const char* name;
    BoardSpec board;
    std::function<Bytes()> image;
    // Sets BondingOptionAllPackages, which decides whether some refusals turn into a question
    // instead of a plain failure.
    bool allPackages;
    std::optional<int> answer;  // the user's answer when a question is expected
    Result expected;
    // nullopt means no message box may appear; otherwise exactly one box with exactly this text is
    // expected.
    std::optional<std::string> question;
};

class BondingTest : public HubFwParserTest {
protected:
    // Runs one case on the fixture's host; settings and the queued answer have to be in place
    // before Load, because the parser consults them during the bonding check.
    void Run(const BondingCase& c) {
        SCOPED_TRACE(c.name);
        host.Settings(c.allPackages ? "BondingOptionAllPackages=1" : "BondingOptionAllPackages=0");
        // Queues the reply the simulated user gives to the next message box; rows without an
        // answer never expect a box.
        if (c.answer) host.user.Answer(*c.answer);
        std::unique_ptr<KvDevice> board = Board(c.board);
        IspItem item = Item(ComponentType::Hub, c.image());
        // Shown() accumulates across all cases of one test, so only boxes added by this Load are
        // counted.
        const size_t shownBefore = host.user.Shown().size();
        EXPECT_EQ(Parser().Load(board.get(), &item), c.expected);
        const std::vector<sim::ShownMessageBox> shown = host.user.Shown();
        if (!c.question) {
            EXPECT_EQ(shown.size(), shownBefore) << "no question expected";
            return;
        }
        // Exactly one new box: a second question, or none at all, would mean a different decision
        // path was taken.
        ASSERT_EQ(shown.size(), shownBefore + 1);
        EXPECT_EQ(shown.back().text, *c.question);
        EXPECT_EQ(shown.back().caption, "Warning");
        // The flags value is compared as given; it has to match the box style the parser requests.
        EXPECT_EQ(shown.back().flags, 0x1034u);
    }
};

// maskRom and version default to running firmware and '3'; the "old static string" case passes '1'
// to change how the board's bonding is read.
BoardSpec Series2Board(const std::string& revision, char bonding, bool maskRom = false, char version = '3') {
    BoardSpec spec;
    spec.model = "6443";
    spec.revision = revision;
    spec.bonding = bonding;
    spec.maskRom = maskRom;
    spec.version = version;
    return spec;
}

// A family 2 image of a revision; byte 280 bit 6 and byte 285 bit 7 set give bonding 0.
std::function<Bytes()> Series2Image(const std::string& revision, uint8_t byte280 = 0x40, uint8_t byte285 = 0x80) {
    // Captures the revision and bytes by value, because the returned function is called after
    // Series2Image has returned.
    return [=] {
        return HubImageBuilder(2)
            .StaticString(ImageStatic("5826", "6443", revision))
            .BondingByte(byte280)
            .TypeByte(byte285)
            .Build();
    };
}

TEST_F(BondingTest, Series2ByClassMatrixAndBondingBits) {
    // Board revision 20 is class 1 and image revision 10 is class 0; LookupBonding(false, 1, 0) is
    // kBondingRefused, which is why this pair is refused in running firmware.
    const std::string refused = Question("644320", "644310");
    // A few rows need explaining. The mask-ROM row passes because entry 1 × 4 + 0 = 4 is allowed
    // in the mask-ROM table. Revision 40 has no class (class 4), which is incompatible unless all
    // packages are allowed and the user answers YES. A Type-C bit mismatch fails with no question
    // even when all packages are allowed. A package bit mismatch gives kPackageMismatch.
    const BondingCase cases[] = {
        {"same class", Series2Board("10", '0'), Series2Image("10"), true, std::nullopt, kOk, std::nullopt},
        {"class 1 board, class 0 image, running firmware", Series2Board("20", '0'), Series2Image("10"), false,
         std::nullopt, kBondingRefused, std::nullopt},
        {"the same in mask-ROM code", Series2Board("20", '0', true), Series2Image("10"), false, std::nullopt, kOk,
         std::nullopt},
        {"refused, all packages allowed, YES", Series2Board("20", '0'), Series2Image("10"), true, platform::kIdYes, kOk,
         refused},
        {"refused, all packages allowed, NO", Series2Board("20", '0'), Series2Image("10"), true, platform::kIdNo,
         kBondingRefused, refused},
        {"image revision without a class", Series2Board("10", '0'), Series2Image("40"), false, std::nullopt,
         kBondingIncompatible, std::nullopt},
        {"image revision without a class, YES", Series2Board("10", '0'), Series2Image("40"), true, platform::kIdYes,
         kOk, Question("644310", "644340")},
        {"Type-C bit differs", Series2Board("10", '0'), Series2Image("10", 0x40, 0x00), true, std::nullopt,
         kBondingIncompatible, std::nullopt},
        {"package bit differs", Series2Board("10", '0'), Series2Image("10", 0x00, 0x80), true, std::nullopt,
         kPackageMismatch, std::nullopt},
        {"board bonding with both bits", Series2Board("10", 'A'), Series2Image("10", 0x00, 0x00), false, std::nullopt,
         kOk, std::nullopt},
        {"an old static string shifts the board's bonding", Series2Board("10", '1', false, '1'),
         Series2Image("10", 0x00, 0x80), false, std::nullopt, kOk, std::nullopt},
    };
    // Each case resets the settings, so no case depends on the ones before it.
    for (const BondingCase& c : cases) Run(c);
}

BoardSpec Series3Board(const std::string& revision, char bonding) {
    BoardSpec spec;
    spec.model = "6469";
    spec.revision = revision;
    spec.bonding = bonding;
    return spec;
}

std::function<Bytes()> Series3Image(const std::string& revision, uint8_t bonding) {
    return [=] {
        return HubImageBuilder(3).StaticString(ImageStatic("6869", "6469", revision)).BondingByte(bonding).Build();
    };
}

// '$' is 36 and 0xA4 is 0x80 | 36, so bonding byte 36 in the image matches both boards: bit 7 of
// the board's bonding is ignored.
TEST_F(BondingTest, Series3ByRevisionAndPackage) {
    // For series 3 the question names series names instead of model and revision codes.
    const std::string differs = Question("KV6469-QMSA1 hub", "KV6469-PNRA1 hub");
    // A board newer than the image is refused, but when all packages are allowed it passes with no
    // question. An image newer than the board always passes. A different package (40 against 36)
    // asks only when all packages are allowed.
    const BondingCase cases[] = {
        {"same package", Series3Board("10", '$'), Series3Image("10", 36), false, std::nullopt, kOk, std::nullopt},
        {"board bit 7 does not count", Series3Board("10", static_cast<char>(0xA4)), Series3Image("10", 36), false,
         std::nullopt, kOk, std::nullopt},
        {"board newer than the image", Series3Board("20", '$'), Series3Image("10", 36), false, std::nullopt,
         kBondingRefused, std::nullopt},
        {"board newer, all packages allowed", Series3Board("20", '$'), Series3Image("10", 36), true, std::nullopt, kOk,
         std::nullopt},
        {"image newer than the board", Series3Board("10", '$'), Series3Image("20", 36), false, std::nullopt, kOk,
         std::nullopt},
        {"another package", Series3Board("10", '$'), Series3Image("10", 40), false, std::nullopt, kPackageMismatch,
         std::nullopt},
        {"another package, YES", Series3Board("10", '$'), Series3Image("10", 40), true, platform::kIdYes, kOk, differs},
        {"another package, NO", Series3Board("10", '$'), Series3Image("10", 40), true, platform::kIdNo,
         kPackageMismatch, differs},
    };
    for (const BondingCase& c : cases) Run(c);
}

// For series 5 the bonding byte is compared directly: a mismatch gives kPackageMismatch and no
// question, even with all packages allowed.
TEST_F(BondingTest, Series5ComparesTheBondingByteWithoutAQuestion) {
    BoardSpec board = ModelBoard("6445");
    board.bonding = 'B';
    // SerialMarker(0xA5) moves the bonding byte elsewhere; the third row shows that byte 280 is
    // then ignored even when it holds the board's 'B'.
    const BondingCase cases[] = {
        {"same", board, [] { return HubImageBuilder(5).BondingByte('B').Build(); }, true, std::nullopt, kOk,
         std::nullopt},
        {"alternative places", board, [] { return HubImageBuilder(5).SerialMarker(0xA5).BondingByte('B').Build(); },
         true, std::nullopt, kOk, std::nullopt},
        {"alternative places, byte 280 does not count", board,
         [] { return HubImageBuilder(5).SerialMarker(0xA5).BondingByte('C').Set(280, {'B'}).Build(); }, true,
         std::nullopt, kPackageMismatch, std::nullopt},
        {"different", board, [] { return HubImageBuilder(5).BondingByte('C').Build(); }, true, std::nullopt,
         kPackageMismatch, std::nullopt},
    };
    for (const BondingCase& c : cases) Run(c);
}

// Tag validation runs before bonding: a pair that would otherwise ask (class 1 board, class 0
// image, all packages) fails as kImageInvalid with no box shown.
TEST_F(BondingTest, AWrongTagFailsBeforeAnyBondingCheck) {
    Run({"PD tag on a refused pair", Series2Board("20", '0'),
         [] { return HubImageBuilder(2).StaticString(ImageStatic("5826", "6443", "10")).BankTag("PRDY").Build(); },
         true, std::nullopt, kImageInvalid, std::nullopt});
}

TEST_F(HubFwParserTest, TheBondingMatrix) {
    HubFwParser& parser = Parser();
    // Running-firmware entries are numbered from 16, so entry i of the 4 × 4 table appears here as
    // 16 + i; for example 16 is board class 0 with image class 0.
    const int allowedRunning[] = {16, 21, 22, 25, 26, 31};
    // Allowed mask-ROM entries, numbered i = board class × 4 + image class; for example 4 is board
    // class 1 with image class 0.
    const int allowedMaskRom[] = {0, 4, 5, 6, 8, 9, 10, 15};
    for (int b = 0; b < 4; ++b) {
        for (int c = 0; c < 4; ++c) {
            // Walks every pair of classes 0 to 3 against both tables; this matches the Series2
            // cases, where the board's class is the first index and the image's class the second.
            const int i = b * 4 + c;
            EXPECT_EQ(parser.LookupBonding(true, b, c) == kOk, std::ranges::count(allowedMaskRom, i) == 1) << i;
            EXPECT_EQ(parser.LookupBonding(false, b, c) == kOk, std::ranges::count(allowedRunning, 16 + i) == 1) << i;
        }
    }
    // Entry 16 + 4 = 20 is absent from allowedRunning, hence refused; a class of 4 lies outside
    // the table and gives kBondingIncompatible.
    EXPECT_EQ(parser.LookupBonding(false, 1, 0), kBondingRefused);
    EXPECT_EQ(parser.LookupBonding(false, 4, 0), kBondingIncompatible);
    // SetBondingEntry changes the table that this parser's LookupBonding reads, so the refused
    // pair now passes.
    EXPECT_EQ(parser.SetBondingEntry(false, 1, 0, 1), kOk);
    EXPECT_EQ(parser.LookupBonding(false, 1, 0), kOk);
    // Out-of-range indices are rejected by SetBondingEntry just as they are by LookupBonding.
    EXPECT_EQ(parser.SetBondingEntry(true, 0, 4, 1), kBondingIncompatible);

    // Revisions 0 and 10 map to class 0, 20 to class 1, 30 to class 2 and 50 to class 3; anything
    // else, including 11, 40, negatives and the largest int32_t, maps to class 4.
    const struct {
        int32_t revision;
        int bondingClass;
    } classes[] = {{0, 0}, {10, 0}, {11, 4}, {20, 1}, {30, 2}, {40, 4}, {50, 3}, {-16, 4}, {0x7FFFFFFF, 4}};
    for (const auto& c : classes)
        EXPECT_EQ(HubFwParser::BondingClassOfRevision(c.revision), c.bondingClass) << c.revision;
}

// ---- alterations ----

constexpr uint8_t kGuidBytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// dualBank says whether the family's option byte gets the two-bank value 0x70 under the default
// alterations, or stays as built.
struct PatchCase {
    const char* name;
    int family;
    std::function<HubImageBuilder()> builder;
    bool dualBank;
};

// Sets the option byte to 0x7F, so any change the parser makes to it shows up in comparisons.
HubImageBuilder Family(int family) { return HubImageBuilder(family).OptionByte(0x7F); }

// The last two bytes hold HubImageBuilder::Sum of the preceding size - 2 bytes, high byte first.
void ExpectChecksum(const Bytes& image, size_t size) {
    const uint16_t sum = HubImageBuilder::Sum(image, size - 2);
    EXPECT_EQ(image[size - 2], sum >> 8);
    EXPECT_EQ(image[size - 1], sum & 0xFF);
}

// Builds the expected image from the original by applying only the documented patches, so any
// stray byte changed elsewhere makes the final comparison fail.
TEST_F(HubFwParserTest, DefaultAlterationsPatchExactlyTheirFields) {
    const PatchCase cases[] = {
        {"family 0", 0, [] { return Family(0); }, true},
        {"family 1", 1, [] { return Family(1); }, false},
        {"family 2", 2, [] { return Family(2).BondingByte(0x40).TypeByte(0x80); }, true},
        {"family 3", 3, [] { return Family(3).BondingByte('0'); }, true},
        {"family 4", 4, [] { return Family(4); }, true},
        {"family 5", 5, [] { return Family(5).BondingByte('0'); }, true},
        {"family 5, alternative places", 5, [] { return Family(5).SerialMarker(0xA5).BondingByte('0'); }, true},
    };
    for (const PatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HubImageBuilder builder = c.builder();
        const Bytes original = builder.Build();
        std::unique_ptr<KvDevice> board = BoardOfSeries(c.family);
        IspItem item = Item(ComponentType::Hub, original);
        ASSERT_EQ(Parser().Load(board.get(), &item), kOk);
        // Load is expected to leave the item's flags at kAlterDefault, which is what
        // AlterFwContent then applies.
        ASSERT_EQ(item.AlterFlags, kAlterDefault);
        ASSERT_EQ(Parser().AlterFwContent(board.get(), &item), kOk);

        Bytes expected = original;
        std::copy(std::begin(kGuidBytes), std::end(kGuidBytes), expected.begin() + builder.ContainerIdOffset());
        // The board's chip identification: static characters 1 to 13.
        const std::string chip = std::string(board->StaticString() + 1, 13);
        // Characters 1 to 13 of the board's static string go two bytes into the string block.
        std::copy(chip.begin(), chip.end(), expected.begin() + builder.StringBlock() + 2);
        // Seven bytes written one byte into the tool block, followed by a 12-character time stamp
        // at offset 20.
        const Bytes tool = {'1', '2', 0, 0, 0, 0, '0'};
        std::copy(tool.begin(), tool.end(), expected.begin() + builder.ToolBlock() + 1);
        const Bytes date = Text("202601010800");
        std::copy(date.begin(), date.end(), expected.begin() + builder.ToolBlock() + 20);
        const size_t size = builder.Size();
        expected[size - 3] = c.dualBank ? 0x70 : 0x7F;  // image bits kept, no recovery
        // The checksum bytes are taken from the result and checked separately by ExpectChecksum,
        // because they depend on every other patch.
        expected[size - 2] = item.Image.Data()[size - 2];
        expected[size - 1] = item.Image.Data()[size - 1];
        EXPECT_EQ(Whole(item), expected);
        ExpectChecksum(Whole(item), size);
    }
}

// Each flag alone may change only its listed ranges; copying those ranges back from the original
// must then restore it exactly, and flags 0 must change nothing.
TEST_F(HubFwParserTest, AlterationFlagsChooseThePatches) {
    const HubImageBuilder builder = Family(4);
    const Bytes original = builder.Build();
    const size_t size = builder.Size();
    const struct {
        uint32_t flags;
        std::vector<std::pair<size_t, size_t>> changed;  // ranges that may differ
    } cases[] = {
        {0, {}},
        {kAlterChecksum, {{size - 2, 2}}},
        {kAlterContainerId, {{builder.ContainerIdOffset(), 16}}},
        {kAlterOptionRecovery, {{size - 3, 1}}},
        {kAlterSerialAndTime,
         {{builder.StringBlock() + 2, 13}, {builder.ToolBlock() + 1, 7}, {builder.ToolBlock() + 20, 12}}},
    };
    const std::unique_ptr<KvDevice> board = BoardOfSeries(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        IspItem item = Item(ComponentType::Hub, original);
        // The flags are set before Load, and the checks below show that Load keeps them rather
        // than resetting them to the default.
        item.AlterFlags = c.flags;
        ASSERT_EQ(Parser().Load(board.get(), &item), kOk);
        ASSERT_EQ(Parser().AlterFwContent(board.get(), &item), kOk);
        Bytes patched = Whole(item);
        // Copies the ranges each flag may touch back from the original, so only changes outside
        // them remain to differ.
        for (const auto& [at, n] : c.changed) std::copy_n(original.begin() + at, n, patched.begin() + at);
        EXPECT_EQ(patched, original);
    }
}

// Cases by mode: mode 1 gives 0x71 and mode 2 gives 0x72; modes 0 and 3 give 0xF0; mode 5 keeps
// only the image bits, 0x70. With both flags set, the mode decides; with the recovery flag alone,
// the setting picks 0x70 or 0xF0. A 0x4000-byte file in mode 1 gives 0x01, and a single-bank
// series 1 board keeps 0x7F.
TEST_F(HubFwParserTest, TheOptionByteByModeAndRecoverySetting) {
    const struct {
        const char* name;
        uint32_t flags;
        int32_t mode;
        bool recovery;
        size_t fileLength;  // 0: the whole bank image
        int boardSeries;
        uint8_t expected;
    } cases[] = {
        {"mode 1: bank A", kAlterOptionByMode, 1, false, 0, 4, 0x71},
        {"mode 2: bank B", kAlterOptionByMode, 2, false, 0, 4, 0x72},
        {"mode 0: recovery", kAlterOptionByMode, 0, false, 0, 4, 0xF0},
        {"mode 3: recovery", kAlterOptionByMode, 3, false, 0, 4, 0xF0},
        {"mode 5: image bits only", kAlterOptionByMode, 5, false, 0, 4, 0x70},
        {"flags 0x14, mode 2", kAlterOptionByMode | kAlterOptionRecovery, 2, true, 0, 4, 0x72},
        {"recovery setting off", kAlterOptionRecovery, 1, false, 0, 4, 0x70},
        {"recovery setting on", kAlterOptionRecovery, 1, true, 0, 4, 0xF0},
        {"a file shorter than its bank image keeps no bits", kAlterOptionByMode, 1, false, 0x4000, 4, 0x01},
        {"a single-bank board keeps the byte", kAlterOptionByMode, 1, true, 0, 1, 0x7F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before Load, so the parser's reading of IsSupportRecovery matches this row.
        host.Settings(c.recovery ? "IsSupportRecovery=1" : "IsSupportRecovery=0");
        HubImageBuilder builder = Family(c.boardSeries);
        if (c.fileLength) builder.DataLength(c.fileLength);
        IspItem item = Item(ComponentType::Hub, builder.Build(), c.mode);
        std::unique_ptr<KvDevice> board = BoardOfSeries(c.boardSeries);
        ASSERT_EQ(Parser().Load(board.get(), &item), kOk);
        ASSERT_EQ(Parser().SetOptionByte(board.get(), &item, c.flags), kOk);
        // Index size - 3 is the option byte, as the default alteration test also expects.
        EXPECT_EQ(item.Image.Data()[builder.Size() - 3], c.expected);
    }
}

// The parser is obtained before the INI file is rewritten; 0xF0 shows the recovery setting is read
// when SetOptionByte runs.
TEST_F(HubFwParserTest, AParserReadsTheSettingsInForceNotThoseOfItsCreation) {
    host.Settings("IsSupportRecovery=0");
    HubFwParser& parser = Parser();
    // The settings are read anew (as after a settings reset); the parser lives on.
    host.folder.Write("KVHub.ini", "[KVHub]\r\nIsSupportRecovery=1\r\n");
    // Discards the loaded settings instance, so the next read picks up the new INI contents.
    HubIniSetting::ResetInstance();
    const HubImageBuilder builder = Family(4);
    IspItem item = Item(ComponentType::Hub, builder.Build(), 1);
    std::unique_ptr<KvDevice> board = BoardOfSeries(4);
    ASSERT_EQ(parser.Load(board.get(), &item), kOk);
    ASSERT_EQ(parser.SetOptionByte(board.get(), &item, kAlterOptionRecovery), kOk);
    EXPECT_EQ(item.Image.Data()[builder.Size() - 3], 0xF0) << "recovery on, as the settings now say";
}

// A 0x2000-byte file padded to 0x6000: the checksum must include the 0xFF padding, since it is
// computed over 0x6000 - 2 bytes.
TEST_F(HubFwParserTest, TheChecksumCoversThePaddedBankImage) {
    const HubImageBuilder builder = Family(0).DataLength(0x2000);
    IspItem item = Item(ComponentType::Hub, builder.Build());
    item.AlterFlags = kAlterChecksum;
    std::unique_ptr<KvDevice> board = BoardOfSeries(0);
    ASSERT_EQ(Parser().Load(board.get(), &item), kOk);
    ASSERT_EQ(Parser().AlterFwContent(board.get(), &item), kOk);
    ExpectChecksum(Whole(item), 0x6000);
}

TEST_F(HubFwParserTest, AFailedStepIsLoggedAndKeepsTheEarlierPatches) {
    const HubImageBuilder builder = Family(0);
    IspItem item = Item(ComponentType::Hub, builder.Build());
    ASSERT_EQ(Parser().Load(BoardOfSeries(0).get(), &item), kOk);
    // With the GUID source failing, AlterFwContent returns kFail; the flag is restored so the
    // following steps get GUIDs.
    host.guids.ok = false;
    EXPECT_EQ(Parser().AlterFwContent(BoardOfSeries(0).get(), &item), kFail);
    host.guids.ok = true;

    // The stamp needs the tool block: an image cut short of it fails there, after the new
    // container ID is in place.
    IspItem cut = Item(ComponentType::Hub, HubImageBuilder(4).DataLength(0x250).Build());
    // Loaded with no board, so the bank image size comes from the image alone.
    ASSERT_EQ(Parser().Load(nullptr, &cut), kOk);
    // The container ID is written before the stamp step fails, which shows the order of the steps
    // and that earlier patches are not undone.
    EXPECT_EQ(Parser().AlterFwContent(nullptr, &cut), kImageTooShort);
    EXPECT_EQ(Slice(Whole(cut), HubImageBuilder(4).ContainerIdOffset(), 16),
              Bytes(std::begin(kGuidBytes), std::end(kGuidBytes)));
}

TEST_F(HubFwParserTest, AStringBlockThatIsNotValidIsNotStamped) {
    const Bytes original = Family(0).StaticString("1ABCD").Build();
    IspItem item = Item(ComponentType::Hub, original);
    // Only the serial-and-time patch is requested; with a string block holding letters, the result
    // is kOk and not one byte changes.
    item.AlterFlags = kAlterSerialAndTime;
    ASSERT_EQ(Parser().Load(nullptr, &item), kOk);
    ASSERT_EQ(Parser().AlterFwContent(nullptr, &item), kOk);
    EXPECT_EQ(Whole(item), original);
}

TEST_F(HubFwParserTest, ATwoBankFileGetsThePatchedFirstBankInBoth) {
    // Bank one carries version 0x0200 and bank two version 0x0100, so a copied bank can be told
    // apart from the original second bank.
    const Bytes first = HubImageBuilder(4).Version(0x0200).Build();
    const struct {
        const char* name;
        Bytes second;
        int32_t mode;
        bool copied;
    } cases[] = {
        {"mode 5, second bank with its header", HubImageBuilder(4).Version(0x0100).Build(), 5, true},
        {"second bank of another component", HubImageBuilder(4).BankTag("PRDY").Build(), 5, false},
        {"second bank with a wrong check byte", HubImageBuilder(4).WrongCheckByte().Build(), 5, false},
        {"mode 1", HubImageBuilder(4).Version(0x0100).Build(), 1, false},
    };
    const std::unique_ptr<KvDevice> board = BoardOfSeries(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = first;
        // Appends the second bank after the first; the Length check shows Load keeps both halves,
        // 0x10000 bytes.
        file.insert(file.end(), c.second.begin(), c.second.end());
        IspItem item = Item(ComponentType::Hub, file, c.mode);
        ASSERT_EQ(Parser().Load(board.get(), &item), kOk);
        ASSERT_EQ(item.Length, 0x10000u);
        ASSERT_EQ(Parser().AlterFwContent(board.get(), &item), kOk);
        const Bytes patched = Whole(item);
        // Bank one always differs from the original because the default patches apply.
        EXPECT_NE(Slice(patched, 0, 0x8000), first);
        // Only mode 5 with a second bank of the same component and a correct check byte receives a
        // copy of the patched bank one; otherwise bank two stays exactly as in the file.
        EXPECT_EQ(Slice(patched, 0x8000, 0x8000), c.copied ? Slice(patched, 0, 0x8000) : c.second);
    }
}

// ---- serial number and container ID (not used by the update flows) ----

TEST_F(HubFwParserTest, SerialDescriptorsByFamily) {
    // The serial descriptor sits at 384 for family 0 and at 416 for family 5. The flag is 0xAA at
    // byte 256, or bit 0x80 at byte 265 when SerialMarker(0xA5) selects the alternative places.
    const struct {
        const char* name;
        HubImageBuilder builder;
        size_t descriptor;
        size_t flagByte;
        uint8_t flagValue;
    } cases[] = {
        {"family 0", HubImageBuilder(0), 384, 256, 0xAA},
        {"family 5", HubImageBuilder(5), 416, 256, 0xAA},
        {"family 5, alternative places", HubImageBuilder(5).SerialMarker(0xA5), 416, 265, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IspItem item = Item(ComponentType::Hub, c.builder.Build());
        ASSERT_EQ(Parser().Load(nullptr, &item), kOk);
        // A 20-character serial is cut to its first 15 characters.
        ASSERT_EQ(Parser().WriteSerialNumber(&item, "ABCDEFGHIJKLMNOPQRST"), kOk);
        const Bytes patched = Whole(item);
        EXPECT_EQ(patched[c.descriptor], 32);  // 15 characters at most
        EXPECT_EQ(Slice(patched, c.descriptor + 1, 15), Text("ABCDEFGHIJKLMNO"));
        // Only the expected flag bits are checked; other bits of the byte may hold anything.
        EXPECT_EQ(patched[c.flagByte] & c.flagValue, c.flagValue);
    }
}

// ---- ROM files ----

TEST_F(HubFwParserTest, ARomFileHoldsEachImageInBothBanks) {
    const std::unique_ptr<KvDevice> board = BoardOfSeries(0);
    std::vector<IspItem> items;
    items.push_back(Item(ComponentType::Hub, Family(0).Version(0x0123).Build()));
    std::string name;
    // MakeRom loads and patches the items itself; the name is built from the board's model, the
    // component and the version in hex, here 0x0123.
    ASSERT_EQ(Parser().MakeRom(board.get(), items, name), kOk);
    EXPECT_EQ(name, "KV6431_Hub_0123.rom");
    const Bytes rom = host.ReadFile(name);
    // 0xE000 is bank B's offset 0x8000 plus the 0x6000 image; the gap between the banks holds
    // 0xFF.
    ASSERT_EQ(rom.size(), 0xE000u);
    const Bytes bankA = Slice(rom, 0, 0x6000);
    EXPECT_EQ(bankA, Whole(items[0]));
    EXPECT_EQ(Slice(rom, 0x8000, 0x6000), bankA);
    EXPECT_EQ(Slice(rom, 0x6000, 0x2000), Bytes(0x2000, 0xFF));
    // Bank A carries the container ID, option byte 0x70 and a valid checksum, so the ROM holds the
    // patched image and not the raw file.
    EXPECT_EQ(Slice(bankA, HubImageBuilder(0).ContainerIdOffset(), 16),
              Bytes(std::begin(kGuidBytes), std::end(kGuidBytes)));
    EXPECT_EQ(bankA[0x6000 - 3], 0x70);
    ExpectChecksum(bankA, 0x6000);
}

// A 0x9000-byte image would run past bank B at 0x8000 and is refused as too large; an image of
// another series fails its bonding check. In both cases no name is returned and no .rom file is
// written.
TEST_F(HubFwParserTest, NoRomFileFromFailingOrOverlappingImages) {
    const std::unique_ptr<KvDevice> board = BoardOfSeries(0);
    const struct {
        const char* name;
        Bytes image;
        Result expected;
    } cases[] = {
        {"an image longer than the gap to bank B", Family(0).DataLength(0x9000).Build(), kImageTooLarge},
        {"an image of another series", HubImageBuilder(2).Build(), kBondingIncompatible},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IspItem> items;
        items.push_back(Item(ComponentType::Hub, c.image));
        std::string name;
        EXPECT_EQ(Parser().MakeRom(board.get(), items, name), c.expected);
        EXPECT_TRUE(name.empty());
        // Searches the host's file store, so a partly written ROM left behind by a failure would
        // also be caught.
        EXPECT_TRUE(host.files.Find("*.rom").empty());
    }
}

}  // namespace
}  // namespace kvi

/*
 * Checks the simulated hub boot model in two layers. Pure tests hand chip-specific images to
 * HubBootModel to fix which bank counts as valid, which valid bank boots under each choice
 * setting, and where each chip keeps its bank B. Dock tests drive the virtual dock through the
 * wire fixture to show that resets, re-attaches and replugs rebuild the device list from what the
 * flash then holds. The free helpers build an erased flash, place images in it, and derive a model
 * from a chip's string facts through LayoutOf.
 */
#include "sim/dock/HubBootModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DockFixture.h"
#include "support/DockImages.h"
#include "support/HubImageBuilder.h"

namespace {

using sim::BootBank;
using sim::HubBankChoice;
using testing_support::HubImageBuilder;
using Bytes = std::vector<uint8_t>;

// One megabyte, which holds every bank place used here; the highest is 0x10000 plus 0x1000 for the
// shifted copy, plus an image.
constexpr uint32_t kFlashSize = 0x100000;

// Defaults to chip code "5906" and revision "01", the facts the 6807 cases use, so ModelOf can be
// called with a model name alone.
sim::HubStringFacts Chip(const std::string& model, const std::string& code = "5906",
                         const std::string& revision = "01") {
    sim::HubStringFacts facts;
    facts.model = model;
    facts.chipCode = code;
    facts.revision = revision;
    return facts;
}

// All 0xFF, the erased state, so a bank nothing was placed in holds no valid image.
Bytes Blank() { return Bytes(kFlashSize, 0xFF); }

// No bounds check: the caller keeps address plus image size within the flash vector.
void Place(Bytes& flash, uint32_t address, const Bytes& image) {
    std::copy(image.begin(), image.end(), flash.begin() + address);
}

// An unknown model fails the test through EXPECT_TRUE but still returns a model built on a default
// layout, so the calling test runs on.
sim::HubBootModel ModelOf(const std::string& model, HubBankChoice choice = HubBankChoice::HigherVersion,
                          const std::string& revision = "01") {
    std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(Chip(model, "5906", revision));
    EXPECT_TRUE(layout.has_value()) << model;
    return sim::HubBootModel(layout.value_or(sim::HubFlashLayout{}), choice);
}

// ---- what makes a bank valid ----

struct BankCase {
    const char* name;
    // A builder call rather than bytes, so each case makes a fresh image inside the loop.
    std::function<Bytes()> image;
    bool valid;
};

// On the 6807 bank B starts at 0x8000, so each case goes there while bank A at 0 stays blank; 33
// KB is one more than the 32 KB from bank A's start to bank B's.
TEST(HubBootModelTest, A6807HubBankIsValidOnlyWithItsTagSizeCheckByteAndChecksum) {
    const BankCase cases[] = {
        {"valid", [] { return HubImageBuilder(4).Version(0x0123).Build(); }, true},
        {"another component's tag", [] { return HubImageBuilder(4).BankTag("PRDY").Build(); }, false},
        {"wrong header check byte", [] { return HubImageBuilder(4).WrongCheckByte().Build(); }, false},
        {"size byte 0", [] { return HubImageBuilder(4).SizeKb(0).DataLength(0x8000).Build(); }, false},
        {"larger than the hub region", [] { return HubImageBuilder(4).SizeKb(33).Build(); }, false},
        {"wrong checksum", [] { return HubImageBuilder(4).WrongChecksum().Build(); }, false},
        {"cut short of its header's size", [] { return HubImageBuilder(4).DataLength(0x4000).Build(); }, false},
        {"smaller image by its header", [] { return HubImageBuilder(4).SizeKb(16).Version(0x0321).Build(); }, true},
    };
    const sim::HubBootModel model = ModelOf("6807");
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes flash = Blank();
        Place(flash, 0x8000, c.image());
        // Each Inspect call reads the same flash vector in both banks, so the bank A check
        // confirms that an image in B is never credited to A.
        const sim::BankImage bank = model.Inspect(flash, 0, BootBank::B);
        EXPECT_EQ(bank.valid, c.valid);
        EXPECT_FALSE(model.Inspect(flash, 0, BootBank::A).valid) << "bank A is blank";
    }
    // A valid image shorter than the 32 KB region still reports the version from its header.
    Bytes flash = Blank();
    Place(flash, 0x8000, HubImageBuilder(4).SizeKb(16).Version(0x0321).Build());
    EXPECT_EQ(model.Inspect(flash, 0, BootBank::B).version, 0x0321);
}

TEST(HubBootModelTest, ChipsWithAFixedSizeIgnoreTheHeaderSizeAndHaveNoCheckByte) {
    // Unlike the 6807, the 6431 reads neither size byte nor check byte, so both corruptions below
    // leave the bank valid.
    const sim::HubBootModel model = ModelOf("6431");
    Bytes flash = Blank();
    // A 24 KB image whose size byte says something else and whose check byte is off.
    Bytes image = HubImageBuilder(0).Version(0x0042).WrongCheckByte().Set(251, {0x63}).Build();
    Place(flash, 0x8000, image);
    const sim::BankImage bank = model.Inspect(flash, 0, BootBank::B);
    EXPECT_TRUE(bank.valid);
    EXPECT_EQ(bank.version, 0x0042);
}

// ---- which bank boots ----

struct ChoiceCase {
    const char* name;
    std::optional<uint16_t> a, b;  // versions of valid images; nothing: the bank is blank
    HubBankChoice choice;
    std::optional<BootBank> boots;
};

// On the 6445 bank A is at 0 and bank B at 0xB000; equal versions go to A, and BankAFirst takes A
// whenever A is valid, falling back to B only when A is blank.
TEST(HubBootModelTest, TheBootedBankFollowsValidityVersionsAndTheChoiceSetting) {
    const ChoiceCase cases[] = {
        {"B newer", 0x0101, 0x0102, HubBankChoice::HigherVersion, BootBank::B},
        {"A newer", 0x0102, 0x0101, HubBankChoice::HigherVersion, BootBank::A},
        {"equal versions", 0x0101, 0x0101, HubBankChoice::HigherVersion, BootBank::A},
        {"A first although B is newer", 0x0101, 0x0102, HubBankChoice::BankAFirst, BootBank::A},
        {"only B valid", std::nullopt, 0x0100, HubBankChoice::BankAFirst, BootBank::B},
        {"only A valid", 0x0100, std::nullopt, HubBankChoice::HigherVersion, BootBank::A},
        {"nothing valid", std::nullopt, std::nullopt, HubBankChoice::HigherVersion, std::nullopt},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes flash = Blank();
        if (c.a) Place(flash, 0, HubImageBuilder(5).Version(*c.a).Build());
        if (c.b) Place(flash, 0xB000, HubImageBuilder(5).Version(*c.b).Build());
        const sim::HubBoot boot = ModelOf("6445", c.choice).Decide(flash);
        EXPECT_EQ(boot.bank, c.boots);
        if (c.boots) {
            // The version reported must be that of whichever bank booted, not the higher of the
            // two.
            EXPECT_EQ(boot.version, *(*c.boots == BootBank::A ? c.a : c.b));
        }
    }
}

struct LayoutCase {
    const char* name;
    sim::HubStringFacts chip;
    uint32_t bankB;  // 0: the chip has no bank B
    Bytes image;
};

// Each image is placed exactly at its chip's bank B, or at 0 for the single-bank chip; the
// revision 50 case differs from plain 6443 only in sizing the image by its header.
TEST(HubBootModelTest, EachChipBootsItsBankBFromItsOwnPlace) {
    const LayoutCase cases[] = {
        {"6431", Chip("6431", "5871"), 0x8000, HubImageBuilder(0).Version(7).Build()},
        {"6443", Chip("6443", "5826"), 0x8000, HubImageBuilder(2).Version(7).Build()},
        {"6443 revision 50 sizes by header", Chip("6443", "5917", "50"), 0x8000,
         HubImageBuilder(2).SizeKb(32).Version(7).Build()},
        {"6469", Chip("6469", "5869"), 0x10000, HubImageBuilder(3).Version(7).Build()},
        {"6807", Chip("6807", "5906"), 0x8000, HubImageBuilder(4).Version(7).Build()},
        {"6445", Chip("6445", "5924"), 0xB000, HubImageBuilder(5).Version(7).Build()},
        {"5801 single bank", Chip("6441", "5801"), 0, HubImageBuilder(1).Version(7).Build()},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(c.chip);
        ASSERT_TRUE(layout.has_value());
        const sim::HubBootModel model(*layout, HubBankChoice::HigherVersion);
        Bytes flash = Blank();
        Place(flash, c.bankB == 0 ? 0 : c.bankB, c.image);
        const sim::HubBoot boot = model.Decide(flash);
        EXPECT_EQ(boot.bank, c.bankB == 0 ? BootBank::A : BootBank::B);
        EXPECT_EQ(boot.version, 7);
        if (c.bankB != 0) {
            Bytes shifted = Blank();
            // Moving the image 0x1000 past its place leaves both bank places blank, so Decide
            // returns no bank at all.
            Place(shifted, c.bankB + 0x1000, c.image);
            EXPECT_FALSE(model.Decide(shifted).bank.has_value()) << "an image off its bank's place boots nothing";
        }
    }
    // A model the layout table does not know yields no layout.
    EXPECT_FALSE(sim::HubBootModel::LayoutOf(Chip("9999")).has_value());
}

// ---- the dock boots what its flash holds ----

class HubBootDockTest : public docktest::DockTest {
protected:
    // Unlike BuildOneHub no firmware is placed, so the flash starts blank; the hub reports itself
    // as a 6807, whose bank B is at 0x8000.
    void BuildChip(sim::HubBootSource source, HubBankChoice choice = HubBankChoice::HigherVersion) {
        sim::DockDescription d;
        d.listSerial = 7;
        d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
        d.hubs[0].strings = Chip("6807");
        sim::DockModelSettings settings;
        settings.hubBootSource = source;
        settings.hubBankChoice = choice;
        Build(d, settings);
    }
    // One value per record in list order, so a twin hub gives two, its USB 3 side and its USB 2
    // side.
    std::vector<uint16_t> BcdDevices() const {
        std::vector<uint16_t> out;
        for (const docktest::WireRecord& r : records) out.push_back(r.bcdDevice);
        return out;
    }
};

TEST_F(HubBootDockTest, AfterAResetTheHubComesBackRunningTheBankItBoots) {
    EXPECT_EQ(sim::DockModelSettings{}.hubBootSource, sim::HubBootSource::Flash);  // the default
    BuildChip(sim::HubBootSource::Flash);
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom()) << "a blank flash boots the mask-ROM code at power-on";
    // Loading the flash changes nothing the host sees yet; the hub reads its banks only when it
    // boots.
    Flash().Load(0, HubImageBuilder(4).Version(0x0101).Build());
    Flash().Load(0x8000, HubImageBuilder(4).Version(0x0205).Build());
    const std::vector<docktest::WireRecord> before = records;

    // A reset re-numbers the list, so the serial and handles read before it are stale and
    // Enumerate must follow before any Send.
    dock->Reset();
    Enumerate();
    EXPECT_NE(serial, 7u);
    EXPECT_NE(records.at(0).handle, before.at(0).handle);
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
    // Bank B wins with the higher version, 0x0205 against 0x0101, and both sides report it.
    EXPECT_EQ(BcdDevices(), (std::vector<uint16_t>{0x0205, 0x0205}));

    // Bank B's checksum broken: the hub's own re-attach boots bank A.
    Flash().Load(0x8000 + 0x7FFF, {0x00});
    ASSERT_TRUE(Send(0x40, 0x81, 0x0003, 0, 0).ok);
    Enumerate();
    EXPECT_EQ(BcdDevices(), (std::vector<uint16_t>{0x0101, 0x0101}));

    // Nothing valid: the mask-ROM code runs until a reboot finds firmware again.
    Flash().Load(0, Bytes(0x100, 0xFF));
    // Blanking bank A's first 256 bytes leaves no valid bank, so the replug brings up mask-ROM
    // code with some other bcdDevice.
    dock->Replug();
    Enumerate();
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    EXPECT_NE(records.at(0).bcdDevice, 0x0101);
    Flash().Load(0x8000, HubImageBuilder(4).Version(0x0300).Build());
    // Only a reboot, here a reset, looks at the flash again and finds the new bank B.
    dock->Reset();
    Enumerate();
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
    EXPECT_EQ(BcdDevices(), (std::vector<uint16_t>{0x0300, 0x0300}));
    // None of the steps above may have broken the dock's protocol rules.
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(HubBootDockTest, TheMaskRomSwitchWinsOverValidFirmwareUntilTheNextReboot) {
    // BankAFirst makes A boot even though B holds the newer version.
    BuildChip(sim::HubBootSource::Flash, HubBankChoice::BankAFirst);
    Flash().Load(0, HubImageBuilder(4).Version(0x0101).Build());
    Flash().Load(0x8000, HubImageBuilder(4).Version(0x0205).Build());
    dock->Reset();
    Enumerate();
    EXPECT_EQ(BcdDevices(), (std::vector<uint16_t>{0x0101, 0x0101})) << "bank A first";
    // With value 2 the flash-mode request puts the hub on mask-ROM code at once, without a reboot.
    ASSERT_TRUE(Send(0x40, 0x81, 0x0002, 0, 0).ok);
    EXPECT_TRUE(dock->Hub(0).RunsMaskRom());
    // Re-attaching hub 0 counts as the next boot and brings back firmware from the flash.
    dock->Reattach(0);
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
}

// The firmware a test's description places (support/DockImages.h) boots on every chip, from the
// bank asked for, with the version the description gives.
TEST_F(HubBootDockTest, PlacedFirmwareBootsOnEveryChipFromTheBankAskedFor) {
    struct PlaceCase {
        const char* name;
        sim::HubStringFacts chip;
        std::vector<BootBank> banks;
    };
    // The same chips as the layout test; the single-bank chip has only bank A to place firmware
    // in.
    const PlaceCase cases[] = {
        {"6431", Chip("6431", "5871"), {BootBank::A, BootBank::B}},
        {"6443", Chip("6443", "5826"), {BootBank::A, BootBank::B}},
        {"6443 revision 50", Chip("6443", "5917", "50"), {BootBank::A, BootBank::B}},
        {"6469", Chip("6469", "5869"), {BootBank::A, BootBank::B}},
        {"6807", Chip("6807", "5906"), {BootBank::A, BootBank::B}},
        {"6445", Chip("6445", "5924"), {BootBank::A, BootBank::B}},
        {"5801 single bank", Chip("6441", "5801"), {BootBank::A}},
    };
    for (const PlaceCase& c : cases) {
        for (BootBank bank : c.banks) {
            SCOPED_TRACE(testing::Message() << c.name << (bank == BootBank::A ? " bank A" : " bank B"));
            sim::DockDescription d;
            d.hubs.push_back(sim::HubDescription::Twin(0x31, 0x21, docktest::TestPart()));
            d.hubs[0].strings = c.chip;
            // Both sides get one version, which the booted firmware must then report on each.
            d.hubs[0].usb3->bcdDevice = d.hubs[0].usb2->bcdDevice = 0x0345;
            testing_support::PlaceRunningFirmware(d.hubs[0], bank);
            Build(d);
            EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
            EXPECT_EQ(BcdDevices(), (std::vector<uint16_t>{0x0345, 0x0345}));
            const std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(c.chip);
            ASSERT_TRUE(layout.has_value());
            // A separate model reading the dock's flash array must agree that the placed image
            // sits in the bank asked for.
            EXPECT_EQ(sim::HubBootModel(*layout, HubBankChoice::HigherVersion).Decide(Flash().Array()).bank, bank);
        }
    }
}

// With the description as source the hub runs its described firmware even on a blank flash, and a
// valid image loaded before a reset leaves the reported versions unchanged.
TEST_F(HubBootDockTest, WithTheDescriptionAsBootSourceTheFlashChangesNothing) {
    BuildChip(sim::HubBootSource::Description);
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
    const std::vector<uint16_t> described = BcdDevices();
    Flash().Load(0, HubImageBuilder(4).Version(0x0101).Build());
    dock->Reset();
    Enumerate();
    EXPECT_EQ(BcdDevices(), described);
    EXPECT_FALSE(dock->Hub(0).RunsMaskRom());
}

}  // namespace

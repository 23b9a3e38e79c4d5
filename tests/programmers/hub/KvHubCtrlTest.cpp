// The hub programmer on the virtual dock: which path an update takes, what it refuses before the
// flash is touched, which banks it writes, and what dump and erase read and clear.
#include "programmers/hub/KvHubCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubUpdateDock.h"
#include "programmers/hub/HubVendorCommand.h"
#include "sim/dock/DockFaults.h"
#include "support/BrokenDownload.h"
#include "support/HubImageBuilder.h"
#include "support/OlderHubBoards.h"

namespace {

using hubupdate::Bytes;
using hubupdate::Chip;
using kvi::ComponentType;
using testing_support::HubImageBuilder;

const std::string kSeries0Chip = "5871001643101";
const std::string kSeries4Chip = "5906001680701";
const std::string kSeries5Chip = "5924001644501";
constexpr uint8_t kFiller = 0x5A;

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}
Bytes Padded(Bytes bytes, size_t size, uint8_t fill = 0xFF) {
    bytes.resize(size, fill);
    return bytes;
}
// An image of a component other than the hub as the update writes it: only its option byte and
// checksum change.
Bytes WithOptionAndChecksum(Bytes image, uint8_t option, size_t size) {
    image[size - 3] = option;
    const uint16_t sum = HubImageBuilder::Sum(image, size - 2);
    image[size - 2] = static_cast<uint8_t>(sum >> 8);
    image[size - 1] = static_cast<uint8_t>(sum);
    return image;
}

class KvHubCtrlTest : public hubupdate::HubUpdateTest {
protected:
    // The dock powered on with `images`; the rest of the flash holds kFiller.
    std::unique_ptr<kvi::KvDevice> Dock(const Chip& chip, const std::vector<std::pair<uint32_t, Bytes>>& images,
                                        const std::string& ini = "", const sim::SpiFlashPart& part = hubupdate::Part()) {
        Build(chip, ini, part);
        std::vector<std::pair<uint32_t, Bytes>> all = {{0, Bytes(Flash().Array().size(), kFiller)}};
        all.insert(all.end(), images.begin(), images.end());
        PowerOnWith(all);
        std::unique_ptr<kvi::KvDevice> device = Discover();
        dock->ClearRequests();
        return device;
    }
    kvi::IspItem Item(ComponentType type, int32_t mode, const Bytes& file) {
        kvi::IspItem item;
        item.Type = type;
        item.Mode = mode;
        item.FwPath = WriteImage("fw" + std::to_string(++m_files) + ".bin", file);
        return item;
    }
    // The whole flash with `bytes` at `address`.
    Bytes FlashWith(Bytes flash, uint32_t address, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), flash.begin() + address);
        return flash;
    }
    // The flash reads at `address` (below 64 KB) before the first erase or write request.
    size_t ReadsBeforeTheFirstWrite(uint32_t address) const {
        size_t reads = 0;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            if (e.setup.request == 0x83 || e.setup.request == 0xA3) break;
            reads += e.setup.request == kvi::HubVendorCommand::kReadRequest && e.setup.value == 0 &&
                     e.setup.index == address;
        }
        return reads;
    }

    kvi::KvHubCtrl ctrl;

private:
    int m_files = 0;
};

// ---- the path an update takes ----

struct PathCase {
    const char* name;
    Chip chip;
    int32_t mode;
    kvi::Result expected;
    const char* said = "";  // the error line; empty: none checked
};

constexpr const char* kNoSlaveHub =
    "No slave hub found: none answers behind this hub's I2C bridge; this item wrote nothing.";

TEST_F(KvHubCtrlTest, SeriesFourAndFiveOrModesFiveAndEightTakeTheNewerPathOtherModesTheEnginesRoad) {
    const PathCase cases[] = {
        {"series 0, mode 8", hubupdate::Series0(), 8, kvi::kDoneResetDue},
        {"series 0, mode 5", hubupdate::Series0(), 5, kvi::kDoneResetDue},
        // The engine's road matches the image with the board first: this one was built for another chip.
        {"series 0, mode 1: the engine's flows", hubupdate::Series0(), 1, kvi::kImageHubMismatch},
        {"series 0, mode 0: the engine's flows", hubupdate::Series0(), 0, kvi::kImageHubMismatch},
        // No slave hub answers behind this dock's bridge.
        {"slave hub", hubupdate::Series0(), 6, kvi::kNoController, kNoSlaveHub},
        {"slave hub, newer path", hubupdate::Series4(), 7, kvi::kNoController, kNoSlaveHub},
        {"series 4, mode 1", hubupdate::Series4(), 1, kvi::kDoneResetDue},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int family = c.chip.model == "6431" ? 0 : 4;
        const uint32_t size = family == 0 ? 0x6000 : 0x8000;
        std::unique_ptr<kvi::KvDevice> device = Dock(c.chip, {});
        const Bytes before = Flash().Array();
        kvi::IspItem item = Item(ComponentType::Hub, c.mode, HubImageBuilder(family).Version(0x0200).Build());
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), c.expected);
        EXPECT_TRUE(*c.said == 0 || events.Said(kCbErrorText, c.said));
        if (c.expected == kvi::kNotSupported) {
            EXPECT_TRUE(dock->UsbRequests().empty()) << "nothing reaches the hub";
            EXPECT_EQ(Flash().Array(), before);
        } else if (c.expected == kvi::kImageHubMismatch || c.expected == kvi::kNoController) {
            EXPECT_EQ(Flash().Array(), before);
        } else {
            const Bytes bankA = FlashAt(0, size);
            EXPECT_EQ(HubImageBuilder::Sum(bankA, size - 2), bankA[size - 2] << 8 | bankA[size - 1]);
            EXPECT_EQ(bankA[270] | bankA[271] << 8, 0x0200);
        }
    }
}

// ---- sizes are settled before the flash is touched ----

struct RefusedCase {
    const char* name;
    int32_t mode;
    std::function<Bytes()> file;
    kvi::Result expected;
    std::string said = "";  // how the error line the refusal prints begins; empty: none checked
    ComponentType type = ComponentType::Hub;
    Chip chip = hubupdate::Series4();
    Bytes bankA = HubImageBuilder(4).Build();  // what the dock's hub runs
};

// 64 bytes zeroed at `at`, the stored checksum left as it was: a file damaged on its way.
Bytes ZeroedAt(Bytes bytes, size_t at) {
    std::fill_n(bytes.begin() + static_cast<long>(at), 64, uint8_t{0});
    return bytes;
}

// The line that refuses the `size`-byte `image` of `file`, whose stored checksum its bytes do not make.
std::string DamagedLine(const Bytes& file, size_t size, const char* image) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "Image refused: the file stores the checksum 0x%04X for its %zu-byte %s, but its bytes sum to 0x%04X: "
                  "the file is damaged.",
                  file[size - 2] << 8 | file[size - 1], size, image, HubImageBuilder::Sum(file, size - 2));
    return line;
}

// What the update refuses before anything is erased, with the line that says what is wrong with
// the file: a size that does not fit, a cut file, a header that names another component or that
// is damaged, an image for another chip, and, where the file is written as given, bytes after the
// image that are not padding, and a second bank image that does not carry its own checksum.
TEST_F(KvHubCtrlTest, ImagesWithoutAFittingSizeAreRefusedBeforeAnythingIsErased) {
    const auto pd = [] { return HubImageBuilder(4).BankTag("PRDY").SizeKb(40).Version(0x0200).Build(); };
    // A 32 KB Power Delivery image in its 40 KB half of a two-image file, `fill` after it.
    const auto pdHalf = [](uint16_t version, uint8_t fill = 0xFF) {
        return Padded(HubImageBuilder(4).BankTag("PRDY").SizeKb(32).Version(version).Build(), 0xA000, fill);
    };
    const Bytes damagedSecond = ZeroedAt(pd(), 0x3000);
    const Bytes host = testing_support::HostImage().Version(0x0203).Build();
    const RefusedCase cases[] = {
        {"empty file", 1, [] { return Bytes(); }, kvi::kImageTooShort},
        {"shorter than a bank header", 1, [] { return Bytes(100, 0x11); }, kvi::kImageTooShort,
         "Image refused: the file holds 100 bytes, fewer than the 256 bytes of a bank header."},
        {"a Power Delivery image for the hub", 1, [] { return HubImageBuilder(4).BankTag("PRDY").Build(); },
         kvi::kImageInvalid, "Image refused: its bank tag reads \"PRDY\" where a Hub image carries \"XROM\"."},
        {"a damaged size byte", 1,
         [] {
             Bytes image = HubImageBuilder(4).Build();
             image[251] = 0x1F;  // a size the region could hold: only the check byte tells
             return image;
         },
         kvi::kImageCheckByteWrong,
         "Image refused: its header check byte reads 0xBB where its size byte and tag make 0xBA: the header is "
         "damaged."},
        {"an image for another chip", 1, [] { return HubImageBuilder(3).SizeKb(32).Build(); },
         kvi::kBondingIncompatible, "Image refused: it is an image for a hub of chip series 3, this hub is of series 4."},
        {"header size 0", 1, [] { return HubImageBuilder(4).SizeKb(0).DataLength(0x8000).Build(); },
         kvi::kImageInvalid, "Image refused: its header declares no bank image (its size byte is 0)."},
        {"header size 0, as given", 5, [] { return HubImageBuilder(4).SizeKb(0).DataLength(0x8000).Build(); },
         kvi::kImageInvalid, "Image refused: its header declares no bank image (its size byte is 0)."},
        {"header size beyond the hub's region", 1, [] { return HubImageBuilder(4).SizeKb(33).Build(); },
         kvi::kImageTooLarge,
         "Image refused: its header declares a bank image of 33792 bytes, which the 32768-byte Hub region of this "
         "hub cannot hold."},
        {"file as given longer than the region", 5, [] { return HubImageBuilder(4).DataLength(0x9000).Build(); },
         kvi::kImageTooLarge,
         "Image refused: the file holds 4096 bytes after its 32768-byte bank image (they begin \".&Ed......=\\{...\"): a "
         "file larger than its component's region holds two whole halves of 32768 bytes, a bank image in each."},
        {"two regions long without a second image", 5,
         [] { return Concat(HubImageBuilder(4).Build(), Bytes(0x8000, 0x11)); }, kvi::kImageTooLarge,
         "Image refused: its second bank image's bank tag reads \"....\" where a Hub image carries \"XROM\"."},
        // The header gives the bank image's size: a file cut short of it lacks code and checksum.
        {"cut to 1,000 bytes", 1, [] { return Cut(HubImageBuilder(4).Build(), 1000); }, kvi::kImageTooShort,
         "Image refused: the file holds 1000 bytes, its header declares a bank image of 32768 bytes."},
        {"cut to 1,000 bytes, newer road as bank A", 8, [] { return Cut(HubImageBuilder(4).Build(), 1000); },
         kvi::kImageTooShort},
        {"one byte short, as given", 5, [] { return Cut(HubImageBuilder(4).Build(), 0x7FFF); }, kvi::kImageTooShort},
        {"short of its data, as given", 5, [] { return HubImageBuilder(4).DataLength(10240).Build(); },
         kvi::kImageTooShort},
        {"an error page after a 24 KB image, as given", 5, [] { return testing_support::WithErrorPage(HubImageBuilder(4).SizeKb(24).Build()); },
         kvi::kImageTooLarge,
         "Image refused: the file holds 17 bytes after its 24576-byte bank image (they begin \"<html>404</html>\"): "
         "they are neither part of it nor 0xFF padding."},
        {"0xFF padding, then an error page, as given", 5,
         [] { return testing_support::WithErrorPage(Padded(HubImageBuilder(4).SizeKb(24).Build(), 0x6100)); },
         kvi::kImageTooLarge,
         "Image refused: the file holds 273 bytes after its 24576-byte bank image (they begin with 256 bytes of 0xFF "
         "padding, then \"<html>404</html>\"): they are neither part of it nor 0xFF padding."},
        {"two Power Delivery images, the second damaged, as given", 5,
         [pd, damagedSecond] { return Concat(pd(), damagedSecond); }, kvi::kImageInvalid,
         DamagedLine(damagedSecond, 0xA000, "second bank image"), ComponentType::PD},
        {"two Power Delivery images, the first followed by other bytes in its half", 5,
         [pdHalf] { return Concat(pdHalf(0x0200, kFiller), pdHalf(0x0300)); }, kvi::kImageTooLarge,
         "Image refused: the file holds 8192 bytes after its 32768-byte bank image (they begin \"ZZZZZZZZZZZZZZZZ\"): "
         "they are neither part of it nor 0xFF padding.",
         ComponentType::PD},
        {"two Power Delivery images, the second followed by other bytes in its half", 5,
         [pdHalf] { return Concat(pdHalf(0x0200), pdHalf(0x0300, kFiller)); }, kvi::kImageTooLarge,
         "Image refused: the file holds 8192 bytes after its 32768-byte second bank image (they begin "
         "\"ZZZZZZZZZZZZZZZZ\"): they are neither part of it nor 0xFF padding.",
         ComponentType::PD},
        {"two Power Delivery images, the second declaring more than its half", 5,
         [pd] { return Concat(pd(), Cut(HubImageBuilder(4).BankTag("PRDY").SizeKb(41).Build(), 0xA000)); },
         kvi::kImageTooLarge,
         "Image refused: its second bank image's header declares a bank image of 41984 bytes, which the 40960-byte "
         "PD region of this hub cannot hold.",
         ComponentType::PD},
        {"two Power Delivery images, the second declaring no size", 5,
         [pd] { return Concat(pd(), HubImageBuilder(4).BankTag("PRDY").SizeKb(40).Set(251, {0}).Build()); },
         kvi::kImageTooLarge,
         "Image refused: its second bank image's header declares no bank image (its size byte is 0).",
         ComponentType::PD},
        {"two Power Delivery images, the second's header damaged", 5,
         [pd] { return Concat(pd(), HubImageBuilder(4).BankTag("PRDY").SizeKb(40).WrongCheckByte().Build()); },
         kvi::kImageCheckByteWrong, "Image refused: its second bank image's header check byte reads 0x",
         ComponentType::PD},
        {"two Power Delivery images, the second cut short of its half", 5,
         [pd] { return Concat(pd(), Cut(pd(), 0x5000)); }, kvi::kImageTooLarge,
         "Image refused: the file holds 20480 bytes after its 40960-byte bank image (they begin \".&Ed......=\\{...\"): "
         "a file larger than its component's region holds two whole halves of 40960 bytes, a bank image in each.",
         ComponentType::PD},
        // Series 1 keeps one bank: a second image has nowhere to go.
        {"two hub images on a single-bank hub", 5,
         [] { return Concat(HubImageBuilder(1).Version(0x0200).Build(), HubImageBuilder(1).Version(0x0300).Build()); },
         kvi::kImageTooLarge,
         "Image refused: the file holds 20480 bytes after its 20480-byte bank image (they begin \".&Ed......=\\{...\"): "
         "they make the file larger than its component's region, of which this hub keeps one bank.",
         ComponentType::Hub, {"6441", "5801"}, HubImageBuilder(1).Build()},
        // Without "FWRecovery" series 3 writes its host-bridge image behind the hub's image, in one place.
        {"two host-bridge images on series 3", 5, [host] { return Concat(host, host); }, kvi::kImageTooLarge,
         "Image refused: the file holds 32768 bytes after its 32768-byte bank image (they begin \".&Ed......=\\{...\"): "
         "they are a second bank image, and without \"FWRecovery\" this hub keeps one host-bridge image, behind its "
         "own image.",
         ComponentType::Dev, {"6469", "5869"}, HubImageBuilder(3).Build()},
        {"an error page after a host-bridge image on series 3", 5,
         [host] { return testing_support::WithErrorPage(host); }, kvi::kImageTooLarge,
         "Image refused: the file holds 17 bytes after its 32768-byte bank image (they begin \"<html>404</html>\"): "
         "they are no image of its component, and without \"FWRecovery\" this hub keeps one host-bridge image, "
         "behind its own image.",
         ComponentType::Dev, {"6469", "5869"}, HubImageBuilder(3).Build()},
        {"1 KB of 0xFF after a host-bridge image on series 3", 5, [host] { return Padded(host, 0x8400); },
         kvi::kImageTooLarge,
         "Image refused: the file holds 1024 bytes after its 32768-byte bank image (they are 0xFF padding, every "
         "byte): they lie past the end of its region, and without \"FWRecovery\" this hub keeps one host-bridge "
         "image, behind its own image.",
         ComponentType::Dev, {"6469", "5869"}, HubImageBuilder(3).Build()},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(c.chip, {{0, c.bankA}});
        const Bytes before = Flash().Array();
        kvi::IspItem item = Item(c.type, c.mode, c.file());
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        EXPECT_EQ(ctrl.CheckImage(device.get(), &item), c.expected) << "the check alone says so first";
        EXPECT_EQ(ctrl.Isp(device.get(), &item), c.expected);
        if (!c.said.empty()) {
            EXPECT_TRUE(events.SaidStarting(c.said)) << (events.texts.empty() ? "" : events.texts.back().second);
        }
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_TRUE(dock->UsbRequests().empty()) << "nothing asked of the hub";
        EXPECT_FALSE(dock->Hub(0).InIspMode());
        EXPECT_EQ(Flash().Array(), before);
    }
}

// ---- mode 5: the file as given ----

// A file of two bank images, each in a half of the component's region; what each bank holds
// afterwards and the version the dock runs.
struct TwoImageCase {
    const char* name;
    Chip chip;
    ComponentType type;
    Bytes first, second;  // the file's halves
    kvi::FlashRegion bankA, bankB;
    Bytes writtenA, writtenB;
    std::string said;  // the update's info text; empty: none
};

TEST_F(KvHubCtrlTest, AFileWithBothBankImagesPutsEachHalfAtItsOwnBank) {
    // Series 0 keeps 0x6000-byte images at 0 and 0x8000: the file's second half belongs at 0x8000,
    // not behind the first half. The parser copies the patched first half over the second.
    const Bytes hubFirst = HubImageBuilder(0).Version(0x0200).OptionByte(0x40).Build();
    const Bytes hubPatched = hubupdate::Patched(hubFirst, hubupdate::Family0(), kSeries0Chip, 0x40, 0x6000);
    // Series 4 keeps its 40 KB Power Delivery banks at 0x10000 and 0x1A000: each image, shorter
    // than its half and padded with 0xFF, goes into its own bank as the file holds it.
    const Bytes pdFirst = Padded(HubImageBuilder(4).BankTag("PRDY").SizeKb(32).Version(0x0200).Build(), 0xA000);
    const Bytes pdSecond = Padded(HubImageBuilder(4).BankTag("PRDY").SizeKb(36).Version(0x0300).Build(), 0xA000);
    const TwoImageCase cases[] = {
        {"the hub's own firmware", hubupdate::Series0(), ComponentType::Hub, hubFirst,
         HubImageBuilder(0).Version(0x0300).Build(), {0, 0x6000}, {0x8000, 0x6000}, hubPatched, hubPatched,
         "Hub image as given: the hub's own firmware goes into both banks from the file's first bank image; the "
         "file's second bank image is not written: both banks get its first."},
        {"Power Delivery images of two versions", hubupdate::Series4(), ComponentType::PD, pdFirst, pdSecond,
         {0x10000, 0xA000}, {0x1A000, 0xA000}, pdFirst, pdSecond, ""},
    };
    for (const TwoImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(c.chip, {});
        const Bytes before = Flash().Array();
        kvi::IspItem item = Item(c.type, 5, Concat(c.first, c.second));
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
        EXPECT_EQ(events.Said(kCbInfoText, c.said), !c.said.empty());
        EXPECT_TRUE(Flash().Array() == FlashWith(FlashWith(before, c.bankA.address, c.writtenA), c.bankB.address,
                                                 c.writtenB))
            << "each bank holds its image, nothing around them is touched";
        EXPECT_EQ(FlashAt(c.bankB.address, c.bankB.length)[270] | FlashAt(c.bankB.address, c.bankB.length)[271] << 8,
                  c.writtenB[270] | c.writtenB[271] << 8);
        if (c.type == ComponentType::Hub) {
            ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
            std::unique_ptr<kvi::KvDevice> after = Rescan();
            ASSERT_TRUE(after);
            EXPECT_EQ(RunningVersion(*after), 0x0200);
        }
    }
}

// Series 0 keeps images of a fixed size that need not fill it: the rest of the bank is 0xFF. Nothing
// in such a file tells a short one from a cut one, and its image's checksum lies beyond its end:
// the update says that it writes the file padded and sealed by the tool, unchecked.
TEST_F(KvHubCtrlTest, AFileShorterThanItsFixedSizeImageWritesTheWholePatchedBankImage) {
    std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series0(), {});
    const Bytes file = HubImageBuilder(0).Version(0x0200).DataLength(10240).Build();
    kvi::IspItem item = Item(ComponentType::Hub, 5, file);
    hubupdate::Events events;
    const CallbackRecord record = events.AsRecord();
    ctrl.SetCallback(&record);
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    EXPECT_TRUE(events.Said(kCbInfoText,
                            "Image not checked: the file holds 10240 bytes, fewer than its 24576-byte bank image; it "
                            "is written padded with 0xFF and sealed with a checksum of the tool's own."));
    // Shorter than its image: the option byte keeps nothing of the filler there.
    EXPECT_EQ(FlashAt(0, 0x6000),
              hubupdate::Patched(Padded(file, 0x6000), hubupdate::Family0(), kSeries0Chip, 0x00, 0x6000));
    ASSERT_EQ(ctrl.Reset(device.get(), &item), kvi::kOk);
    std::unique_ptr<kvi::KvDevice> after = Rescan();
    ASSERT_TRUE(after);
    EXPECT_EQ(RunningVersion(*after), 0x0200);
}

// ---- the flash's own behaviour ----

TEST_F(KvHubCtrlTest, AnUpdateLeavesIspModeBeforeTheHubIsReset) {
    std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {});
    kvi::IspItem item = Item(ComponentType::Hub, 1, HubImageBuilder(4).Version(0x0200).Build());
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    EXPECT_FALSE(dock->Hub(0).InIspMode());
    const sim::RequestLogEntry last = dock->UsbRequests().back();
    EXPECT_EQ(std::make_tuple(last.setup.requestType, last.setup.request, last.setup.value), std::make_tuple(0x40, 0x81, 0))
        << "the leave request is the update's last";
}

// The last sector erase of the bank is acknowledged but never carried out: the blank check after
// the erase sees it, and nothing is programmed over the old bytes.
TEST_F(KvHubCtrlTest, TheBlankCheckStopsAnUpdateWhoseEraseTheFlashSwallowed) {
    const Bytes old = HubImageBuilder(4).Version(0x0100).Build();
    const Bytes image = HubImageBuilder(4).Version(0x0200).Build();
    auto lastErase = [this]() {
        uint64_t number = 0;
        for (const sim::RequestLogEntry& e : dock->Requests())
            if (e.isUsbRequest && e.setup.request == 0x83 && e.setup.value == 0x2001) number = e.number;
        return number;
    };
    std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {{0, old}});
    kvi::IspItem item = Item(ComponentType::Hub, 1, image);
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    const uint64_t erase = lastErase();
    ASSERT_NE(erase, 0u);

    device = Dock(hubupdate::Series4(), {{0, old}});
    sim::FaultRule swallow;
    swallow.callNumber = erase;
    swallow.kind = sim::FaultKind::Swallow;
    dock->InjectFault(swallow);
    item = Item(ComponentType::Hub, 1, image);
    EXPECT_TRUE(kvi::Failed(ctrl.Isp(device.get(), &item)));
    ASSERT_EQ(lastErase(), erase) << "the same erase was swallowed";
    for (const sim::RequestLogEntry& e : dock->UsbRequests())
        EXPECT_FALSE(e.setup.request == 0x83 && e.setup.length > 0) << "nothing programmed: " << hubdock::Describe(e.setup);
    EXPECT_EQ(FlashAt(0, 0x7000), Bytes(0x7000, 0xFF));
    EXPECT_EQ(FlashAt(0x7000, 0x1000), Bytes(old.begin() + 0x7000, old.end())) << "the swallowed sector";
}

// A part whose status register protects every block: the table's unprotect opcodes (write enable,
// then the global unlock) clear it, and the image lands; without them every write is swallowed
// and the verify says so.
TEST_F(KvHubCtrlTest, AnUpdateOnAWriteProtectedPartUnprotectsItFirst) {
    sim::SpiFlashPart part = hubupdate::Part();
    part.globalUnlockOpcode = 0x98;
    const Bytes old = HubImageBuilder(4).Version(0x0100).Build();
    const Bytes image = HubImageBuilder(4).Version(0x0200).OptionByte(0x5C).Build();
    for (bool unprotects : {true, false}) {
        SCOPED_TRACE(unprotects ? "with the unprotect opcodes" : "without them");
        partRecord = hubupdate::PartRecord();
        if (unprotects) {
            partRecord.bytes[13] = 0x02;
            partRecord.bytes[14] = 0x06;
            partRecord.bytes[15] = 0x98;
        }
        flashStatus = 0x1C;
        std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {{0, old}}, "", part);
        kvi::IspItem item = Item(ComponentType::Hub, 1, image);
        const kvi::Result r = ctrl.Isp(device.get(), &item);
        if (unprotects) {
            EXPECT_EQ(r, kvi::kDoneResetDue);
            EXPECT_EQ(FlashAt(0, 0x8000), hubupdate::Patched(image, hubupdate::Family4(), kSeries4Chip, 0x50, 0x8000));
        } else {
            EXPECT_TRUE(kvi::Failed(r));
            EXPECT_EQ(FlashAt(0, 0x8000), old) << "the protected flash kept its bytes";
        }
    }
}

// ---- which banks an update writes ----

struct BankCase {
    const char* name;
    std::optional<Bytes> a, b;  // nothing: the bank holds the filler
    bool writesA, writesB;
    // The reads of each bank's header: a valid bank is taken at once, an invalid one once a second
    // read has brought the same bytes.
    size_t readsA, readsB;
};

TEST_F(KvHubCtrlTest, AnAutomaticUpdateWritesTheBankThatIsInvalidOrOlder) {
    const auto image = [](uint16_t version) { return HubImageBuilder(5).Version(version).BondingByte('8').Build(); };
    const BankCase cases[] = {
        {"bank B older", image(0x0102), image(0x0101), false, true, 1, 1},
        {"bank A older", image(0x0101), image(0x0102), true, false, 1, 1},
        {"same version", image(0x0101), image(0x0101), true, false, 1, 1},
        {"bank A invalid", std::nullopt, image(0x0101), true, false, 2, 1},
        {"bank B invalid", image(0x0101), std::nullopt, false, true, 1, 2},
        // The hub runs its mask-ROM code: both banks are written, neither is read.
        {"both invalid", std::nullopt, std::nullopt, true, true, 0, 0},
        {"bank B with a wrong header check byte", image(0x0101),
         HubImageBuilder(5).Version(0x0105).BondingByte('8').WrongCheckByte().Build(), false, true, 1, 2},
        {"bank B whose header claims more than the region", image(0x0101),
         HubImageBuilder(5).Version(0x0105).BondingByte('8').SizeKb(45).Build(), false, true, 1, 2},
        // Its image is read, twice, and its checksum fails both times.
        {"bank B with a wrong checksum", image(0x0101),
         HubImageBuilder(5).Version(0x0105).BondingByte('8').WrongChecksum().Build(), false, true, 1, 2},
    };
    const Bytes update = HubImageBuilder(5).Version(0x0200).BondingByte('8').Build();
    const Bytes written = hubupdate::Patched(update, hubupdate::Family5(), kSeries5Chip, 0x00, 0xB000);
    for (const BankCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint32_t, Bytes>> images;
        if (c.a) images.push_back({0x0000, *c.a});
        if (c.b) images.push_back({0xB000, *c.b});
        std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series5(), images, "FWRecovery=1");
        const Bytes before = Flash().Array();
        kvi::IspItem item = Item(ComponentType::Hub, 0, update);
        ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
        Bytes expected = before;
        if (c.writesA) expected = FlashWith(expected, 0x0000, written);
        if (c.writesB) expected = FlashWith(expected, 0xB000, written);
        EXPECT_TRUE(Flash().Array() == expected);
        EXPECT_EQ(ReadsBeforeTheFirstWrite(0x0000 + 250), c.readsA);
        EXPECT_EQ(ReadsBeforeTheFirstWrite(0xB000 + 250), c.readsB);
    }
}

// Both banks hold valid images, but every read at `address` comes back with another of its first
// `bytes` bytes inverted: the bank looks invalid each time, and no two reads agree.
struct UnsettledBankCase {
    const char* name;
    uint32_t address;
    uint32_t bytes;
};

TEST_F(KvHubCtrlTest, ABankWhoseReadsNeverAgreeFailsTheUpdateAfterFourReadsWithNothingErased) {
    const UnsettledBankCase cases[] = {
        {"bank A's header", 0x0000 + 250, 6},
        {"bank B's image", 0xB000, 8},
    };
    const Bytes old = HubImageBuilder(5).Version(0x0101).BondingByte('8').Build();
    const Bytes update = HubImageBuilder(5).Version(0x0200).BondingByte('8').Build();
    for (const UnsettledBankCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device =
            Dock(hubupdate::Series5(), {{0x0000, old}, {0xB000, old}}, "FWRecovery=1");
        const Bytes before = Flash().Array();
        for (uint32_t byte = 0; byte < c.bytes; ++byte) {
            sim::FaultRule corrupt = sim::FaultRule::OnRequestCode(kvi::HubVendorCommand::kReadRequest,
                                                                   sim::FaultKind::CorruptReply);
            corrupt.value = 0;
            corrupt.index = static_cast<uint16_t>(c.address);
            corrupt.replyBytes = byte;
            corrupt.times = 1;
            dock->InjectFault(corrupt);
        }
        kvi::IspItem item = Item(ComponentType::Hub, 0, update);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), kvi::kFlashReadFailed);
        EXPECT_EQ(ReadsBeforeTheFirstWrite(c.address), 4u);
        EXPECT_FALSE(FlashWriteRequested());
        EXPECT_TRUE(Flash().Array() == before);
        EXPECT_FALSE(dock->Hub(0).InIspMode()) << "nothing was erased: the hub runs its firmware again";
    }
}

// A series 3 hub keeps a host-bridge image at 64 KB, where bank B of its own update would go: before
// the write, the place is read in ISP mode (mode 2). Mode 8 writes bank A alone by the newer road,
// which enters ISP mode for the write itself. The hub refuses an entry's second request (the one
// that carries the part's write-enable opcode), or swallows or corrupts the flash ID's reply, once
// or every time, or refuses every read of the place: the part, which the table knows, is never
// called unknown, and a failed entry leaves the hub running its firmware.
struct GuardEntryCase {
    const char* name;
    int32_t mode;
    sim::FaultRule fault;
    kvi::Result expected;
    size_t secondEntries;
    std::string said;  // a text said starts so
    bool written = false;
};

constexpr uint16_t kSecondEntry = 0x0601;

sim::FaultRule SecondEntryStalled(uint32_t times) {
    sim::FaultRule stall = sim::FaultRule::OnRequestCode(0x81, sim::FaultKind::Stall);
    stall.value = kSecondEntry;
    stall.times = times;
    return stall;
}

// The reply to the flash ID request (JEDEC 9F, no dummy cycles), once.
sim::FaultRule FlashIdReply(sim::FaultKind kind) {
    sim::FaultRule fault = sim::FaultRule::OnRequestCode(kvi::HubVendorCommand::kReadRequest, kind);
    fault.value = 0x9F02;
    fault.times = 1;
    return fault;
}

// Every read of the place's header (at 0x10000 + 250).
sim::FaultRule PlaceReadStalled() {
    sim::FaultRule stall = sim::FaultRule::OnRequestCode(kvi::HubVendorCommand::kReadRequest, sim::FaultKind::Stall);
    stall.value = 0x1000;
    stall.index = 250;
    return stall;
}

TEST_F(KvHubCtrlTest, TheReadsBeforeAWriteEnterIspModeWithRetriesAndLeaveItWhenEveryTryFails) {
    const std::string overHost =
        "Image refused: it would write 0x10000 to 0x1FFFF of the hub's flash, over a host-bridge image of version "
        "0x0102";
    const GuardEntryCase cases[] = {
        {"once: the second try reads the place and finds the image", 2, SecondEntryStalled(1),
         kvi::kOtherImageInPlace, 2, overHost},
        {"every time: three tries, then the write is refused", 2, SecondEntryStalled(0), kvi::kUsbRequestFailed, 3,
         "Image refused: the hub's flash could not be read where the update would write (0x10000 to 0x1FFFF), so what "
         "lies there cannot be told; nothing was written."},
        {"the flash ID swallowed once: identified again, the place read", 2, FlashIdReply(sim::FaultKind::Swallow),
         kvi::kOtherImageInPlace, 1, overHost},
        {"the flash ID corrupted once: identified again, the place read", 2,
         FlashIdReply(sim::FaultKind::CorruptReply), kvi::kOtherImageInPlace, 1, overHost},
        {"every read of the place refused: it could not be read", 2, PlaceReadStalled(), kvi::kUsbRequestFailed, 1,
         "Image refused: it would write 0x10000 to 0x1FFFF of the hub's flash, and 0x10000 to 0x17FFF, where a "
         "host-bridge image may lie, could not be read, so what lies there cannot be told; nothing was written."},
        {"the write's own entry, stalled once: nothing written", 8, SecondEntryStalled(1), kvi::kUsbRequestFailed, 1,
         "Preparing to update"},
        {"the write's own entry, the flash ID swallowed once: identified again and written", 8,
         FlashIdReply(sim::FaultKind::Swallow), kvi::kDoneResetDue, 1, "Update done.", true},
    };
    partRecord.bytes[8] = 0x06;
    const Bytes host = HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0102).Build();
    for (const GuardEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock({"6469", "5869"}, {{0, HubImageBuilder(3).Build()}, {0x10000, host}});
        const Bytes before = Flash().Array();
        dock->InjectFault(c.fault);
        const Bytes update = HubImageBuilder(3).Version(0x0200).BondingByte('8').Build();
        kvi::IspItem item = Item(ComponentType::Hub, c.mode, update);
        hubupdate::Events events;
        const CallbackRecord record = events.AsRecord();
        ctrl.SetCallback(&record);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), c.expected);
        EXPECT_TRUE(events.SaidStarting(c.said)) << (events.texts.empty() ? "" : events.texts.back().second);
        EXPECT_FALSE(events.SaidStarting("The hub's flash part")) << "the part is one the table knows";
        EXPECT_EQ(std::ranges::count_if(dock->UsbRequests(),
                                        [](const sim::RequestLogEntry& e) {
                                            return e.setup.request == 0x81 && e.setup.value == kSecondEntry;
                                        }),
                  c.secondEntries);
        EXPECT_EQ(FlashWriteRequested(), c.written);
        if (!c.written) {
            EXPECT_TRUE(Flash().Array() == before);
        }
        EXPECT_FALSE(dock->Hub(0).InIspMode()) << "the hub runs its firmware again";
    }
}

struct ModeCase {
    const char* name;
    int32_t mode;
    std::string ini;
    kvi::Result expected;
    bool writesA, writesB;
};

TEST_F(KvHubCtrlTest, BanksByModeNeedRecoveryToChooseBankB) {
    const ModeCase cases[] = {
        {"automatic without recovery: bank A", 0, "", kvi::kDoneResetDue, true, false},
        {"bank B without recovery", 2, "", kvi::kModeNotTaken, false, false},
        {"both banks without recovery", 3, "", kvi::kModeNotTaken, false, false},
        {"bank B", 2, "FWRecovery=1", kvi::kDoneResetDue, false, true},
        {"both banks", 3, "FWRecovery=1", kvi::kDoneResetDue, true, true},
        {"no such mode", 4, "FWRecovery=1", kvi::kModeNotTaken, false, false},
    };
    const Bytes old = HubImageBuilder(4).Version(0x0100).Build();
    const Bytes update = HubImageBuilder(4).Version(0x0200).Build();
    const Bytes written = hubupdate::Patched(update, hubupdate::Family4(), kSeries4Chip, 0x00, 0x8000);
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {{0, old}, {0x8000, old}}, c.ini);
        kvi::IspItem item = Item(ComponentType::Hub, c.mode, update);
        EXPECT_EQ(ctrl.Isp(device.get(), &item), c.expected);
        EXPECT_EQ(FlashAt(0x0000, 0x8000), c.writesA ? written : old);
        EXPECT_EQ(FlashAt(0x8000, 0x8000), c.writesB ? written : old);
        if (!c.writesA && !c.writesB) {
            EXPECT_FALSE(FlashWriteRequested());
        }
    }
}

TEST_F(KvHubCtrlTest, Series2CopiesItsRunningBankIntoTheOlderBankBeforeRewritingBankA) {
    const Chip series2 = {"6443", "5826"};
    const Bytes oldA = HubImageBuilder(2).Version(0x0102).BondingByte(0x40).Build();
    const Bytes oldB = HubImageBuilder(2).Version(0x0101).BondingByte(0x40).Build();
    std::unique_ptr<kvi::KvDevice> device = Dock(series2, {{0, oldA}, {0x8000, oldB}}, "FWRecovery=1");
    // Series 2 takes the newer path only in modes 5 and 8: the automatic choice runs through UpdateFw.
    const Bytes update = HubImageBuilder(2).Version(0x0200).BondingByte(0x40).Build();
    kvi::IspItem item = Item(ComponentType::Hub, 0, update);
    kvi::HubFwParser& parser = *kvi::HubFwParser::GetInstance();
    ASSERT_EQ(parser.Load(device.get(), &item), kvi::kOk);
    ASSERT_EQ(parser.AlterFwContent(device.get(), &item), kvi::kOk);
    ASSERT_EQ(ctrl.UpdateFw(device.get(), &item), kvi::kOk);
    EXPECT_EQ(FlashAt(0x8000, 0x6000), oldA) << "bank B holds the image that ran";
    EXPECT_EQ(FlashAt(0x0000, 0x6000), Bytes(item.Image.Data(), item.Image.Data() + 0x6000));
    EXPECT_EQ(FlashAt(0x0000, 0x6000)[270], 0x00);
    EXPECT_EQ(FlashAt(0x0000, 0x6000)[271], 0x02);
}

TEST_F(KvHubCtrlTest, AnUpdateOfThePdImageTouchesNothingOutsideItsBank) {
    std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {{0, HubImageBuilder(4).Build()}});
    const Bytes before = Flash().Array();
    const Bytes pd = HubImageBuilder(4).BankTag("PRDY").SizeKb(40).Version(0x0033).OptionByte(0x2F).Build();
    kvi::IspItem item = Item(ComponentType::PD, 1, pd);
    ASSERT_EQ(ctrl.Isp(device.get(), &item), kvi::kDoneResetDue);
    EXPECT_TRUE(Flash().Array() == FlashWith(before, 0x10000, WithOptionAndChecksum(pd, 0x20, 0xA000)));
}

// ---- erase and dump ----

struct EraseCase {
    const char* name;
    int32_t mode;
    std::vector<kvi::FlashRegion> erased;
    kvi::Result expected = kvi::kOk;
};

TEST_F(KvHubCtrlTest, EraseClearsTheComponentsOwnBanksAndNothingElse) {
    // The PD banks of series 4: A at 0x10000, B at 0x1A000, 0xA000 bytes each; SD follows at 0x24000.
    const EraseCase cases[] = {
        {"bank A", 1, {{0x10000, 0xA000}}},
        {"bank B", 2, {{0x1A000, 0xA000}}},
        {"both banks", 3, {{0x10000, 0xA000}, {0x1A000, 0xA000}}},
        {"automatic: both banks, not the chip", 0, {{0x10000, 0xA000}, {0x1A000, 0xA000}}},
        {"as given: both banks, not the chip", 5, {{0x10000, 0xA000}, {0x1A000, 0xA000}}},
        {"no such region", 4, {}, kvi::kRegionMissing},
        {"no such mode", 6, {}, kvi::kRegionMissing},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {});
        Bytes expected = Flash().Array();
        for (const kvi::FlashRegion& r : c.erased) expected = FlashWith(expected, r.address, Bytes(r.length, 0xFF));
        kvi::IspItem item = Item(ComponentType::PD, c.mode, {});
        EXPECT_EQ(ctrl.EraseFlash(device.get(), &item), c.expected);
        EXPECT_TRUE(Flash().Array() == expected);
        if (c.expected == kvi::kOk) {
            EXPECT_FALSE(dock->Hub(0).InIspMode()) << "the erase leaves ISP mode";
        }
    }
}

struct DumpCase {
    const char* name;
    Chip chip;
    ComponentType type;
    int32_t mode;
    std::vector<std::pair<uint32_t, Bytes>> images;
    kvi::FlashRegion file;  // the flash range the file must hold
    kvi::Result expected = kvi::kOk;
};

TEST_F(KvHubCtrlTest, DumpWritesTheBankImageOrBothBanksToTheFile) {
    const Bytes small = HubImageBuilder(4).SizeKb(16).Build();
    const DumpCase cases[] = {
        {"series 0, both banks", hubupdate::Series0(), ComponentType::Hub, 3,
         {{0, HubImageBuilder(0).Build()}, {0x8000, HubImageBuilder(0).Build()}}, {0, 0xE000}},
        {"bank A by its header's size", hubupdate::Series4(), ComponentType::Hub, 1, {{0, small}}, {0, 0x4000}},
        {"bank B", hubupdate::Series4(), ComponentType::Hub, 2, {{0x8000, HubImageBuilder(4).Build()}},
         {0x8000, 0x8000}},
        {"both PD banks and nothing else", hubupdate::Series4(), ComponentType::PD, 3, {}, {0x10000, 0x14000}},
        {"a bank without an image", hubupdate::Series4(), ComponentType::Hub, 1, {}, {}, kvi::kImageInvalid},
        {"bank B of a single-bank chip", {"6441", "5801"}, ComponentType::Hub, 2, {}, {}, kvi::kRegionMissing},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvi::KvDevice> device = Dock(c.chip, c.images);
        kvi::IspItem item;
        item.Type = c.type;
        item.Mode = c.mode;
        item.FwPath = WriteImage("dump.bin", {});
        EXPECT_EQ(ctrl.DumpFlash(device.get(), &item), c.expected);
        if (c.expected == kvi::kOk) {
            EXPECT_EQ(ReadFile("dump.bin"), FlashAt(c.file.address, c.file.length));
            EXPECT_FALSE(dock->Hub(0).InIspMode()) << "the dump leaves ISP mode";
        } else {
            EXPECT_TRUE(ReadFile("dump.bin").empty());
        }
    }
}

// ---- image version ----

TEST_F(KvHubCtrlTest, TheImageVersionComesFromTheCheckedFile) {
    std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {});
    kvi::IspItem item = Item(ComponentType::Hub, 1, HubImageBuilder(4).Version(0x0A0B).Build());
    ASSERT_EQ(ctrl.GetBinFwVersion(device.get(), &item), kvi::kOk);
    EXPECT_EQ(item.Version, 0x0A0Bu);
    kvi::IspItem pd = Item(ComponentType::Hub, 1, HubImageBuilder(4).BankTag("PRDY").Version(0x0C0D).Build());
    EXPECT_EQ(ctrl.GetBinFwVersion(device.get(), &pd), kvi::kImageInvalid);
    EXPECT_EQ(pd.Version, 0u);
    EXPECT_TRUE(dock->UsbRequests().empty());
}

TEST_F(KvHubCtrlTest, MissingDevicesItemsAndComponentsGetClearErrors) {
    std::unique_ptr<kvi::KvDevice> device = Dock(hubupdate::Series4(), {});
    kvi::IspItem none = Item(ComponentType::None, 1, HubImageBuilder(4).Build());
    EXPECT_EQ(ctrl.Isp(nullptr, &none), kvi::kNoDevice);
    EXPECT_EQ(ctrl.Isp(device.get(), nullptr), kvi::kNoImage);
    EXPECT_TRUE(kvi::Failed(ctrl.Isp(device.get(), &none)));
    EXPECT_EQ(ctrl.DumpFlash(device.get(), &none), kvi::kRegionMissing);
    EXPECT_EQ(ctrl.EraseFlash(device.get(), &none), kvi::kRegionMissing);
    kvi::IspItem dev = Item(ComponentType::Dev, 1, HubImageBuilder(4).BankTag("HOST").Build());
    EXPECT_EQ(ctrl.Isp(device.get(), &dev), kvi::kRegionMissing) << "series 4 keeps no Dev image";
    EXPECT_FALSE(FlashWriteRequested());
}

}  // namespace

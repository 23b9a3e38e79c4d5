// The update program's run on the virtual host, with the shipped dock, settings and flash table:
// what the dock ends up with after an update, and a run that must leave the dock untouched.
#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "dockupdate/CommandLine.h"
#include "dockupdate/ConsoleReport.h"
#include "dockupdate/DockHost.h"
#include "dockupdate/UpdateWorker.h"
#include "dockupdate/WorkerChannel.h"
#include "support/BrokenDownload.h"
#include "platform/Console.h"
#include "sim/dock/chips/KvPdController.h"
#include "sim/dock/DockFile.h"
#include "sim/dock/DockFirmware.h"
#include "sim/dock/HubBootModel.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"
#include "support/HubImageBuilder.h"
#include "support/PdImageBuilder.h"
#include "support/ScalerImages.h"
#include "support/ScratchFolder.h"
#include "support/TiPdImageBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Shipped(const std::string& name) {
    std::ifstream in(std::string(DOCKUPDATE_RUN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both of the run's threads write here, as they do to a real console: the update's worker (the
// scaler programmers print their own lines) and the report that follows it.
class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override { Append(text); }
    void WriteError(std::string_view text) override { Append(text); }
    void Flush() override {}
    std::string output;  // read once the run's threads have ended

private:
    void Append(std::string_view text) {
        const std::lock_guard<std::mutex> lock(m_lock);
        output += text;
    }
    std::mutex m_lock;
};

// The run folder as the build lays it out: the shipped files and the hub images of the 6807
// series (the running 0x0101 and the update 0x0102).
class UpdateProgramTest : public ::testing::Test {
protected:
    UpdateProgramTest() : m_files(m_scratch.Path() + "run", m_scratch.Path("run\\dockupdate")) {
        m_scratch.Write("run/hub_dock.ini", Shipped("docks/hub_dock.ini"));
        for (const char* name : {"KVHub.ini", "KVFlash.fl", "KvFlash_v1.fl"}) {
            m_scratch.Write(std::string("run/") + name, Shipped(name));
        }
        WriteImage("hub_0101.bin", Image(0x0101));
        WriteImage("hub_0102.bin", Image(0x0102));
    }
    ~UpdateProgramTest() override { LogResetForTest(); }

    static Bytes Image(uint16_t version) { return testing_support::HubImageBuilder(4).Version(version).SizeKb(32).Build(); }
    void WriteImage(const std::string& name, const Bytes& bytes) {
        m_scratch.Write("run/" + name, std::string(bytes.begin(), bytes.end()));
    }

    // Reads the shipped dock and runs the update of `items` on it; the dock stays for the test.
    kvi::Result Run(const std::vector<std::string>& items, const std::string& dockFile = "hub_dock.ini") {
        dockupdate::UpdateRequest request;
        std::string error;
        EXPECT_TRUE(dockupdate::CommandLine::Parse(items, request, error)) << error;
        sim::DockDescription description;
        sim::DockModelSettings settings;
        EXPECT_TRUE(sim::DockFile::Read(m_scratch.Path("run\\" + dockFile), description, settings, error)) << error;
        host.emplace(description, settings);
        const std::shared_ptr<sim::VirtualDock::BusObserver> meanwhile = Meanwhile();
        platform::Host h = host->Host();
        h.files = &m_files;
        h.console = &console;
        platform::ScopedHost installed(h);
        flashBefore = Flash();
        runningBefore = Running();
        dockupdate::WorkerChannel channel;
        dockupdate::UpdateWorker worker(request, channel, host->Dock());
        EXPECT_TRUE(worker.Start());
        const kvi::Result result = dockupdate::ConsoleReport(channel, host->Clock()).Follow();
        worker.Join();
        everyChipUpdated = worker.EveryChipUpdated();
        return result;
    }

    // What befalls the dock at the run's first bus event, beyond the run's reach: after the
    // snapshot of what it ran before, before the check that follows the run.
    std::shared_ptr<sim::VirtualDock::BusObserver> Meanwhile() {
        if (!atFirstBusEvent) return nullptr;
        auto observer = std::make_shared<sim::VirtualDock::BusObserver>(
            [this, done = false](std::optional<size_t>) mutable {
                if (!std::exchange(done, true)) atFirstBusEvent(host->Dock());
            });
        host->Dock().AddBusObserver(observer);
        return observer;
    }
    Bytes Flash() { return host->Dock().Hub(0).Flash()->Contents(0, 0x100000); }
    // The last line the run printed.
    std::string LastLine() const {
        std::string out = console.output;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out.substr(out.rfind('\n') + 1);
    }
    static constexpr const char* kNoHubInIspMode = "Left in ISP mode: none.";
    // Each chip of the dock and the version it runs: "hub 1: Power Delivery controller 0 runs 1201".
    std::vector<std::string> Running() {
        std::vector<std::string> chips;
        for (const sim::DockChip& chip : sim::DockFirmware::List(host->Dock())) {
            const std::optional<uint32_t>& version = chip.firmware.version;
            chips.push_back("hub " + std::to_string(chip.hub + 1) + ": " + chip.firmware.chip + " runs " +
                            (version ? std::to_string(*version) : "none"));
        }
        return chips;
    }
    // Every USB request the dock was sent, setup and data, in order.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (const sim::RequestLogEntry& entry : host->Dock().UsbRequests())
            sent.push_back(sim::Describe(entry.setup) + " " + std::string(entry.dataOut.begin(), entry.dataOut.end()));
        return sent;
    }
    // The series 3 dock of the shipped dock file, without its scaler: its hub runs 0x0101, the
    // controller behind its bridge 1201, and the microcontroller its loader's firmware.
    void WriteWholeDock() {
        m_scratch.Write("run/KVFlash.fl", Shipped("KVFlash.fl"));
        WriteImage("hub3_0101.bin", HubImage3(0x0101));
        WriteImage("hub3_0102.bin", HubImage3(0x0102));
        WriteImage("pd_1201.bin", testing_support::PdImageBuilder().SizeKb(32).Version(1201).Seed(1).Build());
        WriteImage("pd_1202.bin", testing_support::PdImageBuilder().SizeKb(32).Version(1202).Seed(2).Build());
        m_scratch.Write("run/whole_dock.ini", WholeDock(""));
    }
    // That dock's file, with `at64k` an image its hub's flash keeps at 64 KB ("; 0x10000 host.bin").
    static std::string WholeDock(const std::string& at64k) {
        return "[Hub1]\nSides = usb3 usb2\nUsb3Handle = 0x31\nUsb2Handle = 0x21\nVersion = 0x0101\n"
               "Identity = KV 3.1 Hub\nModel = 6469\nChipCode = 5869\nBonding = 8\nRootPort = 2\n"
               "FlashId = EF 40 14\nFlashSize = 0x100000\nFlashPageSize = 256\n"
               "FlashImages = 0x0 hub3_0101.bin" + at64k + "\nKvPd = 1\nPdMethod = 2\nPdBank0 = pd_1201.bin\nMcu = 1\n";
    }
    // The series 3 dock whose controller shares the hub's flash, its image at 64 KB there: the hub
    // runs 0x0101 (hub3_0101.bin), the controller 1201 (pd_1201.bin).
    static constexpr const char* kSharedFlashDock =
        "[Hub1]\nSides = usb3 usb2\nUsb3Handle = 0x31\nUsb2Handle = 0x21\nVersion = 0x0101\n"
        "Identity = KV 3.1 Hub\nModel = 6469\nChipCode = 5869\nBonding = 8\nRootPort = 2\nFlashId = EF 40 14\n"
        "FlashSize = 0x100000\nFlashPageSize = 256\nFlashImages = 0x0 hub3_0101.bin; 0x10000 pd_1201.bin\n"
        "KvPd = 1\nPdMethod = 1\nPdSharedFlashAddress = 0x10000\nFirmwareUpdateIo = 1\n";
    // Two dock files the build ships, in the run folder's docks/ beside images of their chips'
    // first versions: docks/dock.ini (a Realtek scaler behind its hub) and docks/ti_mstar_dock.ini
    // (TI's controller and an MStar scaler); and the next image of the MStar scaler and of TI's
    // controller in the run folder.
    void WriteShippedDocks() {
        for (const std::string dock : {"dock.ini", "ti_mstar_dock.ini"}) {
            m_scratch.Write("run/docks/" + dock, Shipped("docks/" + dock));
        }
        const auto scaler = [](uint8_t minor) {
            return testing_support::ScalerImageBuilder(0x2000).Version(0x100, {0, 0, 1, minor}).Build();
        };
        const std::pair<const char*, Bytes> images[] = {
            {"docks/hub3_0101.bin", HubImage3(0x0101)},
            {"docks/pd_1201.bin", testing_support::PdImageBuilder().SizeKb(32).Version(1201).Seed(1).Build()},
            {"docks/realtek_0101.bin", scaler(1)},
            {"docks/mstar_0101.bin", scaler(1)},
            {"docks/mcu_0101.bin", testing_support::ScalerImageBuilder(0x400).Version(0x100, {1, 1}).Build()},
            {"docks/ti_0101.bin", testing_support::TiPdImageBuilder().Version(0x0101).Full()},
            {"mstar_0102.bin", scaler(2)},
            {"ti_0102.bin", testing_support::TiPdImageBuilder().Version(0x0102).Full()},
        };
        for (const auto& [name, bytes] : images) WriteImage(name, bytes);
    }
    static Bytes HubImage3(uint16_t version) {
        return testing_support::HubImageBuilder(3).Version(version).SizeKb(64).BondingByte('8').Build();
    }
    // The hub firmware the dock boots from its flash now (at its next power-on).
    sim::HubBoot Boot() {
        std::optional<sim::HubFlashLayout> layout = sim::HubBootModel::LayoutOf(host->Dock().Description().hubs[0].strings);
        EXPECT_TRUE(layout);
        return sim::HubBootModel(*layout, sim::HubBankChoice::HigherVersion).Decide(Flash());
    }

    testing_support::ScratchFolder m_scratch;
    testing_support::RebasedFileSystem m_files;
    CapturedConsole console;
    std::optional<dockupdate::DockHost> host;
    Bytes flashBefore;
    std::vector<std::string> runningBefore;
    // The closing check of the last run: every chip an item named runs its image's version.
    bool everyChipUpdated = false;
    // Done to the dock during the next runs, at their first bus event (see Meanwhile).
    std::function<void(sim::VirtualDock&)> atFirstBusEvent;
};

TEST_F(UpdateProgramTest, TheShippedDockIsUpdatedToTheNextVersionAndBootsIt) {
    ASSERT_EQ(Run({"hub=hub_0102.bin"}), kvi::kDoneResetDue) << console.output;
    EXPECT_TRUE(dockupdate::UpdateWorker::Succeeded(kvi::kDoneResetDue));
    const sim::HubBoot boot = Boot();
    ASSERT_TRUE(boot.bank) << "a valid hub firmware in the flash";
    EXPECT_EQ(boot.version, 0x0102);
    EXPECT_FALSE(host->Dock().Hub(0).InIspMode());
    const std::string& out = console.output;
    const size_t before = out.find("Devices before the update:\n  1. KV6807 series hub at ");
    const size_t after = out.find("Devices after the update:\n  1. KV6807 series hub at ");
    ASSERT_NE(before, std::string::npos) << out;
    ASSERT_NE(after, std::string::npos) << out;
    EXPECT_NE(out.find(": Hub 0x0101", before), std::string::npos);
    EXPECT_NE(out.find(": Hub 0x0102", after), std::string::npos);
    EXPECT_NE(out.find("100% [", before), std::string::npos) << "the progress bar";
    EXPECT_LT(out.find("100% ["), after);
    EXPECT_NE(out.find("Update Hub firmware complete.\n"), std::string::npos);
    EXPECT_NE(out.find("Result: 0x70002000 (component written; the updated components are reset when the caller "
                       "asked for it)\nModelled time: "),
              std::string::npos)
        << out;
    EXPECT_GE(host->Clock().TickMs(), 3000u) << "the restart wait's first 3 s, on the virtual clock";
    EXPECT_EQ(out.find("Left in ISP mode"), std::string::npos) << "the run ends with the dock re-plugged";
}

// A hub whose vendor string names the hub maker's Power Delivery controller behind it; the command
// line updates the controller. Through the hub's bridge: a series 0 hub, the controller running
// 0x0101 from its bank 0. In the flash it shares with the hub: the default dock's series 3 hub, the
// controller running 1201 from its image at 64 KB in the hub's flash, which must hold the new image
// once the run ends.
TEST_F(UpdateProgramTest, APowerDeliveryControllerBehindTheHubIsUpdatedFromTheCommandLine) {
    struct Case {
        const char* name;
        const char* dock;
        const char* image;
        uint16_t version;
        std::optional<uint32_t> sharedFlashAt;  // where the hub's flash keeps the controller's image
    };
    WriteImage("hub0.bin", testing_support::HubImageBuilder(0).Version(0x0101).Build());
    WriteImage("hub3_0101.bin",
               testing_support::HubImageBuilder(3).Version(0x0101).SizeKb(64).BondingByte('8').Build());
    const std::pair<const char*, uint16_t> pdImages[] = {
        {"pd_0101.bin", 0x0101}, {"pd_0102.bin", 0x0102}, {"pd_1201.bin", 1201}, {"pd_1202.bin", 1202}};
    for (const auto& [name, version] : pdImages) {
        const uint8_t seed = static_cast<uint8_t>(version);
        WriteImage(name, testing_support::PdImageBuilder().SizeKb(32).Version(version).Seed(seed).Build());
    }
    const Case cases[] = {
        {"through the hub's bridge",
         "[Hub1]\nVersion = 0x0101\nModel = 6431\nChipCode = 5871\nRootPort = 2\nFlashId = EF 40 14\n"
         "FlashImages = 0x0 hub0.bin\nKvPd = 1\nPdMethod = 2\nPdBank0 = pd_0101.bin\n",
         "pd_0102.bin", 0x0102, std::nullopt},
        {"in the flash it shares with the hub", kSharedFlashDock, "pd_1202.bin", 1202, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        m_scratch.Write("run/pd_dock.ini", c.dock);
        const kvi::Result result = Run({std::string("pd=") + c.image}, "pd_dock.ini");
        EXPECT_TRUE(dockupdate::UpdateWorker::Succeeded(result)) << std::hex << result << "\n" << console.output;
        // The run ends with the dock re-plugged: the controller boots the image written.
        EXPECT_EQ(host->Dock().Hub(0).Pd()->Version(0), c.version) << console.output;
        EXPECT_NE(console.output.find("Every chip updated runs the version of its image: hub 1: Power Delivery "
                                      "controller 0 (pd).\n"),
                  std::string::npos)
            << console.output;
        EXPECT_NE(console.output.find("Update PD firmware complete.\n"), std::string::npos) << console.output;
        if (c.sharedFlashAt) {
            const std::string file = m_scratch.Read(std::string("run/") + c.image);
            const Bytes flash = Flash();
            EXPECT_EQ(Bytes(flash.begin() + *c.sharedFlashAt, flash.begin() + *c.sharedFlashAt + file.size()),
                      Bytes(file.begin(), file.end()));
        }
    }
}

// On a series 3 hub three things meet at 64 KB of the flash: the hub's bank B, the host-bridge
// image that a hub without host-bridge banks of its own keeps behind its hub image, and the image
// of a Power Delivery controller that shares the hub's flash. A write there that would cover
// another component's image is refused before anything is erased, with a line that says what lies
// there and what writes elsewhere; the dock keeps every byte and every chip runs what it ran. A
// write that reaches no other component's image is made as before.
TEST_F(UpdateProgramTest, AWriteOverAnotherComponentsImageInTheHubsFlashIsRefusedBeforeAnyErase) {
    WriteWholeDock();
    const Bytes hostImage = testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0102).Build();
    WriteImage("host.bin", hostImage);
    Bytes two = HubImage3(0x0102);
    two.insert(two.end(), two.begin(), two.end());
    WriteImage("two.bin", two);
    Bytes withHost = HubImage3(0x0102);
    const Bytes ownHost = testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0203).Build();
    withHost.insert(withHost.end(), ownHost.begin(), ownHost.end());
    WriteImage("withhost.bin", withHost);
    m_scratch.Write("run/host_dock.ini", WholeDock("; 0x10000 host.bin"));         // a host-bridge image behind
    m_scratch.Write("run/bank_b_dock.ini", WholeDock("; 0x10000 hub3_0102.bin"));  // the hub runs its bank B
    m_scratch.Write("run/shared_dock.ini", kSharedFlashDock);
    const std::string overHost = "Image refused: it would write 0x10000 to 0x1FFFF of the hub's flash, over a host-bridge "
                                 "image of version 0x0102 that lies there (from 0x10000) and that its file does not "
                                 "carry.\nNothing was written; mode 1 or 8 writes the hub's image into its bank A alone.\n";
    const std::string overController =
        "of the hub's flash, where the Power Delivery controller that shares this hub's flash keeps its image (from "
        "0x10000).\nNothing was written; ";
    // The same dock on a flash part the flash table does not know: what lies at 64 KB cannot be
    // read, and the item is refused before anything is erased.
    std::string unknownPart = WholeDock("; 0x10000 host.bin");
    unknownPart.replace(unknownPart.find("FlashId = EF 40 14"), 18, "FlashId = C2 20 16");
    m_scratch.Write("run/unknown_part_dock.ini", unknownPart);
    // A controller's image at 64 KB of a dock whose controller is updated through the hub's bridge,
    // and an image of another chip's hub there.
    m_scratch.Write("run/pd_at_64k_dock.ini", WholeDock("; 0x10000 pd_1201.bin"));
    WriteImage("hub5.bin", testing_support::HubImageBuilder(5).Version(0x0105).BondingByte('8').Build());
    m_scratch.Write("run/hub5_at_64k_dock.ini", WholeDock("; 0x10000 hub5.bin"));
    const std::string unknownPartSaid =
        "The hub's flash part (ID C2 20 16) is not one the flash table knows; nothing was written.\n";
    // The dock whose controller shares the hub's flash, the hub's only image at 64 KB (its bank B,
    // the controller's place), its bank A blank; and the same on a part the flash table does not
    // know.
    std::string onlyAt64k = kSharedFlashDock;
    onlyAt64k.replace(onlyAt64k.find("FlashImages = 0x0 hub3_0101.bin; 0x10000 pd_1201.bin"), 52,
                      "FlashImages = 0x10000 hub3_0102.bin");
    m_scratch.Write("run/only_at_64k_dock.ini", onlyAt64k);
    std::string sharedUnknownPart = kSharedFlashDock;
    sharedUnknownPart.replace(sharedUnknownPart.find("FlashId = EF 40 14"), 18, "FlashId = C2 20 16");
    m_scratch.Write("run/shared_unknown_part_dock.ini", sharedUnknownPart);
    const std::string kNoSlaveHubSaid = "0xE0002101 (no controller: no programmer for the component, or the chip "
                                        "behind the hub does not answer)";
    const struct {
        const char* name;
        const char* dock;
        std::vector<std::string> items;
        std::string said;
        kvi::Result result = kvi::kOtherImageInPlace;
        std::string resultSaid = "0xE0002011 (the update would write over another component's image in the hub's "
                                 "flash)";
        // The run's last line: what the dock has left in ISP mode.
        std::string left = kNoHubInIspMode;
    } refused[] = {
        {"bank B over the host-bridge image", "host_dock.ini", {"hub:2=hub3_0102.bin"}, overHost},
        {"the bank the hub chooses", "host_dock.ini", {"hub:0=hub3_0102.bin"}, overHost},
        {"both banks", "host_dock.ini", {"hub:3=hub3_0102.bin"}, overHost},
        {"two hub images as given", "host_dock.ini", {"hub:5=two.bin"}, overHost},
        {"after a good first item", "host_dock.ini", {"pd=pd_1202.bin", "hub:2=hub3_0102.bin"}, overHost},
        {"a host-bridge image over the bank B the hub runs", "bank_b_dock.ini", {"hb:5=host.bin"},
         "Image refused: it would write 0x10000 to 0x17FFF of the hub's flash, over an image of the hub's own "
         "firmware of version 0x0102 that lies there (from 0x10000) and that its file does not carry.\nNothing was "
         "written; with \"FWRecovery\" set, a host-bridge image goes into banks of its own (0x20000 and 0x30000).\n"},
        {"bank B over a shared-flash controller", "shared_dock.ini", {"hub:2=hub3_0102.bin"},
         "0x10000 to 0x1FFFF " + overController + "mode 1 or 8"},
        {"the bank the hub chooses, shared flash", "shared_dock.ini", {"hub:0=hub3_0102.bin"}, overController},
        {"both banks, shared flash", "shared_dock.ini", {"hub:3=hub3_0102.bin"}, overController},
        {"a host-bridge image behind the hub image, shared flash", "shared_dock.ini", {"hub=withhost.bin"},
         "0x10000 to 0x17FFF " + overController + "mode 8 writes the hub's image alone"},
        // The run as planned is judged first: the host-bridge image the first item writes would land
        // on the place the dock keeps for the controller's image, which the second writes. The first
        // is the one at fault.
        {"the same, then the controller", "shared_dock.ini", {"hub=withhost.bin", "pd=pd_1202.bin"},
         "Items refused: item 1 (hub from withhost.bin) would write 0x10000 to 0x17FFF of the hub's flash, the place "
         "the dock keeps for the Power Delivery image, which item 2 (pd from pd_1202.bin) writes; nothing was "
         "written.\n"},
        // Identifying the part has put the hub into ISP mode; it leaves it again.
        {"bank B, over a place the hub cannot read", "unknown_part_dock.ini", {"hub:2=hub3_0102.bin"},
         unknownPartSaid, kvi::kProgrammerCreateFailed, "0xE000200E (the flash programmer could not be created)"},
        // The part is the one cause: no line after it says that the place could not be read.
        {"the bank the hub chooses, over a place the hub cannot read", "unknown_part_dock.ini",
         {"hub:0=hub3_0102.bin"}, unknownPartSaid + "Check Hub firmware failed.\n", kvi::kProgrammerCreateFailed,
         "0xE000200E (the flash programmer could not be created)"},
        // The engine's road identifies the chip through its flash part.
        {"bank A by the engine's road, on a part the table does not know", "unknown_part_dock.ini",
         {"hub=hub3_0102.bin"}, unknownPartSaid, kvi::kFlashReadFailed,
         "0xE0002008 (reading failed, or no part of the flash-part table matches the flash)"},
        {"bank B over a controller's image, the controller behind the bridge", "pd_at_64k_dock.ini",
         {"hub:2=hub3_0102.bin"},
         "Image refused: it would write 0x10000 to 0x1FFFF of the hub's flash, over a Power Delivery image of version "
         "1201 that lies there (from 0x10000) and that its file does not carry.\nNothing was written; mode 1 or 8 "
         "writes the hub's image into its bank A alone.\n"},
        {"a host-bridge image over another chip's hub image", "hub5_at_64k_dock.ini", {"hb:5=host.bin"},
         "Image refused: it would write 0x10000 to 0x17FFF of the hub's flash, over an image of a hub of chip series 5 "
         "of version 0x0105 that lies there (from 0x10000) and that its file does not carry.\n"},
        // The controller's place holds the hub's only valid image: the hub would boot nothing. The
        // reads are made before the flash is handed to the hub, so the controller runs on.
        {"the controller's image over the hub's only image", "only_at_64k_dock.ini", {"pd=pd_1202.bin"},
         "Image refused: it would write 0x10000 to 0x17FFF of the hub's flash, over the hub's image of version 0x0102 "
         "that lies there (from 0x10000), the only valid image of the hub's firmware: no other bank of the hub holds "
         "one, and the hub would boot no firmware.\nNothing was written; write the hub's image into its bank A "
         "first: hub:8= before pd= in one run.\n"},
        // A slave hub's image goes into the slave hub's own flash: the shared flash is not handed to
        // the hub for it, and the controller runs on when no slave hub answers.
        {"a slave hub's image, shared flash", "shared_dock.ini", {"hub:6=hub3_0102.bin"},
         "No slave hub found: none answers behind this hub's I2C bridge; this item wrote nothing.\n",
         kvi::kNoController, kNoSlaveHubSaid},
        {"a slave hub's image by the flash programmer, shared flash", "shared_dock.ini", {"hub:7=hub3_0102.bin"},
         "No slave hub found: none answers behind this hub's I2C bridge; this item wrote nothing.\n",
         kvi::kNoController, kNoSlaveHubSaid},
        // The same reads on a part the flash table does not know: the part is named, before the
        // flash is handed to the hub.
        {"the controller's image on a part the flash table does not know, shared flash",
         "shared_unknown_part_dock.ini", {"pd=pd_1202.bin"}, unknownPartSaid, kvi::kProgrammerCreateFailed,
         "0xE000200E (the flash programmer could not be created)"},
        // Once the flash is handed to the hub, the controller runs its ISP code until the dock is
        // re-plugged: the last line names it.
        {"bank A on a part the flash table does not know, shared flash", "shared_unknown_part_dock.ini",
         {"hub:8=hub3_0102.bin"},
         unknownPartSaid, kvi::kProgrammerCreateFailed, "0xE000200E (the flash programmer could not be created)",
         "Left in ISP mode: Power Delivery controller 0 of hub 1 (it runs no firmware until the dock is "
         "re-plugged)."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        EXPECT_EQ(Run(c.items, c.dock), c.result) << console.output;
        const size_t said = console.output.find(c.said);
        EXPECT_NE(said, std::string::npos) << console.output;
        EXPECT_EQ(console.output.find(c.said, said + 1), std::string::npos) << "said once\n" << console.output;
        EXPECT_NE(console.output.find("\nResult: " + c.resultSaid + ", updating "), std::string::npos)
            << console.output;
        EXPECT_EQ(Flash(), flashBefore) << "nothing erased, nothing written";
        if (c.left == kNoHubInIspMode) EXPECT_EQ(Running(), runningBefore);
        EXPECT_FALSE(host->Dock().Hub(0).InIspMode());
        EXPECT_EQ(LastLine(), c.left) << console.output;
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& r) { return r.rfind("40 83 ", 0) == 0; }), 0)
            << "no flash write request";
    }
    // Writes that reach no other component's image: as before.
    const struct {
        const char* name;
        const char* dock;
        std::vector<std::string> items;
        std::optional<Bytes> at64k;  // what 64 KB on then holds, where the row says
    } written[] = {
        {"bank A beside the host-bridge image", "host_dock.ini", {"hub:1=hub3_0102.bin"}, hostImage},
        {"bank A by the newer road", "host_dock.ini", {"hub:8=hub3_0102.bin"}, hostImage},
        {"a hub file with its own host-bridge image", "host_dock.ini", {"hub=withhost.bin"}, ownHost},
        {"the bank the hub chooses, bank B empty", "whole_dock.ini", {"hub:0=hub3_0102.bin"}, std::nullopt},
        {"bank B empty", "whole_dock.ini", {"hub:2=hub3_0102.bin"}, std::nullopt},
        {"bank A and the controller, shared flash", "shared_dock.ini", {"hub=hub3_0102.bin", "pd=pd_1202.bin"},
         std::nullopt},
        // The hub's only image lies at the controller's place: the first item gives the hub an image
        // of its own in bank A, which the second then leaves as it is.
        {"bank A first, then the controller over the hub's image at 64 KB", "only_at_64k_dock.ini",
         {"hub:8=hub3_0102.bin", "pd=pd_1202.bin"}, std::nullopt},
        // The controller is updated through the hub's bridge: its image goes nowhere near the
        // host-bridge image written after it.
        {"the controller through its bridge, then a host-bridge image", "whole_dock.ini",
         {"hub=hub3_0102.bin", "pd=pd_1202.bin", "hb:5=host.bin"}, hostImage},
    };
    for (const auto& c : written) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        const kvi::Result result = Run(c.items, c.dock);
        EXPECT_TRUE(dockupdate::UpdateWorker::Succeeded(result)) << std::hex << result << "\n" << console.output;
        EXPECT_TRUE(everyChipUpdated) << console.output;
        EXPECT_EQ(Boot().version, 0x0102);
        if (!c.at64k) continue;
        const Bytes place = host->Dock().Hub(0).Flash()->Contents(0x10000, static_cast<uint32_t>(c.at64k->size()));
        EXPECT_EQ(place, *c.at64k);
    }
}

// A series 4 hub keeps the Power Delivery image in its own flash, in two banks of 40 KB (at 64 KB
// and 104 KB), a series 3 hub its host-bridge image at 64 KB: the check after the run reads the
// version word of the image kept there, among two banks the one the hub's bank choice takes; of a
// file of two bank images it expects the one that choice takes of the two.
TEST_F(UpdateProgramTest, AComponentKeptInTheHubsFlashIsCheckedWhereItIsKept) {
    const auto prdy = [](uint16_t version) {
        return testing_support::HubImageBuilder(4).BankTag("PRDY").SizeKb(32).Version(version).Build();
    };
    Bytes half = prdy(0x0102);
    half.resize(0xA000, 0xFF);
    Bytes two = half;
    two.insert(two.end(), half.begin(), half.end());
    WriteImage("two.bin", two);
    // Two bank images of two versions, either way round.
    Bytes newerHalf = prdy(0x0103);
    newerHalf.resize(0xA000, 0xFF);
    Bytes rising = half;
    rising.insert(rising.end(), newerHalf.begin(), newerHalf.end());
    Bytes falling = newerHalf;
    falling.insert(falling.end(), half.begin(), half.end());
    WriteImage("rising.bin", rising);
    WriteImage("falling.bin", falling);
    WriteImage("one.bin", prdy(0x0102));
    WriteImage("prdy_0103.bin", prdy(0x0103));
    WriteWholeDock();
    WriteShippedDocks();
    // The default dock whose series 3 hub keeps its image of 0x0101 in both banks: it runs bank A.
    std::string twoBanks = Shipped("docks/dock.ini");
    twoBanks.replace(twoBanks.find("FlashImages = 0x0 hub3_0101.bin"), 31,
                     "FlashImages = 0x0 hub3_0101.bin; 0x10000 hub3_0101.bin");
    m_scratch.Write("run/docks/two_banks_dock.ini", twoBanks);
    const Bytes host = testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0102).Build();
    WriteImage("host.bin", host);
    // The dock whose controller shares the hub's flash, its place at 64 KB holding a copy of the
    // hub's image of 0x0101 (the hub runs bank A's, also 0x0101), or the image of 0x0102 the hub runs
    // (bank A keeping 0x0101).
    for (const auto& [name, at64k] : {std::pair{"copy_at_64k_dock.ini", "hub3_0101.bin"},
                                      std::pair{"runs_64k_dock.ini", "hub3_0102.bin"}}) {
        std::string dock = kSharedFlashDock;
        dock.replace(dock.find("0x10000 pd_1201.bin"), 19, std::string("0x10000 ") + at64k);
        m_scratch.Write(std::string("run/") + name, dock);
    }
    std::string newer = Shipped("docks/hub_dock.ini");
    newer.replace(newer.find("FlashImages = 0x0 hub_0101.bin"), 30,
                  "FlashImages = 0x0 hub_0101.bin; 0x1A000 prdy_0103.bin");
    m_scratch.Write("run/newer_dock.ini", newer);
    const struct {
        const char* name;
        const char* item;
        const char* dock;
        bool updated;
        const char* said;
        // The hub's bank B erased while the run goes on, by nothing the run sent.
        bool bankBErased = false;
    } cases[] = {
        {"two bank images, as given", "pd:5=two.bin", "hub_dock.ini", true,
         "Every chip updated runs the version of its image: hub 1: Power Delivery image in the hub's flash (pd).\n"},
        {"one bank image into bank A", "pd=one.bin", "hub_dock.ini", true,
         "Every chip updated runs the version of its image: hub 1: Power Delivery image in the hub's flash (pd).\n"},
        {"bank B keeping a newer image", "pd=one.bin", "newer_dock.ini", false,
         "Not updated: hub 1: Power Delivery image in the hub's flash (pd) runs 0x0103, the image one.bin carries "
         "0x0102\n"},
        // A 6469 without host-bridge banks of its own keeps the image right behind its hub image.
        {"a series 3 hub's host-bridge image, behind its hub image", "hb:5=host.bin", "whole_dock.ini", true,
         "Every chip updated runs the version of its image: hub 1: host-bridge image in the hub's flash (hb).\n"},
        // Both banks as given: the hub keeps the image its bank choice takes, which the dock's report
        // lists beside the hub.
        {"two bank images of two versions, as given", "pd:5=rising.bin", "hub_dock.ini", true,
         "The dock runs:\n  hub 1: hub 1 (hub), runs 0x0101\n  hub 1: Power Delivery image in the hub's flash (pd), "
         "runs 0x0103\nEvery chip updated runs the version of its image: hub 1: Power Delivery image in the hub's "
         "flash (pd).\n"},
        {"two bank images of two versions, the newer first", "pd:5=falling.bin", "hub_dock.ini", true,
         "The dock runs:\n  hub 1: hub 1 (hub), runs 0x0101\n  hub 1: Power Delivery image in the hub's flash (pd), "
         "runs 0x0103\nEvery chip updated runs the version of its image: hub 1: Power Delivery image in the hub's "
         "flash (pd).\n"},
        // Every mode but 5 writes the first bank image of a file of two, and says so: the run expects
        // that image's version, not the one the hub's bank choice would take over both.
        {"two bank images of two versions, mode 8", "pd:8=rising.bin", "hub_dock.ini", true,
         "  hub 1: Power Delivery image in the hub's flash (pd), runs 0x0102\nEvery chip updated runs the version "
         "of its image: hub 1: Power Delivery image in the hub's flash (pd).\n"},
        {"two bank images of two versions, mode 1", "pd:1=rising.bin", "hub_dock.ini", true,
         "  hub 1: Power Delivery image in the hub's flash (pd), runs 0x0102\nEvery chip updated runs the version "
         "of its image: hub 1: Power Delivery image in the hub's flash (pd).\n"},
        {"two bank images of two versions, mode 0", "pd:0=rising.bin", "hub_dock.ini", true,
         "  hub 1: Power Delivery image in the hub's flash (pd), runs 0x0102\nEvery chip updated runs the version "
         "of its image: hub 1: Power Delivery image in the hub's flash (pd).\n"},
        // The hub keeps its own image in the bank it does not run: a run that does not write the hub
        // leaves it as it was, and the check holds it to that.
        {"the hub's image in its other bank, kept", "pd=pd_1202.bin", "docks\\two_banks_dock.ini", true,
         "The dock runs:\n  hub 1: hub 1 (hub), runs 0x0101\n  hub 1: hub's image in its other bank (hub), runs "
         "0x0101\n  hub 1: Power Delivery controller 0 (pd), runs 1202\n"},
        // The controller's place is its own: its image replaces the copy of the hub's image there,
        // and the hub keeps the one it runs. Where the copy is the image the hub runs, the hub runs
        // its older bank A afterwards, which the check tells.
        {"the controller's image over a copy of the hub's image, shared flash", "pd=pd_1202.bin",
         "copy_at_64k_dock.ini", true,
         "The write replaces the hub's image of version 0x0101 at 0x10000 of the hub's flash; the hub keeps its image "
         "of version 0x0101 at 0x0 and boots that one.\n"},
        {"the controller's image over the image the hub runs, shared flash", "pd=pd_1202.bin", "runs_64k_dock.ini",
         false,
         "Not kept: hub 1: hub 1 (hub) runs 0x0101, where it ran 0x0102 before the update\nResult: failed: the update "
         "ended with 0x70002002 (component written: a Power Delivery image in the flash that the hub shares), but the "
         "check after the re-plug found hub 1: hub 1 (hub) running 0x0101, where it ran 0x0102 before the update\n"},
        {"the hub's image in its other bank, lost", "pd=pd_1202.bin", "docks\\two_banks_dock.ini", false,
         "Not kept: hub 1: hub's image in its other bank (hub) runs none, where it ran 0x0101 before the update\n"
         "Result: failed: the update ended with 0x00000000 (success), but the check after the re-plug found hub 1: "
         "hub's image in its other bank (hub) running none, where it ran 0x0101 before the update\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        atFirstBusEvent = nullptr;
        if (c.bankBErased) {
            atFirstBusEvent = [](sim::VirtualDock& dock) {
                dock.WithHub(0, [](sim::VirtualHub& hub) { hub.Flash()->Load(0x10000, Bytes(0x10000, 0xFF)); });
            };
        }
        const kvi::Result result = Run({c.item}, c.dock);
        EXPECT_TRUE(dockupdate::UpdateWorker::Succeeded(result)) << std::hex << result << "\n" << console.output;
        EXPECT_EQ(everyChipUpdated, c.updated) << console.output;
        EXPECT_NE(console.output.find(c.said), std::string::npos) << console.output;
        EXPECT_EQ(console.output.find("\nResult: failed") == std::string::npos, c.updated) << console.output;
        EXPECT_EQ(Boot().version, 0x0101) << "the hub's own firmware as it was";
    }
}

TEST_F(UpdateProgramTest, TheRunEndsAsAProcessDoesRestoringSelectiveSuspend) {
    ASSERT_EQ(Run({"hub=hub_0102.bin"}), kvi::kDoneResetDue) << console.output;
    const dockupdate::DockHost::PowerPlanState plan = host->PowerPlan();
    ASSERT_FALSE(plan.changes.empty()) << "the scans switched selective suspend off";
    EXPECT_EQ(plan.changes.front(), "AC 0");
    EXPECT_EQ(plan.ac, 1u) << "written back at the end of the run, while the virtual host was installed";
    EXPECT_EQ(plan.dc, 1u);
}

// Every item's file is judged before anything is sent: a run whose second or third file is
// refused sends what a run sends whose first file cannot be found, the scan's requests alone, and
// its result line names the item refused. An empty file or a folder is said to be so for every
// chip, in one line.
TEST_F(UpdateProgramTest, RunsThatCannotUpdateLeaveTheDockUntouched) {
    struct Case {
        std::string name;
        std::vector<std::string> items;
        std::string said;
        std::string dock = "hub_dock.ini";
        // What the run may ask after the scan: where an item's write lands hangs on the dock's
        // answer, and the run cannot tell otherwise that its items meet.
        std::vector<std::string> asked = {};
    };
    WriteWholeDock();
    WriteShippedDocks();
    m_scratch.Write("run/folder/image.bin", "x");
    WriteImage("plus3.bin", testing_support::WithErrorPage(HubImage3(0x0102)));
    WriteImage("pd1.bin", testing_support::PdImageBuilder().SizeKb(32).Version(1202).Port(1).Build());
    // A mode 5 file of two Power Delivery bank images, the second with 64 bytes zeroed inside.
    Bytes prdyHalf = testing_support::HubImageBuilder(4).BankTag("PRDY").SizeKb(32).Version(0x0102).Build();
    prdyHalf.resize(0xA000, 0xFF);
    Bytes prdyTwo = prdyHalf;
    prdyTwo.insert(prdyTwo.end(), prdyHalf.begin(), prdyHalf.end());
    std::fill_n(prdyTwo.begin() + 0xA000 + 0x3000, 64, uint8_t{0});
    WriteImage("prdy_second_bad.bin", prdyTwo);
    // TI's region image without the region header it begins with.
    Bytes tiHeaderless = testing_support::TiPdImageBuilder().Version(0x0102).Region();
    testing_support::TiPdImageBuilder::Put32(tiHeaderless, 0, 0);
    WriteImage("ti_headerless.bin", tiHeaderless);
    // TI's full image cut inside its region 1: its version, in region 0, reads as ever.
    Bytes tiCut = testing_support::TiPdImageBuilder().Version(0x0102).Full();
    tiCut.resize(0x11000);
    WriteImage("ti_cut.bin", tiCut);
    // The controller's next image with 64 bytes zeroed inside, its stored checksum as it was.
    Bytes pdBad = testing_support::PdImageBuilder().SizeKb(32).Version(1202).Seed(2).Build();
    std::fill_n(pdBad.begin() + 0x3000, 64, uint8_t{0});
    WriteImage("pdbad.bin", pdBad);
    WriteImage("mcu_big.bin", Bytes(0x10000, 0x5A));
    WriteImage("broken.bin", testing_support::HubImageBuilder(4).Version(0x0102).SizeKb(32).BankTag("PRDY").Build());
    WriteImage("short.bin", testing_support::HubImageBuilder(4).Version(0x0102).SizeKb(32).TruncateTo(300).Build());
    WriteImage("empty.bin", {});
    // The right length with 64 bytes zeroed inside, its stored checksum as it was.
    Bytes damaged = testing_support::HubImageBuilder(4).Version(0x0102).SizeKb(32).Build();
    std::fill_n(damaged.begin() + 0x4000, 64, uint8_t{0});
    WriteImage("damaged.bin", damaged);
    WriteImage("pd.bin", testing_support::PdImageBuilder().Build());
    std::vector<Case> cases = {
        {"no such image", {"hub=missing.bin"}, "Devices before the update:"},
        {"an image of another component", {"hub=broken.bin"},
         "Image refused: its bank tag reads \"PRDY\" where a Hub image carries \"XROM\".\n"},
        {"a Power Delivery controller's image", {"hub=pd.bin"}, "Image refused: its bank tag reads \""},
        {"a truncated image", {"hub=short.bin"},
         "Image refused: the file holds 300 bytes, its header declares a bank image of 32768 bytes.\n"},
        {"a damaged image", {"hub=damaged.bin"}, "Image refused: the file stores the checksum 0x"},
        {"a damaged image, newer road as bank A", {"hub:8=damaged.bin"},
         "Image refused: the file stores the checksum 0x"},
        // The code tells of a header field; the run adds what it knows of the file.
        {"an empty image", {"hub=empty.bin"}, "updating hub from empty.bin (the image file is empty)\n"},
        {"a component the dock lacks", {"ds=hub_0102.bin"},
         "Stopped: the dock has no ds component (no device the scan found carries one).\nResult: 0xE0002101 (no "
         "controller: no programmer for the component, or the chip behind the hub does not answer), the dock has no "
         "ds component (no device the scan found carries one)\n"},
        {"a damaged second file", {"hub=hub3_0102.bin", "pd=pdbad.bin"},
         "Image refused: the file stores the checksum 0x", "whole_dock.ini"},
        {"a third file too large", {"hub:8=hub3_0102.bin", "pd=pd_1202.bin", "mcu=mcu_big.bin"},
         "Image refused: the file holds 65536 bytes, more than the 65535 an update of the microcontroller takes.\n",
         "whole_dock.ini"},
        // What a mode writes is judged with the settings before anything is sent.
        {"a mode the settings do not take, after a good first item", {"pd:5=broken.bin", "hub:2=hub_0102.bin"},
         "Mode refused: mode 2 writes bank B, which this hub's update writes only with \"FWRecovery\" set in the "
         "settings file. Nothing was written.\n"},
        {"no such mode, third", {"hub:8=hub3_0102.bin", "pd=pd_1202.bin", "hub:4=hub3_0102.bin"},
         "Mode refused: mode 4 is no mode of the hub's update: 0 lets the hub's banks choose, 1 writes bank A, 2 bank "
         "B and 3 both (where the hub keeps two), 5 the file as given, 6 and 7 the slave hub, 8 bank A through the "
         "flash programmer. Nothing was written.\n",
         "whole_dock.ini"},
    };
    // A later item refused by its own programmer's judgement, after a good first one.
    cases.push_back({"a damaged second bank image, newer road", {"hub:8=hub_0102.bin", "pd:5=prdy_second_bad.bin"},
                     "-byte second bank image, but its bytes sum to 0x"});
    cases.push_back({"a TI file without a region header", {"ds=mstar_0102.bin", "pd=ti_headerless.bin"},
                     "Image refused: the file is no image of TI's Power Delivery controller: it holds no region header "
                     "(0xACE00001) at its start",
                     "docks\\ti_mstar_dock.ini"});
    cases.push_back({"a TI full image cut inside a region", {"ds=mstar_0102.bin", "pd=ti_cut.bin"},
                     "Image refused: region 1 at 0x10000 runs to 0x12345, past the end of the file (0x11000 bytes)",
                     "docks\\ti_mstar_dock.ini"});
    cases.push_back({"an empty MStar file", {"pd=ti_0102.bin", "ds=empty.bin"},
                     "Image refused: \"empty.bin\" is empty.\nCheck Scaler firmware failed.\nResult: 0xE0000204 (the "
                     "image is cut short: it ends before a field it must hold or the size its header declares), "
                     "updating ds from empty.bin (the image file is empty)\n",
                     "docks\\ti_mstar_dock.ini"});
    cases.push_back({"a file for a controller the dock lacks", {"hub:8=hub3_0102.bin", "pd=pd1.bin"},
                     "Image refused: the file names Power Delivery controller 1 (its byte 32722 holds 0x61), but the "
                     "scan found controller 0 alone behind this hub.\nA blank controller 1 gives the scan no version "
                     "either: \"SkipPdSlaveAddressChecking=1\" in the settings file's [KVHub] section lets the file "
                     "through unread, and the update then writes it into controller 0, the one this item names.\n"
                     "Check PD firmware failed.\nResult: 0xE0000205 "
                     "(the image is not valid for the component), updating pd from pd1.bin\n",
                     "whole_dock.ini"});
    // A later item whose write would cover, for another component, what an earlier item writes
    // there: refused before the first item is written, in one line that names both. On the
    // default dock's series 3 hub the hub's bank B and the host-bridge image behind the hub's own
    // share 64 KB on; on the dock whose controller shares the hub's flash, the controller's image
    // lies there too.
    const auto host = [](uint16_t version) {
        return testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(version).Build();
    };
    WriteImage("host_0102.bin", host(0x0102));
    WriteImage("host_0103.bin", host(0x0103));
    Bytes hubWithHost = HubImage3(0x0102);
    const Bytes hostBehind = host(0x0102);
    hubWithHost.insert(hubWithHost.end(), hostBehind.begin(), hostBehind.end());
    WriteImage("hub3_host.bin", hubWithHost);
    std::string sharedFlash = Shipped("docks/dock.ini");
    sharedFlash.replace(sharedFlash.find("FlashImages = 0x0 hub3_0101.bin"), 31,
                        "FlashImages = 0x0 hub3_0101.bin; 0x10000 pd_1201.bin");
    sharedFlash.replace(sharedFlash.find("PdMethod = 2\nPdBank0 = pd_1201.bin"), 34,
                        "PdMethod = 1\nPdSharedFlashAddress = 0x10000\nFirmwareUpdateIo = 1");
    m_scratch.Write("run/docks/sf_dock.ini", sharedFlash);
    // Whether the controller's image goes into the hub's flash is the bridge's answer: its update
    // method, asked once the connection is open.
    const std::vector<std::string> methodAsked = {"40 90 wValue 0000 wIndex 0000 wLength 0 ",
                                                  "C0 A9 wValue 000A wIndex 0000 wLength 2 "};
    const struct {
        const char* name;
        std::vector<std::string> items;
        const char* later;  // the item refused
        const char* range;
        const char* image;
        const char* earlier;
        const char* dock;
        std::vector<std::string> asked = {};
        int laterItem = 2;  // its place in the run
    } meeting[] = {
        {"a host-bridge image over the bank B the hub's choice may write", {"hub:0=hub3_0102.bin", "hb:5=host_0103.bin"},
         "hb from host_0103.bin", "0x10000 to 0x17FFF", "hub image", "hub from hub3_0102.bin", "docks\\dock.ini"},
        {"bank B over the host-bridge image written first", {"hb:5=host_0102.bin", "hub:2=hub3_0102.bin"},
         "hub from hub3_0102.bin", "0x10000 to 0x1FFFF", "host-bridge image", "hb from host_0102.bin",
         "docks\\dock.ini"},
        {"a host-bridge image over bank B written first", {"hub:2=hub3_0102.bin", "hb:5=host_0102.bin"},
         "hb from host_0102.bin", "0x10000 to 0x17FFF", "hub image", "hub from hub3_0102.bin", "docks\\dock.ini"},
        {"bank B over the host-bridge image a hub file carries", {"hub=hub3_host.bin", "hub:2=hub3_0102.bin"},
         "hub from hub3_0102.bin", "0x10000 to 0x1FFFF", "host-bridge image", "hub from hub3_host.bin",
         "docks\\dock.ini"},
        {"a host-bridge image over the controller's image written first, shared flash",
         {"pd=pd_1202.bin", "hb:8=host_0102.bin"}, "hb from host_0102.bin", "0x10000 to 0x17FFF",
         "Power Delivery image", "pd from pd_1202.bin", "docks\\sf_dock.ini", methodAsked},
        // An item between the two writes nothing of the hub's flash (the controller through its
        // bridge, which the bridge's answer tells): the third meets the first.
        {"a host-bridge image over bank B written two items before", {"hub:2=hub3_0102.bin", "pd=pd_1202.bin",
         "hb:5=host_0102.bin"}, "hb from host_0102.bin", "0x10000 to 0x17FFF", "hub image", "hub from hub3_0102.bin",
         "docks\\dock.ini", methodAsked, 3},
    };
    for (const auto& c : meeting) {
        cases.push_back({std::string("items that meet: ") + c.name, c.items,
                         "Items refused: item " + std::to_string(c.laterItem) + " (" + c.later + ") would write " +
                             c.range +
                             " of the hub's flash, over the " + c.image + " that item 1 (" + c.earlier +
                             ") writes there; nothing was written.\nResult: 0xE0002011 (the update would write over "
                             "another component's image in the hub's flash), updating " + c.later + "\n",
                         c.dock, c.asked});
    }
    // Two items that write one image: the same component's place in the hub's flash, or the same
    // chip behind the hub. Refused before the first is written, whichever way the dock would take
    // them; the controllers' images are the same chip's where the bridge says they go through it.
    WriteImage("pd_1203.bin", testing_support::PdImageBuilder().SizeKb(32).Version(1203).Seed(3).Build());
    const std::string once = ": a run writes each image once; nothing was written.\nResult: 0xE0002013 (two items of "
                             "the run would write the same image), updating ";
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::string said;
        const char* dock;
        std::vector<std::string> asked = {};
    } sameImage[] = {
        {"two host-bridge images", {"hb:5=host_0102.bin", "hb:5=host_0103.bin"},
         "Items refused: item 2 (hb from host_0103.bin) would write the host-bridge image that item 1 (hb from "
         "host_0102.bin) writes, at 0x10000 to 0x17FFF of the hub's flash" + once + "hb from host_0103.bin\n",
         "docks\\dock.ini"},
        {"a hub file's host-bridge image, then another", {"hub=hub3_host.bin", "hb:5=host_0103.bin"},
         "Items refused: item 2 (hb from host_0103.bin) would write the host-bridge image that item 1 (hub from "
         "hub3_host.bin) writes, at 0x10000 to 0x17FFF of the hub's flash" + once + "hb from host_0103.bin\n",
         "docks\\dock.ini"},
        {"two images of one controller, through its bridge", {"pd=pd_1202.bin", "pd=pd_1203.bin"},
         "Items refused: item 2 (pd from pd_1203.bin) would write the same chip as item 1 (pd from pd_1202.bin)" +
             once + "pd from pd_1203.bin\n",
         "whole_dock.ini", {methodAsked[0], methodAsked[1], methodAsked[0], methodAsked[1]}},
        {"two images of one controller, shared flash", {"pd=pd_1202.bin", "pd=pd_1203.bin"},
         "Items refused: item 2 (pd from pd_1203.bin) would write the Power Delivery image that item 1 (pd from "
         "pd_1202.bin) writes, at 0x10000 to 0x17FFF of the hub's flash" + once + "pd from pd_1203.bin\n",
         "docks\\sf_dock.ini", {methodAsked[0], methodAsked[1], methodAsked[0], methodAsked[1]}},
        {"two images of the scaler, another chip's between", {"ds=mstar_0102.bin", "pd=ti_0102.bin", "ds=mstar_0102.bin"},
         "Items refused: item 3 (ds from mstar_0102.bin) would write the same chip as item 1 (ds from "
         "mstar_0102.bin)" + once + "ds from mstar_0102.bin\n",
         "docks\\ti_mstar_dock.ini"},
    };
    for (const auto& c : sameImage) cases.push_back({std::string("one image twice: ") + c.name, c.items, c.said, c.dock, c.asked});
    // The older road of a series 3 hub, whatever the mode, refuses an error page after the image.
    for (const char* mode : {"0", "1", "2", "3"}) {
        cases.push_back({std::string("an error page after a hub image, older road, mode ") + mode,
                         {"pd=pd_1202.bin", std::string("hub:") + mode + "=plus3.bin"},
                         "), updating hub from plus3.bin\n", "whole_dock.ini"});
    }
    // An empty file, or a folder, named for each chip.
    const std::pair<const char*, const char*> emptyItems[] = {
        {"hub=empty.bin", "whole_dock.ini"},
        {"hub:8=empty.bin", "hub_dock.ini"},
        {"pd=empty.bin", "whole_dock.ini"},
        {"pd:5=empty.bin", "hub_dock.ini"},
        {"hb:5=empty.bin", "whole_dock.ini"},
        {"sd:5=empty.bin", "hub_dock.ini"},
        {"sc:5=empty.bin", "hub_dock.ini"},
        {"ds=empty.bin", "docks\\dock.ini"},
        {"ds=empty.bin", "docks\\ti_mstar_dock.ini"},
        {"mcu=empty.bin", "whole_dock.ini"},
        {"pd=empty.bin", "docks\\ti_mstar_dock.ini"},
    };
    for (const auto& [item, dock] : emptyItems) {
        cases.push_back({std::string("an empty file: ") + item + " on " + dock, {item},
                         "Image refused: \"empty.bin\" is empty.\n", dock});
    }
    cases.push_back({"a folder", {"hub=folder"}, "Image refused: \"folder\" is a folder, not a file.\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = c.items.front();
        Run({first.substr(0, first.find_first_of(":=")) + "=missing.bin"}, c.dock);
        const std::vector<std::string> scanned = Sent();
        console.output.clear();
        const kvi::Result result = Run(c.items, c.dock);
        EXPECT_FALSE(dockupdate::UpdateWorker::Succeeded(result)) << std::hex << result;
        EXPECT_NE(console.output.find(c.said), std::string::npos) << console.output;
        std::vector<std::string> expected = scanned;
        expected.insert(expected.end(), c.asked.begin(), c.asked.end());
        EXPECT_EQ(Sent(), expected) << "nothing sent but the scan's requests";
        EXPECT_EQ(Flash(), flashBefore) << "nothing written to the dock's flash";
        EXPECT_EQ(Running(), runningBefore);
        EXPECT_EQ(Boot().version, 0x0101);
        EXPECT_EQ(LastLine(), kNoHubInIspMode) << console.output;
    }
}

// A hub of the 6431 series keeps bank images of a fixed 24 KB: a file of 10 KB carries no checksum
// of that image, so nothing tells a short file from a cut one. It is written padded with 0xFF and
// sealed by the tool, which says so, and the hub boots it.
TEST_F(UpdateProgramTest, AShortFileForAFixedSizeBankIsWrittenPaddedAndSaidSo) {
    WriteImage("hub0_0101.bin", testing_support::HubImageBuilder(0).Version(0x0101).Build());
    WriteImage("short.bin", testing_support::HubImageBuilder(0).Version(0x0102).DataLength(10240).Build());
    m_scratch.Write("run/series0_dock.ini",
                    "[Hub1]\nSides = usb3 usb2\nUsb3Handle = 0x31\nUsb2Handle = 0x21\nVersion = 0x0101\n"
                    "Identity = KV 3.1 Hub\nModel = 6431\nChipCode = 5871\nBonding = 8\nRootPort = 2\n"
                    "FlashId = EF 40 14\nFlashSize = 0x100000\nFlashPageSize = 256\nFlashImages = 0x0 hub0_0101.bin\n");
    ASSERT_EQ(Run({"hub:8=short.bin"}, "series0_dock.ini"), kvi::kDoneResetDue) << console.output;
    EXPECT_NE(console.output.find("Image not checked: the file holds 10240 bytes, fewer than its 24576-byte bank "
                                  "image; it is written padded with 0xFF and sealed with a checksum of the tool's "
                                  "own.\n"),
              std::string::npos)
        << console.output;
    EXPECT_TRUE(everyChipUpdated) << console.output;
    EXPECT_EQ(Boot().version, 0x0102);
}

// A hub of the 6469 series keeps a host-bridge image in its own banks after its 64 KB hub image,
// and its road writes what follows the hub image in a file there. Only a whole host-bridge image
// is written: an error page that a broken download appended is refused before anything is sent,
// and the hub keeps running its firmware. The newer road as bank A writes the hub image alone, and
// says that it leaves the rest of the file out. A host-bridge image the hub already keeps there
// stays as it was after a file with nothing behind its image, and gives way to the one a file
// carries: the check after the run counts neither as lost.
TEST_F(UpdateProgramTest, WhatFollowsAHubImageIsWrittenOnlyWhenItIsAHostBridgeImage) {
    const auto hub3 = [](uint16_t version) {
        return testing_support::HubImageBuilder(3).Version(version).SizeKb(64).BondingByte('8').Build();
    };
    const Bytes hostImage = testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0203).Build();
    const Bytes plus = testing_support::WithErrorPage(hub3(0x0102));
    Bytes withHost = hub3(0x0102);
    withHost.insert(withHost.end(), hostImage.begin(), hostImage.end());
    // The older road's engine identifies the hub by its flash part, from its own table.
    m_scratch.Write("run/KVFlash.fl", Shipped("KVFlash.fl"));
    WriteImage("hub3_0101.bin", hub3(0x0101));
    WriteImage("plus.bin", plus);
    WriteImage("withhost.bin", withHost);
    WriteImage("hub3_0102.bin", hub3(0x0102));
    m_scratch.Write("run/series3_dock.ini",
                    "[Hub1]\nSides = usb3 usb2\nUsb3Handle = 0x31\nUsb2Handle = 0x21\nVersion = 0x0101\n"
                    "Identity = KV 3.1 Hub\nModel = 6469\nChipCode = 5869\nBonding = 8\nRootPort = 2\n"
                    "FlashId = EF 40 14\nFlashSize = 0x100000\nFlashPageSize = 256\nFlashImages = 0x0 hub3_0101.bin\n");
    // The same hub keeping a host-bridge image of 0x0102 behind its hub image.
    WriteImage("host_0102.bin", testing_support::HubImageBuilder(3).BankTag("HOST").SizeKb(32).Version(0x0102).Build());
    std::string hosted = m_scratch.Read("run/series3_dock.ini");
    hosted.replace(hosted.find("FlashImages = 0x0 hub3_0101.bin"), 31,
                   "FlashImages = 0x0 hub3_0101.bin; 0x10000 host_0102.bin");
    m_scratch.Write("run/series3_host_dock.ini", hosted);
    const struct {
        const char* name;
        const char* item;
        bool updated;
        const char* said;
        std::optional<Bytes> hostRegion;  // what the host-bridge region then holds; nothing: as before
        const char* dock = "series3_dock.ini";
    } cases[] = {
        {"an error page after the image", "hub=plus.bin", false,
         "Image refused: the file holds 17 bytes after its 65536-byte bank image (they begin \"<html>404</html>\"): "
         "they are too few to hold a host-bridge image's header.\n",
         std::nullopt},
        {"a host-bridge image after the image", "hub=withhost.bin", true, "Update Hub firmware complete.\n", hostImage},
        {"the newer road as bank A", "hub:8=withhost.bin", true,
         "Image tail not written: the file holds 32768 bytes after its 65536-byte bank image (they begin \"",
         std::nullopt},
        // Nothing follows the image: the host-bridge image the hub keeps stays as it was.
        {"nothing after the image, beside the host-bridge image the hub keeps", "hub=hub3_0102.bin", true,
         "  hub 1: host-bridge image in the hub's flash (hb), runs 0x0102\nEvery chip updated runs the version of "
         "its image: hub 1: hub 1 (hub).\nResult: 0x7",
         std::nullopt, "series3_host_dock.ini"},
        // The file's host-bridge image is its own: the one it replaces, of another version, is no
        // image the run lost.
        {"a host-bridge image after the image, over the one the hub keeps", "hub=withhost.bin", true,
         "  hub 1: host-bridge image in the hub's flash (hb), runs 0x0203\nEvery chip updated runs the version of "
         "its image: hub 1: hub 1 (hub).\nResult: 0x7",
         hostImage, "series3_host_dock.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console.output.clear();
        const kvi::Result result = Run({c.item}, c.dock);
        EXPECT_EQ(dockupdate::UpdateWorker::Succeeded(result), c.updated) << std::hex << result;
        EXPECT_EQ(everyChipUpdated, c.updated) << console.output;
        EXPECT_NE(console.output.find(c.said), std::string::npos) << console.output;
        EXPECT_FALSE(host->Dock().Hub(0).InIspMode());
        EXPECT_EQ(Boot().version, c.updated ? 0x0102 : 0x0101);
        if (!c.updated) {
            EXPECT_EQ(Flash(), flashBefore) << "nothing written to the dock's flash";
            EXPECT_EQ(LastLine(), kNoHubInIspMode) << console.output;
        }
        // This hub names no host-bridge banks of its own: the image goes into its bank 1.
        const Bytes hostBank = host->Dock().Hub(0).Flash()->Contents(0x10000, 0x8000);
        const Bytes hostBefore(flashBefore.begin() + 0x10000, flashBefore.begin() + 0x18000);
        EXPECT_EQ(hostBank, c.hostRegion ? *c.hostRegion : hostBefore);
    }
}

// A hub of the 6469 series with an MStar scaler behind it running 0x00000101, kept in 4 bytes at
// 0x100 of its flash. The scaler's programmer writes whatever file it is given; a file with 0xFF
// there (TI's full image, whose flash header is erased but for its region pointers), or one that
// ends before it, leaves the scaler running a blank version: no version, which no image matches.
TEST_F(UpdateProgramTest, AScalerLeftWithABlankVersionIsNotUpdated) {
    struct Case {
        const char* image;
        Bytes bytes;
        const char* said;
    };
    WriteImage("hub3_0101.bin",
               testing_support::HubImageBuilder(3).Version(0x0101).SizeKb(64).BondingByte('8').Build());
    WriteImage("mstar_0101.bin", testing_support::ScalerImageBuilder(0x2000).Version(0x100, {0, 0, 1, 1}).Build());
    m_scratch.Write("run/mstar_dock.ini",
                    "[Hub1]\nSides = usb3 usb2\nUsb3Handle = 0x31\nUsb2Handle = 0x21\nVersion = 0x0101\n"
                    "Identity = KV 3.1 Hub\nModel = 6469\nChipCode = 5869\nBonding = 8\nRootPort = 2\n"
                    "FlashId = EF 40 14\nFlashSize = 0x100000\nFlashPageSize = 256\nFlashImages = 0x0 hub3_0101.bin\n"
                    "MStarScaler = 1\nMStarFlash = 0x0 mstar_0101.bin\nMStarVersionAddress = 0x100\n"
                    "MStarVersionLength = 4\n");
    const Bytes ti = testing_support::TiPdImageBuilder().Version(0x0102).Full();
    const Case cases[] = {
        {"ti.bin", ti,
         "Not updated: hub 1: MStar scaler (ds) runs 0xFFFFFFFF (blank), the image ti.bin carries 0xFFFFFFFF "
         "(blank)\n"},
        {"short.bin", Bytes(ti.begin(), ti.begin() + 0x100),
         "Not updated: hub 1: MStar scaler (ds) runs 0xFFFFFFFF (blank), the image short.bin carries no version\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        console.output.clear();
        WriteImage(c.image, c.bytes);
        const kvi::Result result = Run({std::string("ds=") + c.image}, "mstar_dock.ini");
        EXPECT_TRUE(dockupdate::UpdateWorker::Succeeded(result)) << std::hex << result << "\n" << console.output;
        const std::vector<sim::DockChip> chips = sim::DockFirmware::List(host->Dock());
        ASSERT_EQ(chips.size(), 2u);
        EXPECT_EQ(chips[1].firmware.version, 0xFFFFFFFFu) << "the scaler's version field is erased";
        EXPECT_FALSE(everyChipUpdated);
        EXPECT_NE(console.output.find(c.said), std::string::npos) << console.output;
        EXPECT_EQ(console.output.find("Every chip updated"), std::string::npos) << console.output;
        // The run ends failed, whatever code the update ended with: so does its result line.
        const size_t last = console.output.rfind("\nResult: ");
        ASSERT_NE(last, std::string::npos) << console.output;
        EXPECT_EQ(console.output.substr(last + 1, console.output.find("\nModelled time: ", last) - last),
                  "Result: failed: the update ended with 0x00000000 (success), but the check after the re-plug found "
                  "hub 1: MStar scaler (ds) not running the version of its image\n")
            << console.output;
    }
}

TEST(UpdateResult, SuccessIsZeroOrInformationButTheStopForAPdNotInSink) {
    using dockupdate::UpdateWorker;
    EXPECT_TRUE(UpdateWorker::Succeeded(kvi::kOk));
    EXPECT_TRUE(UpdateWorker::Succeeded(kvi::kDoneResetDue));
    EXPECT_TRUE(UpdateWorker::Succeeded(kvi::kDoneSharedFlashPd));
    EXPECT_TRUE(UpdateWorker::Succeeded(kvi::kDoneChipRestarted));
    EXPECT_FALSE(UpdateWorker::Succeeded(kvi::kStoppedPdNotSink));
    EXPECT_FALSE(UpdateWorker::Succeeded(kvi::kNoDevice));
    EXPECT_FALSE(UpdateWorker::Succeeded(kvi::Code(0x90000200)));
    EXPECT_FALSE(UpdateWorker::Succeeded(kvi::Code(0x70012000)));
}

TEST(UpdateCommandLine, ItemsAndOptionsAreRead) {
    dockupdate::UpdateRequest request;
    std::string error;
    ASSERT_TRUE(dockupdate::CommandLine::Parse({"--dock", "my.ini", "hub=a=b.bin", "pd:0=pd.bin"}, request, error));
    EXPECT_EQ(request.dockFile, "my.ini");
    ASSERT_EQ(request.items.size(), 2u);
    EXPECT_EQ(request.items[0].type, kvi::ComponentType::Hub);
    EXPECT_EQ(request.items[0].mode, 1);
    EXPECT_EQ(request.items[0].image, "a=b.bin") << "the image is all after the first '='";
    EXPECT_EQ(request.items[1].type, kvi::ComponentType::PD);
    EXPECT_EQ(request.items[1].mode, 0);
    EXPECT_EQ(request.boundSeconds, 180u);
    ASSERT_TRUE(dockupdate::CommandLine::Parse({"--dialog", "--bound", "5"}, request, error));
    EXPECT_TRUE(request.dialog);
    EXPECT_EQ(request.boundSeconds, 5u);
    EXPECT_EQ(request.dockFile, "docks/dock.ini");
}

// A bad argument list is refused, and the error names the argument at fault.
TEST(UpdateCommandLine, ABadArgumentIsRefusedAndNamedInTheError) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{}, "no item to update"},
        {{"--dock", "d.ini"}, "no item to update"},
        {{"hub=a.bin", "--dock"}, "--dock needs a file"},
        {{"--verbose", "hub=a.bin"}, "unknown option \"--verbose\""},
        {{"hub=a.bin", "-x"}, "unknown option \"-x\""},
        {{"hub"}, "\"hub\" is not TOKEN[:MODE]=IMAGE"},
        {{"hub="}, "\"hub=\" is not TOKEN[:MODE]=IMAGE"},
        {{"usb=a.bin"}, "\"usb\" names no component"},
        {{"Hub=a.bin"}, "\"Hub\" names no component"},
        {{"hub:x=a.bin"}, "\"x\" is not an update mode"},
        {{"hub:=a.bin"}, "\"\" is not an update mode"},
        {{"hub:100=a.bin"}, "\"100\" is not an update mode"},
        {{"hub:-1=a.bin"}, "\"-1\" is not an update mode"},
        {{"--bound", "5", "hub=a.bin"}, "--bound is an option of the dialog's run"},
        {{"--dialog", "--bound"}, "--bound needs a number of seconds"},
        {{"--dialog", "--bound", "0"}, "--bound: \"0\""},
        {{"--dialog", "--bound", "5s"}, "--bound: \"5s\""},
        {{"--dialog", "--bound", "3601"}, "--bound: \"3601\""},
        {{"--dialog", "hub=a.bin"}, "--dialog takes no item (\"hub=a.bin\")"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += (line.empty() ? "" : " ") + arg;
        SCOPED_TRACE(line.empty() ? "(none)" : line);
        dockupdate::UpdateRequest request;
        std::string error;
        EXPECT_FALSE(dockupdate::CommandLine::Parse(c.args, request, error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

// --help and -h ask for the usage alone, whatever else the line holds after them.
TEST(UpdateCommandLine, HelpIsAskedForByEitherSpelling) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"hub=a.bin", "-h"}, {"--help", "--verbose"}}) {
        SCOPED_TRACE(args.back());
        dockupdate::UpdateRequest request;
        std::string error;
        ASSERT_TRUE(dockupdate::CommandLine::Parse(args, request, error)) << error;
        EXPECT_TRUE(request.help);
    }
}

}  // namespace

// The Nuvoton microcontroller programmer on the virtual dock: what the APROM holds after an
// update, the packets and their numbers, and the failures a wrong reply gives.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"
#include "programmers/hub/HubDockFixture.h"
#include "programmers/nuvoton/NuvotonMcuCtrl.h"
#include "sim/dock/chips/NuvotonMcu.h"

namespace {

using kvi::NuvotonMcuCtrl;
using Bytes = std::vector<uint8_t>;

// Keeps normal console output so a test can check the progress text. Error output is dropped.
class CapturedConsole : public platform::IConsole {
public:
    void Write(std::string_view text) override { output += text; }
    void WriteError(std::string_view) override {}
    void Flush() override {}
    std::string output;
};

// Replies of the loader with one of them altered: the reply to the `nth` command packet.
class AlteredReply : public sim::BridgedChip {
public:
    // Wraps a simulated loader, which it owns, and passes every request through to it. Only the
    // reply to one chosen command is changed.
    AlteredReply(std::unique_ptr<sim::NuvotonMcu> mcu, int nth, size_t byte, uint8_t value)
        : m_mcu(std::move(mcu)), m_nth(nth), m_byte(byte), m_value(value) {}
    sim::ChipAnswer Request(const sim::UsbSetup& setup, uint8_t* data) override {
        // The wrapped chip answers first, so the data buffer already holds the real reply when one
        // byte of it is overwritten.
        const sim::ChipAnswer answer = m_mcu->Request(setup, data);
        // Counts the command packets (request 0xB4) the loader accepted. Counting starts at 1, so
        // nth 1 is the first packet sent.
        if (setup.request == 0xB4 && answer == sim::ChipAnswer::Done) ++m_commands;
        // Only the reply read (0xB5) that follows the nth command is altered. Replies to earlier
        // and later packets stay real.
        if (setup.request == 0xB5 && answer == sim::ChipAnswer::Done && m_commands == m_nth) data[m_byte] = m_value;
        return answer;
    }

private:
    std::unique_ptr<sim::NuvotonMcu> m_mcu;
    int m_nth;
    size_t m_byte;
    uint8_t m_value;
    int m_commands = 0;
};

// One command packet as logged: the code from the setup value, the packet number from its first
// four data bytes, and the whole data.
struct Packet {
    uint8_t code;
    uint32_t number;
    Bytes bytes;
};

class NuvotonMcuCtrlTest : public hubdock::HubDockTest {
protected:
    // Ends the console override in the destructor body, so it is gone before any member or the
    // base fixture is destroyed.
    ~NuvotonMcuCtrlTest() override { m_consoleScope.reset(); }

    // The dock runs its firmware and carries a 1 MB flash part. Optional model settings let a test
    // slow the loader down.
    void BuildDock(const sim::DockModelSettings& settings = {}) {
        runsFirmware = true;
        Build(sim::SpiFlashPart::Typical("dock part", 0xEF, 0x40, 0x14, 0x100000), {}, settings);
        // The current host is copied with only the console swapped, so the programmer's printing
        // reaches the captured output for as long as the scope lives.
        platform::Host h = platform::Current();
        h.console = &console;
        m_consoleScope.emplace(h);
    }
    // The simulated loader is attached to hub 0, which owns it. The request log is cleared so it
    // holds only what the programmer sends afterwards.
    sim::NuvotonMcu& AttachMcu() {
        auto made = std::make_unique<sim::NuvotonMcu>(description, dock->Settings(), dock->Violations());
        sim::NuvotonMcu& mcu = *made;
        dock->Hub(0).AttachChip(std::move(made));
        dock->ClearRequests();
        return mcu;
    }
    // The loader with the reply to its `nth` command altered at `byte`.
    sim::NuvotonMcu& AttachAlteredMcu(int nth, size_t byte, uint8_t value) {
        auto made = std::make_unique<sim::NuvotonMcu>(description, dock->Settings(), dock->Violations());
        sim::NuvotonMcu& mcu = *made;
        // As AttachMcu, but the hub gets the wrapper. The returned reference still points to the
        // inner loader, so its APROM and pass-through state stay visible.
        dock->Hub(0).AttachChip(std::make_unique<AlteredReply>(std::move(made), nth, byte, value));
        dock->ClearRequests();
        return mcu;
    }

    kvi::IspItem Item(const Bytes& image) {
        // The image goes to a scratch file. The item refers to it by a Windows-style path, widened
        // character by character.
        m_scratch.Write("work/mcu.bin", std::string(image.begin(), image.end()));
        const std::string path = m_scratch.Path("work\\mcu.bin");
        kvi::IspItem item;
        item.Type = kvi::ComponentType::Mcu;
        item.FwPath = std::wstring(path.begin(), path.end());
        return item;
    }
    static Bytes Image(size_t size) {
        Bytes image(size);
        // The added i >> 8 shifts the pattern every 256 bytes, so a block misplaced by a multiple
        // of 256 does not compare equal. Bytes 0 and 256, for example, hold 1 and 2.
        for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 11 + (i >> 8) + 1);
        return image;
    }

    std::vector<Packet> Packets() const {
        std::vector<Packet> packets;
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) {
            if (e.setup.request != 0xB4) continue;
            const Bytes& d = e.dataOut;
            // The packet number is the first four data bytes, read as a little-endian value.
            packets.push_back({static_cast<uint8_t>(e.setup.value),
                               static_cast<uint32_t>(d.at(0) | d.at(1) << 8 | d.at(2) << 16 | d.at(3) << 24), d});
        }
        return packets;
    }
    // The request codes in order.
    std::vector<uint8_t> RequestCodes() const {
        std::vector<uint8_t> codes;
        // Every logged request counts here, including pass-through switching and reply reads.
        for (const sim::RequestLogEntry& e : dock->UsbRequests()) codes.push_back(e.setup.request);
        return codes;
    }

    sim::NuvotonMcuDescription description;
    CapturedConsole console;

private:
    std::optional<platform::ScopedHost> m_consoleScope;
};

TEST_F(NuvotonMcuCtrlTest, A1000ByteImageGoesIntoTheApromInNumberedPackets) {
    BuildDock();
    sim::NuvotonMcu& mcu = AttachMcu();
    const Bytes image = Image(1000);
    kvi::IspItem item = Item(image);
    NuvotonMcuCtrl ctrl;
    const uint64_t slept = clock.SleptMs();
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kOk);

    EXPECT_EQ(mcu.Aprom().Contents(0, 1000), image);
    EXPECT_EQ(mcu.Aprom().Contents(1000, 0x10000 - 1000), Bytes(0x10000 - 1000, 0xFF));
    const std::vector<Packet> packets = Packets();
    // One sync packet, one start packet carrying the first 48 bytes, then (1000 - 48) / 56 = 17
    // data packets of 56 bytes each.
    ASSERT_EQ(packets.size(), 1 + 1 + 17u);
    EXPECT_EQ(packets[0].code, 0xA4);
    // The sync packet is 60 bytes of zeros except a 1 at byte 0 (its number) and a 1 at byte 4.
    EXPECT_EQ(packets[0].bytes, [] { Bytes b(60, 0); b[0] = 1; b[4] = 1; return b; }());
    EXPECT_EQ(packets[1].code, 0xA0);
    // The numbers rise by two from packet to packet: sync 1, start 3, then the data packets from 5
    // upward.
    EXPECT_EQ(packets[1].number, 3u);
    // Start address 0, length 1000.
    const Bytes& start = packets[1].bytes;
    // After the number come the start address 0 and the length 1000 (0x03E8), both little-endian.
    EXPECT_EQ(Bytes(start.begin() + 4, start.begin() + 12), (Bytes{0, 0, 0, 0, 0xE8, 0x03, 0, 0}));
    for (size_t i = 2; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].code, 0x00);
        // Data packet i carries 3 + 2 × (i - 1), so i = 2 gives 5 and the last (i = 18) gives 37.
        EXPECT_EQ(packets[i].number, 3 + 2 * (i - 1));
    }
    EXPECT_EQ(packets.back().number, 37u);
    // Pass-through on, command and reply per packet, pass-through off.
    std::vector<uint8_t> codes = {0xB6};
    for (size_t i = 0; i < packets.size(); ++i) codes.insert(codes.end(), {0xB4, 0xB5});
    codes.push_back(0xB6);
    EXPECT_EQ(RequestCodes(), codes);
    EXPECT_FALSE(mcu.PassThrough());
    // The update sleeps 30 + 100 + 2000 + 17 × 100 = 3830 ms of simulated time, one 100 ms pause
    // for each data packet.
    EXPECT_EQ(clock.SleptMs() - slept, 30 + 100 + 2000 + 17 * 100u);
    EXPECT_EQ(console.output.substr(console.output.size() - 7), "\r100% \n");
    // Progress counts the start packet and the 17 data packets, 18 steps in all: 1/18 is 5.56% and
    // 2/18 is 11.11%.
    EXPECT_NE(console.output.find("\r5.56%\r11.11%"), std::string::npos);
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

TEST_F(NuvotonMcuCtrlTest, A40ByteImageTravelsInTheStartPacketAlone) {
    BuildDock();
    sim::NuvotonMcu& mcu = AttachMcu();
    const Bytes image = Image(40);
    kvi::IspItem item = Item(image);
    NuvotonMcuCtrl ctrl;
    ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kOk);
    const std::vector<Packet> packets = Packets();
    ASSERT_EQ(packets.size(), 2u);
    Bytes data(packets[1].bytes.begin() + 12, packets[1].bytes.end());
    Bytes expected = image;
    // The start packet's 48 data bytes hold the 40-byte image padded with zeros.
    expected.resize(48, 0);
    EXPECT_EQ(data, expected);
    // In the APROM, the 8 bytes after the image still read 0xFF.
    EXPECT_EQ(mcu.Aprom().Contents(0, 48), [&] { Bytes b = image; b.resize(48, 0xFF); return b; }());
    // A single packet of data gives one progress line only.
    EXPECT_EQ(console.output, "\r100% \n");
}

TEST_F(NuvotonMcuCtrlTest, ImagesAbove7104BytesCarryTheirWholePacketNumbers) {
    BuildDock();
    sim::NuvotonMcu& mcu = AttachMcu();
    // 7104 is 48 + 126 × 56. One more byte needs a 127th data packet, numbered 3 + 2 × 127 = 257,
    // more than one byte can hold.
    for (size_t size : {size_t{7105}, size_t{20000}, size_t{0xFFFF}}) {
        SCOPED_TRACE(size);
        const Bytes image = Image(size);
        kvi::IspItem item = Item(image);
        NuvotonMcuCtrl ctrl;
        dock->ClearRequests();
        ASSERT_EQ(ctrl.Isp(nullptr, &item), kvi::kOk);
        EXPECT_EQ(mcu.Aprom().Contents(0, size), image);
        // The data packets after the start packet are (size - 48) / 56 rounded up. For 7105 that
        // is 7112 / 56 = 127, so the last number is 257.
        EXPECT_EQ(Packets().back().number, 3 + 2 * ((size - 48 + 55) / 56));
    }
    EXPECT_EQ(dock->Violations().Size(), 0u);
}

// The start packet carries the image's length in 16 bits: a file of 64 KB is refused, and says so,
// before any request: the pass-through is not switched on, the dock is as it was. The check made
// before an update refuses what the update refuses.
TEST_F(NuvotonMcuCtrlTest, AnEmptyImageOrOneOf64KbIsRefusedBeforeAnyRequest) {
    struct Case {
        size_t size;
        const char* said;  // the error line, if any
    };
    // The APROM is prefilled, so the final check shows that neither refused operation changed it.
    description.aprom = Image(0x10000);
    BuildDock();
    sim::NuvotonMcu& mcu = AttachMcu();
    const Case cases[] = {
        {0, nullptr},
        {0x10000,
         "Image refused: the file holds 65536 bytes, more than the 65535 an update of the microcontroller takes."},
    };
    using Operation = kvi::Result (NuvotonMcuCtrl::*)(const kvi::KvDevice*, kvi::IspItem*);
    for (const Case& c : cases) {
        // CheckImage and Isp run through one member pointer, so both must refuse each size in the
        // same way.
        for (const Operation operation : {&NuvotonMcuCtrl::CheckImage, &NuvotonMcuCtrl::Isp}) {
            SCOPED_TRACE(testing::Message() << c.size << (operation == &NuvotonMcuCtrl::Isp ? " Isp" : " CheckImage"));
            kvi::IspItem item = Item(Image(c.size));
            NuvotonMcuCtrl ctrl;
            hubdock::Events events;
            const CallbackRecord reports = events.AsRecord();
            // A fresh callback record for each run, so the error texts collected belong to that
            // run alone.
            ctrl.SetCallback(&reports);
            dock->ClearRequests();
            EXPECT_EQ((ctrl.*operation)(nullptr, &item), kvi::kImageInvalid);
            EXPECT_TRUE(RequestCodes().empty());
            EXPECT_FALSE(mcu.PassThrough());
            std::vector<std::pair<int, std::string>> said;
            // Only the 64 KB case reports an error text. An empty image is refused without one.
            if (c.said != nullptr) said.emplace_back(kCbErrorText, c.said);
            EXPECT_EQ(events.texts, said);
        }
    }
    EXPECT_EQ(mcu.Aprom().Contents(0, 0x10000), Image(0x10000));
}

// Where to alter a loader reply: the command it answers, counted from 1, and the byte and value
// written there.
struct ReplyFault {
    const char* name;
    int command;  // 1 the synchronisation, 2 the start packet, 3 the first data packet
    size_t byte;
    uint8_t value;
};

class NuvotonReplyFault : public NuvotonMcuCtrlTest, public ::testing::WithParamInterface<ReplyFault> {};

// No packet after the wrong reply, and the pass-through is switched off again.
TEST_P(NuvotonReplyFault, AWrongReplyEndsTheUpdateWithTheMcuCode) {
    BuildDock();
    const sim::NuvotonMcu& mcu = AttachAlteredMcu(GetParam().command, GetParam().byte, GetParam().value);
    kvi::IspItem item = Item(Image(1000));
    NuvotonMcuCtrl ctrl;
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kMcuReplyWrong);
    std::vector<uint8_t> codes = {0xB6};
    // The log must stop at the reply to the failing command. Only the pass-through switch-off
    // follows it.
    for (int i = 0; i < GetParam().command; ++i) codes.insert(codes.end(), {0xB4, 0xB5});
    codes.push_back(0xB6);
    EXPECT_EQ(RequestCodes(), codes);
    // The closing 0xB6 has value 0, which switches the pass-through off.
    EXPECT_EQ(dock->UsbRequests().back().setup.value, 0);
    EXPECT_FALSE(mcu.PassThrough());
}

INSTANTIATE_TEST_SUITE_P(Replies, NuvotonReplyFault,
                         ::testing::Values(ReplyFault{"SyncChecksum", 1, 0, 0x55},
                                           ReplyFault{"StartChecksumHighByte", 2, 1, 0x7F},
                                           ReplyFault{"StartNumber3Not4", 2, 4, 3},
                                           ReplyFault{"DataNumber", 3, 5, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NuvotonMcuCtrlTest, ALoaderSlowerThanTheWaitFailsWithTheMcuCode) {
    sim::DockModelSettings settings;
    // The start reply takes 2500 ms, more than the programmer waits for it, so the update fails as
    // for a wrong reply.
    settings.mcuStartReplyMs = 2500;
    BuildDock(settings);
    AttachMcu();
    kvi::IspItem item = Item(Image(1000));
    NuvotonMcuCtrl ctrl;
    EXPECT_EQ(ctrl.Isp(nullptr, &item), kvi::kMcuReplyWrong);
}

TEST_F(NuvotonMcuCtrlTest, ReadVersionAsksTheLoaderAtOnceAndLeavesThePassThroughOn) {
    description.loaderVersion = 0x27;
    BuildDock();
    sim::NuvotonMcu& mcu = AttachMcu();
    NuvotonMcuCtrl ctrl;
    kvi::IspItem item;
    const uint64_t slept = clock.SleptMs();
    ASSERT_EQ(ctrl.ReadVersion(nullptr, &item), kvi::kOk);
    EXPECT_EQ(item.Version, 0x27u);
    // ReadVersion switches the pass-through on, sends one command and reads one reply, and leaves
    // the pass-through on.
    EXPECT_EQ(RequestCodes(), (std::vector<uint8_t>{0xB6, 0xB4, 0xB5}));
    EXPECT_EQ(Packets().at(0).code, 0xA6);
    // No simulated time passes, so the version query does not sleep.
    EXPECT_EQ(clock.SleptMs(), slept);
    EXPECT_TRUE(mcu.PassThrough());
}

TEST_F(NuvotonMcuCtrlTest, TheLoaderIsOutOfReachWhileThePassThroughIsOff) {
    BuildDock();
    AttachMcu();
    NuvotonMcuCtrl ctrl;
    // The pass-through was never switched on, so both the command and the reply read fail at the
    // hub.
    EXPECT_TRUE(kvi::Failed(ctrl.SendIspCommand(0xA6, {})));
    NuvotonMcuCtrl::Reply reply{};
    EXPECT_TRUE(kvi::Failed(ctrl.ReadIspResponse(reply)));
    EXPECT_EQ(dock->Violations().Size(), 0u) << "a NAK, no fault of the host";
}

}  // namespace

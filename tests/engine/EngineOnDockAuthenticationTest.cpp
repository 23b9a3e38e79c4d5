// The hub's authentication requests on the virtual dock: the scaler's key in pieces, the hub's
// authentication kind, the hash and RSA engines' requests and polls, the digest check, the hub's
// key written into its flash, and the key files with the external tools that use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "core/Sha2.h"
#include "engine/HubKeyTools.h"
#include "platform/FileText.h"
#include "sim/dock/HubAuthResponder.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using Bytes = std::vector<uint8_t>;

// A 530-byte key text: "N = " and 512 hexadecimal digits, then the exponent line.
std::string KeyText(uint8_t seed) {
    // Builds 4 + 512 + 13 = 529 characters, and the resize below pads one space to reach 530. Each
    // byte is seed + i cut to 8 bits, so with seed 0x10 the digits wrap to 00 at i = 240.
    std::string text = "N = ";
    for (int i = 0; i < 256; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(seed + i));
        text += hex;
    }
    text += "\r\nE = 10001\r\n";
    text.resize(530, ' ');
    return text;
}

// Authentication tests on one board from testing_support::OlderHubBoard. Auth() reaches the dock's
// responder, which records the engine's authentication requests and serves the replies a test
// scripts on it.
class AuthOnDock : public EngineDockTest {
protected:
    // A board of `kind` (identified as `identified` when its bonding digit makes it another kind).
    void BuildKind(int kind, char vendorChar10 = '0', char bonding = 0, int identified = 0) {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(kind, PartA()));
        // Vendor character 10 is carried in the bank-layout string. The kind test below reads the
        // authentication kind from it.
        d.hubs[0].strings.bankLayout = vendorChar10;
        if (bonding != 0) d.hubs[0].strings.bonding = bonding;
        testing_support::PlaceBank(d.hubs[0], kind, 0, testing_support::BankImage(kind));
        Build(d);
        // With `identified` left at 0, the hub must come up as `kind` itself. A nonzero value is
        // the kind HubInitial must report instead, as when a bonding digit turns the board into
        // another kind.
        ASSERT_EQ(engine->HubInitial(0), identified != 0 ? identified : kind) << engine->LastError();
        ASSERT_TRUE(engine->SetHubIndex(0));
        // The requests made while identifying are dropped, so that each test sees only its own.
        dock->ClearRequests();
    }
    sim::HubAuthResponder& Auth() { return dock->Hub(0).AuthResponder(); }
    // The engine requests the responder received as "type request wValue wLength" texts.
    std::vector<std::string> Received() {
        std::vector<std::string> out;
        for (const sim::AuthRequestRecord& r : Auth().Received()) {
            // Unlike Sent, these texts leave out wIndex. 32 characters hold the longest form, such
            // as "C0 72 0106 32", with room for a five-digit length.
            char text[32];
            std::snprintf(text, sizeof text, "%02X %02X %04X %u", r.setup.requestType, r.setup.request, r.setup.value,
                          r.setup.length);
            out.emplace_back(text);
        }
        return out;
    }
    std::string Folder() { return m_scratch.Path("work"); }
};

// 530 = 16 × 32 + 18, so the key comes in 17 pieces, piece p at wIndex 32·p; piece 16 starts at
// 512 and is 18 bytes long. With two not-ready replies per piece, every piece is asked three
// times, 51 requests in all.
TEST_F(AuthOnDock, TheScalersKeyComesIn16PiecesOf32AndOneOf18AndANotReadyPieceIsAskedThreeTimes) {
    BuildKind(11);
    Auth().scalerKey = KeyText(0x10);
    Auth().scalerKeyNotReady = 2;
    uint8_t key[530] = {};
    ASSERT_EQ(engine->getScalerPublicKey(0, key), 1);
    EXPECT_EQ(std::string(key, key + 530), KeyText(0x10));
    const auto& received = Auth().Received();
    ASSERT_EQ(received.size(), 17u * 3);
    for (size_t i = 0; i < received.size(); ++i) {
        const uint16_t piece = static_cast<uint16_t>(i / 3);
        EXPECT_EQ(received[i].setup.index, 32 * piece);
        EXPECT_EQ(received[i].setup.length, piece == 16 ? 18 : 32);
    }
    // A key that is still not ready at the third try fails.
    Auth().scalerKeyNotReady = 6;
    EXPECT_EQ(engine->getScalerPublicKey(0, key), 0);
}

// The version string is the responder's default reply, and a reply of {5, 'x'} gives an empty
// string. The count of 3 is one request for the good version plus two tries for the bad one.
TEST_F(AuthOnDock, TheScalersVersionAndResult) {
    BuildKind(11);
    Auth().scalerResult = 7;
    int result = 0;
    ASSERT_EQ(engine->getScalerResult(0, result), 1);
    EXPECT_EQ(result, 7);
    std::string version;
    EXPECT_EQ(engine->getScalerFwVersion(version, 0), "V1.02 ");
    Auth().scalerVersionReply = {5, 'x'};
    EXPECT_EQ(engine->getScalerFwVersion(version, 0), "");
    EXPECT_EQ(Auth().Count(0xA4, 0x0005), 3u) << "two tries for an invalid reply";
}

// Pairs of vendor character 10 and the kind it gives: '4' and '5' both give 5, '7' gives 1, '9'
// gives 3, and 'A' and '0' both give 4. Every build starts a fresh engine with UUUIsp=1, so the 0
// seen afterwards was set by ReadHubAuthKind(…, false).
TEST_F(AuthOnDock, TheAuthenticationKindComesFromVendorCharacter10) {
    const std::pair<char, int> cases[] = {{'1', 1}, {'2', 2}, {'3', 3}, {'4', 5}, {'5', 5}, {'6', 6},
                                          {'7', 1}, {'9', 3}, {'A', 4}, {'0', 4}};
    for (const auto& [c, kind] : cases) {
        SCOPED_TRACE(std::string(1, c));
        BuildKind(11, c);
        EXPECT_EQ(engine->ReadHubAuthKind(0, false), kind);
        EXPECT_EQ(engine->HubAuthKind(0), kind);
        EXPECT_EQ(engine->Settings().uuuIsp, 0) << "pairing cleared";
    }
    // With true as the last argument, the pairing setting is left as it was.
    BuildKind(11, '1');
    engine->Settings().uuuIsp = 1;
    engine->ReadHubAuthKind(0, true);
    EXPECT_EQ(engine->Settings().uuuIsp, 1);
}

// The bonding digit 'G' is 16, and its bit 4 makes the engine identify the kind-7 board as kind 9
// and report the authentication bit. 'F' is 15, with bit 4 clear, so the board stays kind 7 and
// the bit is 0.
TEST_F(AuthOnDock, TheAuthenticationBitIsBit4OfA5826HubsBondingDigit) {
    BuildKind(7, '0', 'G', 9);  // digit value 16
    engine->ReadHubAuthKind(0, true);
    EXPECT_EQ(engine->GetHubAuthBit(), 1);
    BuildKind(7, '0', 'F');  // 15
    engine->ReadHubAuthKind(0, true);
    EXPECT_EQ(engine->GetHubAuthBit(), 0);
}

// The status replies 0, 1, 2 keep the engine polling until the third. The responder sees a
// one-byte read at wValue 0005, then the 32-byte SHA-256 of the image, then two length bytes
// (0x12, 0x04 for 0x1234), then three polls and two result reads.
TEST_F(AuthOnDock, TheHashEngineGetsTheDigestAndLengthAndIsPolledASecondApartUntilDone) {
    BuildKind(11);
    Auth().hashStatus = {0, 1, 2};
    const Bytes image(0x1234, 0x5A);
    const uint64_t start = clock.TickMs();
    ASSERT_EQ(engine->RunHubHashEngine(image.data(), static_cast<uint32_t>(image.size())), 1);
    const std::vector<std::string> expected = {"C0 72 0005 1", "40 73 0006 32", "40 73 0005 2", "C0 72 0306 1",
                                               "C0 72 0306 1", "C0 72 0306 1", "C0 72 0006 1", "C0 72 0106 32"};
    EXPECT_EQ(Received(), expected);
    Bytes digest(32);
    Sha256(image.data(), image.size(), digest.data());
    // The digest goes to the hub in its own byte order here, unlike the reversed one that
    // VerifyHubDigest sends.
    EXPECT_EQ(Auth().DataOf(0x73, 0x0006), digest);
    EXPECT_EQ(Auth().DataOf(0x73, 0x0005), (Bytes{0x12, 0x04}));
    // 3 x 100 ms, two polls 1 s apart, 1 s, 1 s; and the requests' own time.
    EXPECT_GE(clock.TickMs() - start, 4300u);
    EXPECT_LT(clock.TickMs() - start, 4400u);
    // An engine that never reports done is given up after 100 polls.
    Auth().hashStatus = {0};
    EXPECT_EQ(engine->RunHubHashEngine(image.data(), static_cast<uint32_t>(image.size())), 0);
    // 103 is the three polls of the first run plus the 100 of this one. The 32-byte result is read
    // only in the first run.
    EXPECT_EQ(Auth().Count(0x72, 0x0306), 3u + 100u);
    EXPECT_EQ(Auth().Count(0x72, 0x0106), 1u) << "no result read after the give-up";
}

// The buffer is `length` image bytes and then a 786-byte trailer: 530 bytes of key text (here
// starting 4 bytes in) and a 256-byte signature. The modulus and the signature each go in one
// reversed 256-byte write. With rsaBusy {1, 0}, the first poll after the key write answers busy,
// so that poll is made twice.
TEST_F(AuthOnDock, TheRsaEngineGetsTheTrailersKeyAndSignatureReversedAndAShortBufferNothing) {
    BuildKind(11);
    const uint32_t length = 0x100;
    Bytes buffer(length + 786, 0x00);
    const std::string key = KeyText(0x01);
    std::copy(key.begin(), key.begin() + 526, buffer.begin() + length + 4);
    for (size_t i = 0; i < 256; ++i) buffer[length + 530 + i] = static_cast<uint8_t>(i);
    Auth().rsaBusy = {1, 0};
    ASSERT_EQ(engine->RunHubRsaEngine(buffer.data(), length, buffer.size()), 1);
    const std::vector<std::string> expected = {"40 73 0008 256", "C0 72 0009 1", "C0 72 0009 1",
                                               "40 73 0108 256", "C0 72 0009 1", "C0 72 0008 1",
                                               "C0 72 0208 1",   "C0 72 0108 32", "C0 72 0109 1"};
    EXPECT_EQ(Received(), expected);
    Bytes modulus(256);
    // Key byte i is 0x01 + i, so byte i of the reversed modulus is 0x01 + 255 − i.
    for (size_t i = 0; i < 256; ++i) modulus[i] = static_cast<uint8_t>(0x01 + 255 - i);
    EXPECT_EQ(Auth().DataOf(0x73, 0x0008), modulus) << "the key's bytes, last first";
    Bytes signature(256);
    for (size_t i = 0; i < 256; ++i) signature[i] = static_cast<uint8_t>(255 - i);
    EXPECT_EQ(Auth().DataOf(0x73, 0x0108), signature);
    const size_t before = Auth().Received().size();
    // A buffer one byte short of length + 786, and a trailer holding only spaces, both fail before
    // any request is sent.
    EXPECT_EQ(engine->RunHubRsaEngine(buffer.data(), length, buffer.size() - 1), 0);
    Bytes noKey = buffer;
    std::fill(noKey.begin() + length, noKey.begin() + length + 530, ' ');
    EXPECT_EQ(engine->RunHubRsaEngine(noKey.data(), length, noKey.size()), 0);
    EXPECT_EQ(Auth().Received().size(), before) << "nothing sent for a buffer without its trailer";
}

// The bank state 0x01 given here decides what a refusal erases: 32 KB units 0 and 2 (at 0 and
// 0x10000) are wiped and unit 1 is kept. Units 1 and 2 are first loaded with zeros, so that both
// the erase and the unit it leaves alone can be seen.
TEST_F(AuthOnDock, ARefusedDigestErasesTheUnitsTheBankStateNames) {
    BuildKind(11);
    Flash().Load(0x10000, Bytes(0x8000, 0x00));
    Flash().Load(0x08000, Bytes(0x8000, 0x00));
    const Bytes image(0x400, 0x33), extra(0x10, 0x44);
    Auth().digestVerdict = 1;
    ASSERT_EQ(engine->VerifyHubDigest(0, image.data(), extra.data(), 0x400, 0x10, 0x01, 11), 1);
    Bytes joined = image;
    joined.insert(joined.end(), extra.begin(), extra.end());
    Bytes digest(32);
    Sha256(joined.data(), joined.size(), digest.data());
    // The hub gets the SHA-256 of the image and extra bytes joined, with its byte order reversed,
    // through request 0xAC at wValue 0x000B.
    std::reverse(digest.begin(), digest.end());
    EXPECT_EQ(Auth().DataOf(0xAC, 0x000B), digest);
    Auth().digestVerdict = 0;
    EXPECT_EQ(engine->VerifyHubDigest(0, image.data(), extra.data(), 0x400, 0x10, 0x01, 11), 0);
    EXPECT_EQ(engine->LastError(), "Hub Firmware verification is failed.");
    const Bytes unit0 = Flash().Contents(0, 0x8000), unit1 = Flash().Contents(0x8000, 0x8000),
                unit2 = Flash().Contents(0x10000, 0x8000);
    EXPECT_TRUE(std::all_of(unit0.begin(), unit0.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(unit2.begin(), unit2.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(unit1, Bytes(0x8000, 0x00)) << "unit 1 is not named";
}

// The key lands at 0x1FF00, which is 0xF00 into the 4 KB sector at 0x1F000. The sector is first
// filled with i × 3, so that any byte lost when the sector is rewritten shows up.
TEST_F(AuthOnDock, TheHubsKeyIsWrittenAtItsAddressAndTheRestOfItsSectorKept) {
    BuildKind(11);
    Bytes sector(0x1000);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 3);
    Flash().Load(0x1F000, sector);
    const Bytes key(256, 0xA7);
    ASSERT_EQ(engine->WriteHubPublicKey(0, 11, 1, key.data(), 256), 1) << engine->LastError();
    Bytes expected = sector;
    std::copy(key.begin(), key.end(), expected.begin() + 0xF00);
    EXPECT_EQ(Flash().Contents(0x1F000, 0x1000), expected);
    // Already there: nothing is erased again.
    dock->ClearRequests();
    ASSERT_EQ(engine->WriteHubPublicKey(0, 11, 1, key.data(), 256), 1);
    // The filter picks erase requests: bRequest 0x83, wValue low byte 1, no data. None may appear
    // when the flash already holds the same key.
    EXPECT_TRUE(Sent([](const sim::UsbSetup& s) { return (s.value & 0xFF) == 1 && s.length == 0 && s.request == 0x83; })
                    .empty());
    // A packet that cannot be written fails the write.
    const Bytes other(256, 0x11);
    // A stall on the 0x83 requests makes the write of a different key fail.
    FailNext(0x83, sim::FaultKind::Stall, 0);
    EXPECT_EQ(engine->WriteHubPublicKey(0, 11, 1, other.data(), 256), 0);
}

// Before any key text sits at 0x6000, there is no key file and no tool run. Once the text is
// loaded there, it is saved unchanged as rsa_pub_isp.txt in the work folder. The verify tool is
// then run with the quoted tool path, key file path and image path as its command line.
TEST_F(AuthOnDock, TheHubsKeyTextIsSavedFromItsFlashAndOnlyThatKeyChecksAnImage) {
    BuildKind(11);
    int saved = 0;
    EXPECT_FALSE(engine->SaveHubPublicKeyFile(0, saved, Folder()));
    EXPECT_EQ(engine->LastError(), "No public key in hub-0 flash");
    EXPECT_FALSE(kvi::VerifyHubImageWithTool("image.bin", Folder(), 2)) << "no key from the hub";
    EXPECT_TRUE(launcher.Runs().empty());
    const std::string key = KeyText(0x22);
    Flash().Load(0x6000, Bytes(key.begin(), key.end()));
    ASSERT_TRUE(engine->SaveHubPublicKeyFile(0, saved, Folder())) << engine->LastError();
    EXPECT_EQ(saved, 1);
    std::string text;
    ASSERT_TRUE(platform::ReadFileText(m_scratch.Path("work\\rsa_pub_isp.txt"), text));
    EXPECT_EQ(text, key);
    EXPECT_TRUE(kvi::HubPublicKeyFileValid(Folder()));

    // The tool is expected in the scratch root, the folder of prog.exe.
    const std::string tool = m_scratch.Path("rsa_verify.exe");
    sim::ScriptedCommand pass;
    launcher.Script("*rsa_verify.exe*", pass);
    EXPECT_TRUE(kvi::VerifyHubImageWithTool(m_scratch.Path("work\\image.bin"), Folder(), 3));
    ASSERT_EQ(launcher.Runs().size(), 1u);
    EXPECT_EQ(launcher.Runs()[0].program, tool);
    EXPECT_EQ(launcher.Runs()[0].arguments, "\"" + tool + "\" \"" + m_scratch.Path("work\\rsa_pub_isp.txt") + "\" \"" +
                                                m_scratch.Path("work\\image.bin") + "\"");
    EXPECT_FALSE(kvi::VerifyHubImageWithTool("image.bin", Folder(), 1)) << "modes 2 and 3 only";
}

// Each call uses the key file written here. With no tool scripted the check fails, and a nonzero
// exit code fails it too. A hanging tool fails only once the virtual clock has passed
// kKeyToolTimeoutMs, and that run is left terminated. An image name containing a quote is refused.
TEST_F(AuthOnDock, AMissingFailingOrHangingToolIsAFailure) {
    BuildKind(11);
    const std::string key = KeyText(0x22);
    ASSERT_TRUE(platform::WriteFileText(m_scratch.Path("work\\rsa_pub_isp.txt"), key));
    const std::string image = m_scratch.Path("work\\image.bin");
    EXPECT_FALSE(kvi::VerifyHubImageWithTool(image, Folder(), 2)) << "not there";
    sim::ScriptedCommand failing;
    failing.exitCode = 1;
    launcher.Script("*rsa_verify.exe*", failing);
    EXPECT_FALSE(kvi::VerifyHubImageWithTool(image, Folder(), 2));
    sim::ScriptedCommand hanging;
    hanging.hangs = true;
    launcher.Script("*rsa_verify.exe*", hanging);
    const uint64_t start = clock.TickMs();
    EXPECT_FALSE(kvi::VerifyHubImageWithTool(image, Folder(), 2));
    EXPECT_GE(clock.TickMs() - start, kvi::kKeyToolTimeoutMs);
    EXPECT_EQ(launcher.State(launcher.Runs().size() - 1), sim::RunState::Terminated);
    EXPECT_FALSE(kvi::VerifyHubImageWithTool("name\"with quote", Folder(), 2)) << "no such argument is passed";
}

// temp.bin is planted first. A failing tool leaves the image empty and the planted file deleted. A
// working tool's output is read into the image, and that file is removed afterwards too.
TEST_F(AuthOnDock, TheDecryptedScalerImageIsTheToolsOwnOutputNeverAStaleOne) {
    BuildKind(11);
    const std::string output = m_scratch.Path("work\\temp.bin");
    ASSERT_TRUE(platform::WriteFileText(output, "planted"));
    sim::ScriptedCommand failing;
    failing.exitCode = 1;
    launcher.Script("*rsa_decrypt.exe*", failing);
    Bytes image;
    EXPECT_FALSE(kvi::DecryptScalerImage(image, Folder(), m_scratch.Path("work\\scaler.bin")));
    EXPECT_TRUE(image.empty());
    EXPECT_FALSE(platform::Files().Exists(output)) << "the planted file was removed before the tool ran";

    sim::ScriptedCommand decrypting;
    // The effect checks that the quoted output path is on the command line, then writes the output
    // as the tool would.
    decrypting.effect = [&](const sim::ProcessRun& run, sim::ScriptedCommand&) {
        EXPECT_NE(run.arguments.find("\"" + output + "\""), std::string::npos);
        platform::WriteFileText(output, "decrypted");
    };
    launcher.Script("*rsa_decrypt.exe*", decrypting);
    ASSERT_TRUE(kvi::DecryptScalerImage(image, Folder(), m_scratch.Path("work\\scaler.bin")));
    EXPECT_EQ(std::string(image.begin(), image.end()), "decrypted");
    EXPECT_FALSE(platform::Files().Exists(output));
}

}  // namespace
}  // namespace engine_dock

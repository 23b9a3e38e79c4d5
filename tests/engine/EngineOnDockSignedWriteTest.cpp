// A signed region image on the virtual dock: the hub gets the image's signature and digest before
// the last two packets and the write ends as the hub decides: written to the end when it accepts,
// abandoned with the region incomplete when it refuses, answers nothing within 1500 ms, or cannot
// be sent the signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineDockFixture.h"
#include "core/Sha2.h"
#include "sim/dock/HubAuthResponder.h"
#include "support/OlderHubBoards.h"

namespace engine_dock {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRegion3 = 0x10000;  // a PD region: no identity data go into it
constexpr uint32_t kSize = 0xC000;      // 48 KB

Bytes SignedImage() {
    Bytes image(kSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    image[0xFB] = kSize / 1024;
    for (size_t i = 0; i < 256; ++i) image[0xB212 + i] = static_cast<uint8_t>(0xC0 ^ i);
    return image;
}

struct Outcome {
    bool written;
    std::string status;
};

class SignedWriteOnDock : public EngineDockTest {
protected:
    void SetUp() override {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(11, PartA()));
        testing_support::PlaceBank(d.hubs[0], 11, 0, testing_support::BankImage(11));
        Build(d);
        ASSERT_EQ(engine->HubInitial(0), 11) << engine->LastError();
    }
    sim::HubAuthResponder& Auth() { return dock->Hub(0).AuthResponder(); }
    Outcome Write() {
        dock->ClearRequests();
        image = SignedImage();
        std::string status;
        bool failed = false;
        const bool written = engine->UpdateRegionFirmware(0, 11, 3, image.data(), kSize, nullptr, &status, &failed,
                                                          nullptr, nullptr, nullptr, 0, 1);
        EXPECT_EQ(failed, !written);
        return {written, status};
    }
    // The data writes, and where among the dock's requests the first authentication request lies.
    std::vector<size_t> WritePositions(size_t& firstAuth) const {
        std::vector<size_t> writes;
        firstAuth = SIZE_MAX;
        const auto requests = dock->UsbRequests();
        for (size_t i = 0; i < requests.size(); ++i) {
            const sim::UsbSetup& s = requests[i].setup;
            if ((s.request == 0x83 || s.request == 0xA3) && s.length != 0) writes.push_back(i);
            if (s.request == 0xA4 && firstAuth == SIZE_MAX) firstAuth = i;
        }
        return writes;
    }
    Bytes image;
};

TEST_F(SignedWriteOnDock, TheHubGetsTheSignatureInEightPiecesThenTheDigestBeforeTheLastTwoPackets) {
    Auth().authorization = {0xFF, 0xFF, 1};
    const Outcome outcome = Write();
    ASSERT_TRUE(outcome.written) << engine->LastError();
    EXPECT_EQ(outcome.status, "Hub Firmware verification is successful.");
    Bytes expected = image;
    const uint16_t sum = CISP::ComputeCheckSum(expected.data(), kSize - 2, 0);
    expected[kSize - 2] = static_cast<uint8_t>(sum >> 8);
    expected[kSize - 1] = static_cast<uint8_t>(sum);
    EXPECT_EQ(Flash().Contents(kRegion3, kSize), expected);
    // What the hub received: the signature from 0xB212, the digest of the first 0xB000 bytes.
    EXPECT_EQ(Auth().DataOf(0xA4, 0x0000), Bytes(image.begin() + 0xB212, image.begin() + 0xB312));
    Bytes digest(32);
    Sha256(image.data(), 0xB000, digest.data());
    EXPECT_EQ(Auth().DataOf(0xA4, 0x0001), digest);
    const auto& received = Auth().Received();
    ASSERT_EQ(received.size(), 12u) << "8 pieces, the hash, 3 polls";
    for (uint16_t piece = 0; piece < 8; ++piece) {
        EXPECT_EQ(received[piece].setup.index, 32 * piece);
        EXPECT_EQ(received[piece].setup.length, 32);
    }
    EXPECT_EQ(received[8].setup.value, 0x0001);
    for (size_t i = 9; i < 12; ++i) EXPECT_EQ(received[i].setup.requestType, 0xC0);
    size_t firstAuth = 0;
    const std::vector<size_t> writes = WritePositions(firstAuth);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_GT(firstAuth, writes[writes.size() - 3]);
    EXPECT_LT(firstAuth, writes[writes.size() - 2]);
}

TEST_F(SignedWriteOnDock, ARefusedTimedOutOrUnsentAuthorizationLeavesTheLastPacketsUnwritten) {
    struct Case {
        const char* name;
        std::vector<uint8_t> authorization;  // empty: the hub has no authentication engine
        std::string status;
        size_t polls;
    };
    const Case cases[] = {
        {"refused", {0xFF, 0}, "Hub Firmware verification is failed.", 2},
        // Asked every 300 ms: the fifth answer comes back past 1500 ms after the send (each
        // request takes the dock's control-transfer time).
        {"timed out", {0xFF}, "Hub authorization Time Out", 5},
        {"not sent", {}, "Send Signature and Hash Failed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.authorization.empty()) Auth().authorization = c.authorization;
        const Outcome outcome = Write();
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(outcome.status, c.status);
        if (!c.authorization.empty()) {
            EXPECT_EQ(Auth().Count(0xA4, 0x0002), c.polls);
        }
        size_t firstAuth = 0;
        const std::vector<size_t> writes = WritePositions(firstAuth);
        ASSERT_FALSE(writes.empty());
        EXPECT_GT(firstAuth, writes.back()) << "no packet after the authorization";
        const Bytes tail = Flash().Contents(kRegion3 + kSize - 0x200, 0x200);
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0xFF; }))
            << "the region's end is never written";
    }
}

// ---- The hub firmware write of a hub that authenticates it ----

class SignedHubWriteOnDock : public EngineDockTest {
protected:
    // A kind-7 hub whose vendor character 10 gives its authentication kind.
    void BuildHub(char kindChar) {
        sim::DockDescription d;
        d.listSerial = 9;
        d.hubs.push_back(testing_support::OlderHubBoard(7, PartA()));
        d.hubs[0].strings.bankLayout = kindChar;
        testing_support::PlaceBank(d.hubs[0], 7, 0, testing_support::BankImage(7));
        Build(d);
        ASSERT_EQ(engine->HubInitial(0), 7) << engine->LastError();
        engine->ReadHubAuthKind(0, true);
        dock->ClearRequests();
    }
    sim::HubAuthResponder& Auth() { return dock->Hub(0).AuthResponder(); }
    bool Write(bool notifyKind2) {
        image = testing_support::BankImage(7).Version(0x0105).Build();
        progress = 0;
        return engine->UpdateHubFirmwareSigned(0, 0, notifyKind2, 7, 1, 1, 1, image.data(),
                                               static_cast<uint32_t>(image.size()), &progress, nullptr, nullptr,
                                               signature.data(), hash.data());
    }
    bool Bank1Complete() {
        const Bytes bank1 = Flash().Contents(0x8000, 0x6000);
        return bank1[0x10E] == 0x05 &&
               static_cast<uint16_t>(bank1[0x5FFE] << 8 | bank1[0x5FFF]) ==
                   testing_support::HubImageBuilder::Sum(bank1, 0x5FFE);
    }
    Bytes image;
    Bytes signature = Bytes(256, 0x5C);
    Bytes hash = Bytes(32, 0x3D);
    uint8_t progress = 0;
};

TEST_F(SignedHubWriteOnDock, AKind1HubWritesTheLastTwoPacketsOnlyAfterItAcceptedTheImage) {
    BuildHub('1');
    Auth().authorization = {0xFF, 1};
    ASSERT_TRUE(Write(false)) << engine->LastError();
    EXPECT_TRUE(Bank1Complete());
    EXPECT_EQ(engine->LastError(), "Hub Firmware verification is successful.");
    EXPECT_EQ(Auth().DataOf(0xA4, 0x0000), signature);
    EXPECT_EQ(Auth().DataOf(0xA4, 0x0001), hash);

    BuildHub('1');
    Auth().authorization = {0xFF, 0};
    EXPECT_FALSE(Write(false));
    EXPECT_EQ(engine->LastError(), "Hub Firmware verification is failed.");
    EXPECT_EQ(progress, 100);
    // The last packet (the region's last bytes, with the checksum) is never written.
    const Bytes tail = Flash().Contents(0x8000 + 0x6000 - 0x40, 0x40);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(SignedHubWriteOnDock, OtherKindsAreWrittenWithoutAVerdict) {
    BuildHub('0');  // kind 4
    Auth().authorization = {0};
    ASSERT_TRUE(Write(true)) << engine->LastError();
    EXPECT_TRUE(Bank1Complete());
    EXPECT_TRUE(Auth().Received().empty());

    BuildHub('2');  // kind 2: told, asked once, and written whatever it answers
    Auth().authorization = {0};
    ASSERT_TRUE(Write(true)) << engine->LastError();
    EXPECT_TRUE(Bank1Complete());
    EXPECT_EQ(Auth().Count(0xA4, 0x0002), 1u);
    EXPECT_EQ(Auth().DataOf(0xA4, 0x0001), hash);

    BuildHub('2');
    ASSERT_TRUE(Write(false));
    EXPECT_TRUE(Auth().Received().empty()) << "only the variant that tells kind 2";
}

}  // namespace
}  // namespace engine_dock

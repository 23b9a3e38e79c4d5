// Where a hub update lands, over every hub the virtual dock models: for each component its flash
// keeps, every item mode, "FWRecovery" off and on, and a file of one image, of two bank images,
// and of an image with a host-bridge image behind it, the update runs on a dock whose flash holds
// no valid image where it lands. Every byte it changed must lie inside the reach the programmer
// tells before the update (KvHubCtrl::ReachOf), and an update refused or not taken changes none.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/IspEx.h"
#include "programmers/hub/HubUpdateDock.h"
#include "programmers/hub/KvHubCtrl.h"
#include "support/HubImageBuilder.h"
#include "support/OlderHubBoards.h"
#include "usb/ComponentType.h"

namespace {

using hubupdate::Bytes;
using kvi::ComponentType;
using testing_support::HubImageBuilder;

constexpr uint8_t kFiller = 0x5A;  // no image of any component
constexpr uint32_t kFlashSize = 0x100000;

// One hub the virtual dock models: an older chip kind (with its bank layout named by its vendor
// string or not), or a chip of the newer series.
struct Board {
    const char* name;
    int kind;                 // the engine's chip kind; 0 for a chip described by `chip`
    char bankLayout;          // vendor-string character 10 of a kind 11 board
    std::string revision;     // an older kind's board's revision
    char bonding;             // an older kind's board's bonding
    hubupdate::Chip chip;     // kind 0
    int family;               // of its images
    uint8_t imageBonding;     // the images' bonding byte
    std::vector<ComponentType> components;
    // Bank B holds the running image too, so that the older road's bank query answers bank A.
    bool bankBToo = false;
    uint8_t hubImageKb = 0;  // an older kind's hub images; 0: the kind's own size
};

std::vector<Board> Boards() {
    const std::vector<ComponentType> hub = {ComponentType::Hub};
    const std::vector<ComponentType> hubDev = {ComponentType::Hub, ComponentType::Dev};
    return {
        {"Series0", 0, '0', "", 0, hubupdate::Series0(), 0, 0, hub},
        {"Series1Kind2", 2, '0', "01", '0', {}, 1, 0x40, hub},
        {"Series2Kind7", 7, '0', "20", '8', {}, 2, 0x40, hub},
        {"Series2Kind9", 9, '0', "20", '2', {}, 2, 0x00, hub},
        {"Series2Kind14", 14, '0', "50", '8', {}, 2, 0x40, hub},
        {"Series2Kind15", 15, '0', "50", '4', {}, 2, 0x40, hub},
        {"Series3", 11, '0', "01", '8', {}, 3, '8', hubDev},
        {"Series3WithBankLayout", 11, '1', "01", '8', {}, 3, '8', hubDev},
        // Its hub image shorter than the host-bridge image that follows it, which bank A's write in
        // mode 1 puts behind it, at 64 KB.
        {"Series3ChoosingBankA", 11, '0', "01", '8', {}, 3, '8', hub, true, 16},
        {"Series4", 0, '0', "", 0, hubupdate::Series4(), 4, 0,
         {ComponentType::Hub, ComponentType::PD, ComponentType::SD, ComponentType::SIM}},
        {"Series5", 0, '0', "", 0, hubupdate::Series5(), 5, '8',
         {ComponentType::Hub, ComponentType::PD, ComponentType::Dev}},
    };
}

enum class Shape { OneImage, TwoImages, WithHostImage };
const char* NameOf(Shape shape) {
    switch (shape) {
        case Shape::OneImage: return "one image";
        case Shape::TwoImages: return "two bank images";
        case Shape::WithHostImage: return "an image with a host-bridge image behind it";
    }
    return "";
}

struct ReachCase {
    Board board;
    ComponentType component;
};

std::vector<ReachCase> Cases() {
    std::vector<ReachCase> cases;
    for (const Board& board : Boards()) {
        for (ComponentType component : board.components) cases.push_back({board, component});
    }
    return cases;
}

class WriteReachTest : public hubupdate::HubUpdateTest, public ::testing::WithParamInterface<ReachCase> {
protected:
    // The board with "FWRecovery" as asked; its flash kFiller but for a valid hub image of version
    // 0x0100 in bank A, which it runs (and in bank B where the board says).
    std::unique_ptr<kvi::KvDevice> PowerOn(bool recovery) {
        const Board& board = GetParam().board;
        const std::string ini = recovery ? "FWRecovery=1" : "";
        kvi::FlashRecord engineRecord = hubupdate::PartRecord();
        engineRecord.bytes[12] = 2;
        engineRecord.bytes[19] = 64;
        m_scratch.Write("KVFlash.fl", "[FlashInfo_V2]\nA=" + hubdock::Fields(engineRecord) + "\n");
        if (board.kind != 0) {
            sim::HubDescription hub = testing_support::OlderHubBoard(board.kind, hubupdate::Part());
            hub.strings.bankLayout = board.bankLayout;
            hub.strings.revision = board.revision;
            hub.strings.bonding = board.bonding;
            modelSettings.hubSplitsDataWritesByPage = true;
            BuildHub(hub, ini);
        } else {
            Build(board.chip, ini);
        }
        // The hub programmer reads "FWRecovery" from the settings file, the engine (the older road's
        // mode 0) from its own settings.
        CIspEx::GetInstance()->Settings().fwRecovery = recovery ? 1 : 0;
        std::vector<std::pair<uint32_t, Bytes>> images = {{0, Bytes(kFlashSize, kFiller)},
                                                          {0, Image(ComponentType::Hub, 0x0100).Build()}};
        if (board.bankBToo)
            images.push_back({testing_support::BankAddress(board.kind, 1), Image(ComponentType::Hub, 0x0100).Build()});
        PowerOnWith(images);
        std::unique_ptr<kvi::KvDevice> device = Discover();
        dock->ClearRequests();
        return device;
    }

    // A valid image of `type` for the board's chip.
    HubImageBuilder Image(ComponentType type, uint16_t version) const {
        const Board& board = GetParam().board;
        if (type == ComponentType::Hub && board.kind != 0) {
            HubImageBuilder image = testing_support::MatchingImage(board.kind, board.revision, board.imageBonding);
            if (board.hubImageKb != 0) image.SizeKb(board.hubImageKb);
            return image.Version(version);
        }
        HubImageBuilder image(board.family);
        image.Version(version);
        if (board.imageBonding != 0) image.BondingByte(board.imageBonding);
        if (type != ComponentType::Hub) image.BankTag(std::string(kvi::ComponentBankTag(type))).SizeKb(16);
        return image;
    }

    Bytes File(const kvi::KvDevice& device, ComponentType type, Shape shape) const {
        Bytes file = Image(type, 0x0102).Build();
        if (shape == Shape::TwoImages) {
            const uint32_t region = device.Profile().ImageSizeOf(type);
            file.resize(std::max<size_t>(region, file.size()), 0xFF);
            const Bytes second = Image(type, 0x0103).Build();
            file.insert(file.end(), second.begin(), second.end());
            file.resize(2 * std::max<size_t>(region, second.size()), 0xFF);
        } else if (shape == Shape::WithHostImage) {
            const Bytes host = testing_support::HostImage().Version(0x0103).Build();
            file.insert(file.end(), host.begin(), host.end());
        }
        return file;
    }

    int m_count = 0;
};

// The first byte that changed outside every region of `reach`; none when all lie inside.
std::optional<uint32_t> StrayChange(const Bytes& before, const Bytes& after,
                                    const std::vector<kvi::KvHubCtrl::WriteReach>& reach) {
    for (uint32_t a = 0; a < before.size(); ++a) {
        if (before[a] == after[a]) continue;
        const bool inside = std::ranges::any_of(reach, [a](const kvi::KvHubCtrl::WriteReach& w) {
            return a >= w.region.address && a - w.region.address < w.region.length;
        });
        if (!inside) return a;
    }
    return std::nullopt;
}

std::string Describe(const std::vector<kvi::KvHubCtrl::WriteReach>& reach) {
    std::ostringstream text;
    text << std::hex;
    for (const auto& w : reach) text << " [0x" << w.region.address << ", +0x" << w.region.length << ")";
    return reach.empty() ? " nothing" : text.str();
}

TEST_P(WriteReachTest, EveryByteAnUpdateChangesLiesInsideTheReachItsPlanTells) {
    const ComponentType type = GetParam().component;
    int written = 0;
    for (bool recovery : {false, true}) {
        for (int32_t mode = 0; mode <= 9; ++mode) {
            for (Shape shape : {Shape::OneImage, Shape::TwoImages, Shape::WithHostImage}) {
                std::unique_ptr<kvi::KvDevice> device = PowerOn(recovery);
                ASSERT_NE(device, nullptr);
                const std::string what = std::string("FWRecovery ") + (recovery ? "on" : "off") + ", mode " +
                                         std::to_string(mode) + ", " + NameOf(shape);
                SCOPED_TRACE(what);
                kvi::IspItem item;
                item.Type = type;
                item.Mode = mode;
                item.FwPath = WriteImage("fw" + std::to_string(++m_count) + ".bin", File(*device, type, shape));
                std::vector<kvi::KvHubCtrl::WriteReach> reach;
                const kvi::Result told = kvi::KvHubCtrl().ReachOf(*device, item, reach);
                const Bytes before = Flash().Array();
                kvi::KvHubCtrl ctrl;
                const kvi::Result result = ctrl.Isp(device.get(), &item);
                const Bytes after = Flash().Array();
                if (kvi::Failed(result)) {
                    EXPECT_EQ(before, after) << "a refused or failed update changed the flash";
                } else if (kvi::Failed(told)) {
                    ADD_FAILURE() << "updated (0x" << std::hex << result << ") where the reach was refused (0x"
                                  << told << ")";
                } else {
                    ++written;
                    const std::optional<uint32_t> stray = StrayChange(before, after, reach);
                    EXPECT_FALSE(stray) << "byte 0x" << std::hex << stray.value_or(0)
                                        << " changed outside the reach:" << Describe(reach);
                }
                EXPECT_FALSE(dock->Hub(0).InIspMode());
            }
        }
    }
    // The table proves nothing of a board whose every update is refused.
    EXPECT_GE(written, 9);
}

std::string CaseName(const ::testing::TestParamInfo<ReachCase>& info) {
    const char* component = "";
    switch (info.param.component) {
        case ComponentType::Hub: component = "Hub"; break;
        case ComponentType::PD: component = "PowerDelivery"; break;
        case ComponentType::Dev: component = "HostBridge"; break;
        case ComponentType::SD: component = "SdReader"; break;
        case ComponentType::SIM: component = "SimReader"; break;
        default: break;
    }
    return std::string(info.param.board.name) + component;
}

INSTANTIATE_TEST_SUITE_P(EveryHub, WriteReachTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace

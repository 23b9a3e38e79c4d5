/*
 * Tests how the programmer manager chooses a programmer class for a component from the hub model
 * and the vendor string. The manager creates a programmer only for a device that carries that
 * component, keeps one programmer per component slot and returns it again while the needed class
 * stays the same. It replaces the programmer when the class changes and gives none when the
 * factory is missing or makes a different class. The client's callback record reaches every held
 * programmer, whether made before or after it was set. The fixture installs counting factories for
 * every class, so the created and destroyed counts show when programmers are made and dropped.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "agent/IspCtrlManager.h"
#include "programmers/ImageTestHost.h"

namespace kvi {
namespace {

using image_test::BillboardDevice;
using image_test::Board;
using image_test::BoardSpec;

// A programmer of a chosen class that counts its creations and destructions.
struct Census {
    std::map<ProgrammerKind, int> created;
    std::map<ProgrammerKind, int> destroyed;
};

class CountedCtrl : public IspCtrl {
public:
    CountedCtrl(ProgrammerKind kind, Census& census) : IspCtrl(kind), m_census(census) { ++census.created[kind]; }
    // Kind() is still readable in the destructor, so the count goes to the class the programmer
    // was made as.
    ~CountedCtrl() override { ++m_census.destroyed[Kind()]; }

private:
    Census& m_census;
};

// The manager is fresh for every test and creates counted programmers of every class.
class IspCtrlManagerTest : public ::testing::Test {
protected:
    // The singleton is reset on entry and on exit so that no held programmer or factory carries
    // over between tests.
    IspCtrlManagerTest() {
        IspCtrlManager::ResetInstance();
        manager = IspCtrlManager::GetInstance();
        for (int k = 0; k < kProgrammerKindCount; ++k) {
            const auto kind = static_cast<ProgrammerKind>(k);
            manager->SetFactory(kind, [this, kind] { return std::make_unique<CountedCtrl>(kind, census); });
        }
    }
    ~IspCtrlManagerTest() override { IspCtrlManager::ResetInstance(); }

    Census census;
    IspCtrlManager* manager = nullptr;
};

// Vendor strings (static version 3, not in mask ROM): position 6 a TI Power Delivery controller,
// 3 an MStar scaler, 4 a Realtek scaler, 14 a microcontroller, 2 another Power Delivery part.
const std::string kVendorTi = "100000100000000";
const std::string kVendorPd = "101000000000000";
const std::string kVendorMStar = "100100000000000";
const std::string kVendorRealtek = "100010000000000";
const std::string kVendorBothScalers = "100110000000000";
const std::string kVendorMcu = "100000000000001";

// Builds a device from the given model and vendor string through the image test host.
std::unique_ptr<KvDevice> Hub(const std::string& model, const std::string& vendor) {
    BoardSpec spec;
    spec.model = model;
    spec.vendor = vendor;
    return Board(spec);
}

struct KindCase {
    const char* name;
    std::string model;
    std::string vendor;
    ComponentType type;
    // The std::optional type lets the result of NeededKind compare directly. Every case sets it,
    // and the dereference below relies on that.
    std::optional<ProgrammerKind> kind;
};

TEST_F(IspCtrlManagerTest, ChoosesTheClassByComponentSeriesAndVendorFeatures) {
    // Without vendor features, PD on the 6807 and 6445 hubs goes to the hub class. A TI controller
    // wins even on series 5, and Realtek wins when both scalers are named.
    const KindCase cases[] = {
        {"hub", "6431", "", ComponentType::Hub, ProgrammerKind::KvHub},
        {"host bridge", "6469", "", ComponentType::Dev, ProgrammerKind::KvHub},
        {"SD reader", "6807", "", ComponentType::SD, ProgrammerKind::KvHub},
        {"SIM reader", "6807", "", ComponentType::SIM, ProgrammerKind::KvHub},
        {"PD behind a series 0 hub", "6431", kVendorPd, ComponentType::PD, ProgrammerKind::KvPd},
        {"PD in a series 4 hub's flash", "6807", "", ComponentType::PD, ProgrammerKind::KvHub},
        {"PD in a series 5 hub's flash", "6445", "", ComponentType::PD, ProgrammerKind::KvHub},
        {"TI PD", "6431", kVendorTi, ComponentType::PD, ProgrammerKind::TiPd},
        {"TI PD wins over series 5", "6445", kVendorTi, ComponentType::PD, ProgrammerKind::TiPd},
        {"Realtek scaler", "6431", kVendorRealtek, ComponentType::Scaler, ProgrammerKind::RealtekScaler},
        {"MStar scaler", "6431", kVendorMStar, ComponentType::Scaler, ProgrammerKind::MStarScaler},
        {"Realtek wins over MStar", "6431", kVendorBothScalers, ComponentType::Scaler, ProgrammerKind::RealtekScaler},
        {"microcontroller", "6431", kVendorMcu, ComponentType::Mcu, ProgrammerKind::NuvotonMcu},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KvDevice> device = Hub(c.model, c.vendor);
        ASSERT_TRUE(device->HasComponent(c.type));
        // NeededKind decides from the device alone, and GetIspCtrl must then create exactly that
        // class.
        EXPECT_EQ(IspCtrlManager::NeededKind(*device, c.type), c.kind);
        IspCtrl* ctrl = manager->GetIspCtrl(device.get(), c.type);
        ASSERT_NE(ctrl, nullptr);
        EXPECT_EQ(ctrl->Kind(), *c.kind);
    }
}

TEST_F(IspCtrlManagerTest, NoControllerWithoutADeviceOrAComponentItCarries) {
    std::unique_ptr<KvDevice> hub = Hub("6431", "");
    // None of these refusals reaches a factory, which the empty census below confirms.
    EXPECT_EQ(manager->GetIspCtrl(nullptr, ComponentType::Hub), nullptr);
    EXPECT_EQ(manager->GetIspCtrl(hub.get(), ComponentType::None), nullptr);
    EXPECT_EQ(manager->GetIspCtrl(hub.get(), ComponentType::Mcu), nullptr);  // not on this dock
    EXPECT_EQ(manager->GetIspCtrl(BillboardDevice().get(), ComponentType::Hub), nullptr);
    EXPECT_TRUE(census.created.empty());
}

TEST_F(IspCtrlManagerTest, TheSameClassIsReusedForTheSameDevice) {
    std::unique_ptr<KvDevice> dock = Hub("6431", kVendorMcu);
    IspCtrl* first = manager->GetIspCtrl(dock.get(), ComponentType::Mcu);
    IspCtrl* second = manager->GetIspCtrl(dock.get(), ComponentType::Mcu);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(census.created[ProgrammerKind::NuvotonMcu], 1);
    // Held returns the programmer kept in the Mcu slot without creating one.
    EXPECT_EQ(manager->Held(ComponentType::Mcu), first);
}

TEST_F(IspCtrlManagerTest, ADeviceOfAnotherKindReplacesTheSlotsProgrammer) {
    std::unique_ptr<KvDevice> tiDock = Hub("6431", kVendorTi);
    std::unique_ptr<KvDevice> billboard = BillboardDevice();
    std::unique_ptr<KvDevice> hubDock = Hub("6431", kVendorPd);

    ASSERT_EQ(manager->GetIspCtrl(tiDock.get(), ComponentType::PD)->Kind(), ProgrammerKind::TiPd);
    // For the Billboard device the PD slot needs KvPd, so the TI programmer is destroyed and
    // replaced.
    IspCtrl* pd = manager->GetIspCtrl(billboard.get(), ComponentType::PD);
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->Kind(), ProgrammerKind::KvPd);
    EXPECT_EQ(census.destroyed[ProgrammerKind::TiPd], 1);
    // The hub maker's controller behind a hub needs the same class: kept.
    EXPECT_EQ(manager->GetIspCtrl(hubDock.get(), ComponentType::PD), pd);
    EXPECT_EQ(census.created[ProgrammerKind::KvPd], 1);
    // Other slots are untouched by a PD request.
    EXPECT_EQ(manager->Held(ComponentType::Hub), nullptr);
}

TEST_F(IspCtrlManagerTest, ClassesTheBuildLacksGiveNoController) {
    // A null factory stands for a class the build lacks.
    manager->SetFactory(ProgrammerKind::TiPd, nullptr);
    std::unique_ptr<KvDevice> tiDock = Hub("6431", kVendorTi);
    EXPECT_EQ(manager->GetIspCtrl(tiDock.get(), ComponentType::PD), nullptr);
    // A factory that fails, or makes another class, gives none either.
    manager->SetFactory(ProgrammerKind::TiPd, [] { return std::unique_ptr<IspCtrl>(); });
    EXPECT_EQ(manager->GetIspCtrl(tiDock.get(), ComponentType::PD), nullptr);
    // The factory is registered for TiPd but makes KvPd. The manager refuses it, and the PD slot
    // stays empty.
    manager->SetFactory(ProgrammerKind::TiPd,
                        [this] { return std::make_unique<CountedCtrl>(ProgrammerKind::KvPd, census); });
    EXPECT_EQ(manager->GetIspCtrl(tiDock.get(), ComponentType::PD), nullptr);
    EXPECT_EQ(manager->Held(ComponentType::PD), nullptr);
}

TEST(IspCtrlManagerBuildTest, AFreshManagerHasTheBuildsClassesOnly) {
    // The classes this build has. Every other class is absent: its components get no controller.
    const std::map<ProgrammerKind, bool> built = {
        {ProgrammerKind::KvHub, true},        {ProgrammerKind::KvPd, true},
        {ProgrammerKind::TiPd, true},         {ProgrammerKind::RealtekScaler, true},
        {ProgrammerKind::MStarScaler, true},  {ProgrammerKind::NuvotonMcu, true},
    };
    // The table is indexed by the kind's value, and an entry converts to true only when a factory
    // is set.
    const IspCtrlManager::FactoryTable table = IspCtrlManager::BuiltProgrammers();
    for (const auto& [kind, present] : built) {
        SCOPED_TRACE(std::string(ProgrammerKindName(kind)));
        EXPECT_EQ(static_cast<bool>(table[static_cast<size_t>(kind)]), present);
    }
    // After the reset, GetInstance builds a manager from the built table rather than from a test's
    // factories.
    IspCtrlManager::ResetInstance();
    std::unique_ptr<KvDevice> hub = Hub("6431", "");
    EXPECT_EQ(IspCtrlManager::GetInstance()->GetIspCtrl(hub.get(), ComponentType::Hub) != nullptr,
              built.at(ProgrammerKind::KvHub));
    IspCtrlManager::ResetInstance();
}

// A callback that does nothing; only whether a record is set matters here.
void Ignore(void*, int, void*) {}

TEST_F(IspCtrlManagerTest, TheClientsRecordReachesEveryProgrammer) {
    std::unique_ptr<KvDevice> dock = Hub("6431", kVendorMcu);
    IspCtrl* hub = manager->GetIspCtrl(dock.get(), ComponentType::Hub);
    int context = 0;
    CallbackRecord record;
    record.context = &context;
    record.function = &Ignore;
    // The hub programmer was made before the record was set and the Mcu programmer after. Both end
    // up enabled, and passing nullptr disables both.
    manager->SetCallback(&record);
    EXPECT_TRUE(hub->Enabled());
    IspCtrl* mcu = manager->GetIspCtrl(dock.get(), ComponentType::Mcu);
    EXPECT_TRUE(mcu->Enabled());
    manager->SetCallback(nullptr);
    EXPECT_FALSE(hub->Enabled());
    EXPECT_FALSE(mcu->Enabled());
}

}  // namespace
}  // namespace kvi

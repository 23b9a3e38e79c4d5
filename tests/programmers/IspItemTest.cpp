/*
 * Checks IspItem: it owns its image buffer alone and passes it on by moving, and its defaults
 * differ from those set by ResetToZero. The default alteration value is resolved to a set of
 * flags, and the file bytes are bounded by the buffer. Also checks the default scan filter,
 * DeviceFilter.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "agent/DeviceFilter.h"
#include "programmers/IspItem.h"

namespace kvi {
namespace {

// Copying is refused at compile time, and moving must not throw, so handing an item on never
// duplicates or loses its buffer.
static_assert(!std::is_copy_constructible_v<IspItem>, "an item's image has one owner");
static_assert(!std::is_copy_assignable_v<IspItem>, "an item's image has one owner");
static_assert(std::is_nothrow_move_constructible_v<IspItem>);
static_assert(std::is_nothrow_move_assignable_v<IspItem>);

// An item with every field set and an image of `n` bytes (0, 1, 2, ...).
IspItem LoadedItem(uint32_t n) {
    // The buffer holds n + 8 bytes filled with 0xFF, of which the first n become 0, 1, 2, … and
    // Length is n, so LoadedItem(100) has a capacity of 108.
    IspItem item;
    item.Type = ComponentType::PD;
    item.Mode = 5;
    item.AlterFlags = kAlterChecksum;
    item.FwPath = L"C:\\fw\\pd.bin";
    EXPECT_TRUE(item.Image.Allocate(n + 8, 0xFF));
    for (uint32_t i = 0; i < n; ++i) item.Image.Data()[i] = static_cast<uint8_t>(i);
    item.Length = n;
    item.PdIndex = 1;
    item.ResetOption = 2;
    item.Version = 0x0304;
    item.SerialNumber = "SN1";
    return item;
}

// Also applied to moved-from items, which must return to exactly this state.
void ExpectDefaultItem(const IspItem& item) {
    EXPECT_EQ(item.Type, ComponentType::None);
    EXPECT_EQ(item.Mode, 0);
    EXPECT_EQ(item.AlterFlags, kAlterDefault);
    EXPECT_TRUE(item.FwPath.empty());
    EXPECT_FALSE(item.HasImage());
    EXPECT_EQ(item.Capacity(), 0u);
    EXPECT_EQ(item.Length, 0u);
    EXPECT_EQ(item.PdIndex, 0);
    EXPECT_EQ(item.ResetOption, 0);
    EXPECT_EQ(item.Version, 0u);
    EXPECT_TRUE(item.SerialNumber.empty());
}

TEST(IspItemTest, DefaultsNameNoComponentAndTheDefaultAlterations) {
    IspItem item;
    ExpectDefaultItem(item);
    EXPECT_TRUE(item.FileBytes().empty());
}

// Both the move constructor and the move assignment must keep the same buffer pointer, and the
// assignment drops the target's own 18-byte image.
TEST(IspItemTest, MovingHandsTheImageToTheNewOwnerAndLeavesADefaultItem) {
    IspItem source = LoadedItem(100);
    const uint8_t* bytes = source.Image.Data();

    IspItem moved(std::move(source));
    EXPECT_EQ(moved.Image.Data(), bytes);  // the same buffer, not a copy
    EXPECT_EQ(moved.Capacity(), 108u);
    EXPECT_EQ(moved.Length, 100u);
    EXPECT_EQ(moved.Type, ComponentType::PD);
    EXPECT_EQ(moved.Mode, 5);
    EXPECT_EQ(moved.AlterFlags, uint32_t{kAlterChecksum});
    EXPECT_EQ(moved.FwPath, L"C:\\fw\\pd.bin");
    EXPECT_EQ(moved.PdIndex, 1);
    EXPECT_EQ(moved.ResetOption, 2);
    EXPECT_EQ(moved.Version, 0x0304u);
    EXPECT_EQ(moved.SerialNumber, "SN1");
    ExpectDefaultItem(source);

    IspItem target = LoadedItem(10);
    target = std::move(moved);
    EXPECT_EQ(target.Image.Data(), bytes);
    EXPECT_EQ(target.FileBytes().size(), 100u);
    EXPECT_EQ(target.FileBytes()[99], 99);
    ExpectDefaultItem(moved);
}

// Unlike the default item, the type is Hub and the alteration flags are 0 rather than
// kAlterDefault.
TEST(IspItemTest, ResetToZeroIsTheDialogsBlankItem) {
    IspItem item = LoadedItem(16);
    item.ResetToZero();
    EXPECT_EQ(item.Type, ComponentType::Hub);
    EXPECT_EQ(item.AlterFlags, 0u);
    EXPECT_FALSE(item.HasImage());
    EXPECT_EQ(item.Length, 0u);
    EXPECT_TRUE(item.FwPath.empty());
    EXPECT_TRUE(item.SerialNumber.empty());
    EXPECT_EQ(item.Version, 0u);
}

// Only kAlterDefault is resolved, to 0x1B; 0 and any other value, even one with the top bit set,
// are returned unchanged.
TEST(IspItemTest, TheDefaultAlterationFlagsStandForAllButTheModeOptionByte) {
    IspItem item;
    EXPECT_EQ(item.EffectiveAlterFlags(), 0x1Bu);
    item.AlterFlags = 0;
    EXPECT_EQ(item.EffectiveAlterFlags(), 0u);
    item.AlterFlags = 0x80000001u;  // only the exact default value stands for the set
    EXPECT_EQ(item.EffectiveAlterFlags(), 0x80000001u);
}

// With a capacity of 4 + 8 = 12, a Length of 1000 still yields 12 file bytes.
TEST(IspItemTest, FileBytesNeverReachBeyondTheBuffer) {
    IspItem item = LoadedItem(4);
    item.Length = 1000;  // a length the buffer does not hold
    EXPECT_EQ(item.FileBytes().size(), item.Capacity());
}

TEST(DeviceFilterTest, DefaultsScanHubsOfAnyComponentWithPairingTwo) {
    DeviceFilter filter;
    EXPECT_EQ(filter.AccessMode, kFilterHubs);
    EXPECT_EQ(filter.Type, ComponentType::None);
    EXPECT_EQ(filter.PairingMode, 2);
    EXPECT_FALSE(filter.SkipTargetMatch);
    EXPECT_EQ(filter.Flags, 0u);
}

}  // namespace
}  // namespace kvi

/*
 * Pins each component type's constants (mask bit, display name, settings token, port suffix, bank
 * tag) and the number-to-type mapping, including values outside the enum.
 */
#include "usb/ComponentType.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using kvi::ComponentType;

struct Traits {
    ComponentType type;
    uint32_t bit;
    std::string_view name, token, suffix, tag;
};

TEST(ComponentTypeTest, PerTypeConstants) {
    const Traits expected[] = {
        {ComponentType::Hub, 0x01, "Hub", "hub", "", "XROM"},
        {ComponentType::PD, 0x02, "PD", "pd", "", "PRDY"},
        {ComponentType::Dev, 0x04, "Dev", "hb", "", "HOST"},
        {ComponentType::SD, 0x08, "SD", "sd", "SD", "RDSD"},
        {ComponentType::SIM, 0x10, "SIM", "sc", "SC", "RDSC"},
        {ComponentType::Scaler, 0x20, "Scaler", "ds", "", ""},
        {ComponentType::Mcu, 0x40, "Mcu", "mcu", "", ""},
        {ComponentType::None, 0, "", "", "", ""},
        {static_cast<ComponentType>(-1), 0, "", "", "", ""},
        {static_cast<ComponentType>(100), 0, "", "", "", ""},
    };
    // Each type owns one mask bit in enum order, 0x01 through 0x40. None and the out-of-range
    // casts -1 and 100 get bit 0 and empty strings, and only SD and SIM carry a port suffix.
    for (const Traits& t : expected) {
        SCOPED_TRACE(static_cast<int>(t.type));
        EXPECT_EQ(kvi::ComponentMaskBit(t.type), t.bit);
        EXPECT_EQ(kvi::ComponentDisplayName(t.type), t.name);
        EXPECT_EQ(kvi::ComponentSettingsToken(t.type), t.token);
        EXPECT_EQ(kvi::ComponentPortSuffix(t.type), t.suffix);
        EXPECT_EQ(kvi::ComponentBankTag(t.type), t.tag);
    }
}

// Numbers 0 through 6 map to Hub through Mcu; 7, negative numbers and large ones all give None.
TEST(ComponentTypeTest, NumbersOutsideTheTypesGiveNone) {
    EXPECT_EQ(kvi::ComponentFromNumber(0), ComponentType::Hub);
    EXPECT_EQ(kvi::ComponentFromNumber(6), ComponentType::Mcu);
    EXPECT_EQ(kvi::ComponentFromNumber(7), ComponentType::None);
    EXPECT_EQ(kvi::ComponentFromNumber(-1), ComponentType::None);
    EXPECT_EQ(kvi::ComponentFromNumber(0x7FFFFFFF), ComponentType::None);
}

}  // namespace

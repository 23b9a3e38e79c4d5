/*
 * Builds the three console command tables as constant arrays at compile time. Two small helpers
 * pack each row into an I2cCommand. Each table is handed out as a read-only span over its array,
 * so callers see the entries in the order written here. AppendCommands copies a whole table onto
 * the end of a caller's list.
 */
#include "programmers/i2c/I2cCommandTables.h"

#include <array>

namespace kvi {
namespace {

// bmRequestType values: 0xC0 is a device-to-host vendor request and 0x40 a host-to-device one.
constexpr uint8_t kIn = 0xC0;
constexpr uint8_t kOut = 0x40;
constexpr uint8_t kTi = 0xAD;

constexpr I2cCommand Command(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                             uint32_t mask, const char* name) {
    return {{type, request, value, index, length}, mask, name};
}

// Realtek rows take a type, wValue and wIndex of 0, so only the step code, length and mask differ
// between them.
constexpr I2cCommand Step(uint8_t step, uint16_t length, uint32_t mask, const char* name) {
    return Command(0, step, 0, 0, length, mask, name);
}

// Masks follow I2cCommand::fieldMask. 0x43C3F, for one, marks all six setup bytes as meaningful,
// the wIndex and wLength bytes as caller-supplied (bits 10 to 13) and sets bit 18 for data coming
// back.
constexpr std::array kHubCommands = {
    Command(kIn, 0x72, 0x0400, 0, 0, 0x43C3F, "72h (FUNC_READ)"),
    Command(kOut, 0x73, 0x0400, 0, 0, 0x13C3F, "73h (FUNC_WRITE)"),
    Command(kIn, 0xAE, 0, 0, 0, 0x4333F, "AEh (HW_I2C_MASTER) Read"),
    Command(kOut, 0xAE, 0, 0, 0, 0x1333F, "AEh (HW_I2C_MASTER) Write"),
};

// 0x03FF, for one, has a low byte of 0xFF and so is 4CC task 3, while 0x0028 is register 0x28,
// listed once as an IN and once as an OUT.
constexpr std::array kTiCommands = {
    Command(kIn, kTi, 0x0003, 0, 4, 0x4003F, "03h (Mode)"),
    Command(kIn, kTi, 0x0006, 0, 8, 0xC003F, "06h (Customer Version)"),
    Command(kIn, kTi, 0x000F, 0, 4, 0xC003F, "0Fh (Version)"),
    Command(kIn, kTi, 0x002D, 0, 12, 0xC003F, "2Dh (Boot Flag)"),
    Command(kIn, kTi, 0x0028, 0, 8, 0xC003F, "28h (Port Config)"),
    Command(kOut, kTi, 0x0028, 0, 8, 0xC003F, "28h (Disable TypeCStateMachine)"),
    Command(kOut, kTi, 0x01FF, 0, 1, 0xD003E, "4CC FLrr"),
    Command(kOut, kTi, 0x03FF, 0, 4, 0x7003E, "4CC FLrd"),
    Command(kOut, kTi, 0x07FF, 0, 4, 0x7003E, "4CC FLvy"),
    Command(kOut, kTi, 0x08FF, 0, 0, 0x3E, "4CC GAID"),
    Command(kOut, kTi, 0x09FF, 0, 1, 0x5003E, "4CC GPsh"),
    Command(kOut, kTi, 0x0AFF, 0, 1, 0x5003E, "4CC GPsl"),
};

constexpr std::array kRealtekSteps = {
    Step(0x00, 0, 0, "Enter ISP Mode"),
    Step(0x0B, 5, 0x40030, "Read Fw Version"),
    Step(0x01, 0, 0, "Set Default Value"),
    Step(0x02, 3, 0x40030, "Detect Flash Type"),
    Step(0x03, 0, 0, "Disable Flash HW WP"),
    Step(0x04, 0, 0, "Disable Flash SW WP"),
    Step(0x05, 0, 0x808, "Bank Erase"),
    Step(0x06, 0, 0xC0C, "Sector Erase"),
    Step(0x07, 8, 0x30030, "Read CRC"),
    Step(0x08, 0, 0, "Reset"),
    Step(0x0A, 0, 0x43F3F, "Read Flash data"),
};

}  // namespace

std::span<const I2cCommand> HubI2cCommands() { return kHubCommands; }
std::span<const I2cCommand> TiPdI2cCommands() { return kTiCommands; }
std::span<const I2cCommand> RealtekI2cSteps() { return kRealtekSteps; }

// Entries already in `list` stay in front, and nothing is deduplicated.
void AppendCommands(std::span<const I2cCommand> table, std::vector<I2cCommand>& list) {
    list.insert(list.end(), table.begin(), table.end());
}

}  // namespace kvi

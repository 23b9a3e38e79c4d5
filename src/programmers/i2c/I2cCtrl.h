#pragma once
// The raw I2C command console that the programmers reaching their chips over I2C through the hub
// offer besides their updates: the hub's I2C master settings, the commands each console knows with
// a display name, and one command sent. Every operation reports kNotSupported unless a programmer
// overrides it.
#include <cstdint>
#include <vector>

#include "core/ResultCodes.h"
#include "usb/KvDevice.h"

namespace kvi {

// The 8-byte setup packet of one command.
struct I2cSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// Which console a configuration belongs to.
enum class I2cConsoleKind : uint32_t { Hub = 0, TiPd = 1, RealtekScaler = 5 };

struct I2cConfig {
    uint32_t kind = 0;
    // Which of the settings apply and may be changed; the hub's bits: 0 slave address, 1 speed,
    // 4 option byte 1, 5 option byte 2 (the other consoles give their own bits their meaning).
    uint8_t fieldMask = 0;
    uint8_t speedNameCount = 0;
    const char* const* speedNames = nullptr;
    uint8_t slaveAddress = 0xFF;  // 0xFF: unknown
    uint8_t speedIndex = 0xFF;    // 0xFF: unknown
    uint8_t option1 = 0;
    uint8_t option2 = 0;
};

// One entry of a console's command table.
struct I2cCommand {
    I2cSetup setup;
    // Bits 0 to 5: which of wValue low, wValue high, wIndex low, wIndex high, wLength low, wLength
    // high carry meaning for the command; bits 8 to 13: the same fields where the caller supplies
    // them; bits 16 to 19: data-stage flags (16 the caller supplies data, 18 data come back).
    uint32_t fieldMask = 0;
    const char* name = "";
};

// The argument of SendCmd.
struct I2cTransfer {
    uint32_t reserved = 0;  // the component type for the device agent; SendCmd does not read it
    I2cSetup setup;
    uint8_t* data = nullptr;
    uint16_t capacity = 0;
    uint16_t returned = 0;  // written by the consoles that report it
};

class I2cCtrl {
public:
    virtual ~I2cCtrl() = default;
    virtual Result GetI2cConfig(const KvDevice* device, I2cConfig& out) { return kNotSupported; }
    // Appends the console's commands to `list`.
    virtual Result ListCommands(const KvDevice* device, std::vector<I2cCommand>& list) { return kNotSupported; }
    virtual Result SetI2cConfig(const KvDevice* device, const I2cConfig& config) { return kNotSupported; }
    virtual Result SendCmd(const KvDevice* device, I2cTransfer& transfer) { return kNotSupported; }

protected:
    // The programmer's current configuration (as its last GetI2cConfig or SetI2cConfig left it).
    I2cConfig m_i2cConfig;
};

}  // namespace kvi

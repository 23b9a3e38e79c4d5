#pragma once
// The command lists of the three I2C consoles: the hub's own requests, the TI Power Delivery
// controller's registers and 4CC tasks, and the Realtek scaler's update steps.
#include <span>

#include "programmers/i2c/I2cCtrl.h"

namespace kvi {

// The hub: register and I2C master requests.
std::span<const I2cCommand> HubI2cCommands();
// The TI Power Delivery controller (request 0xAD): a wValue low byte of 0xFF marks a 4CC task
// whose index stands in the high byte; any other low byte is a register.
std::span<const I2cCommand> TiPdI2cCommands();
// The Realtek scaler's steps: bRequest carries the step code, bmRequestType and wValue are 0.
std::span<const I2cCommand> RealtekI2cSteps();

// Appends every command of `table` to `list`.
void AppendCommands(std::span<const I2cCommand> table, std::vector<I2cCommand>& list);

}  // namespace kvi

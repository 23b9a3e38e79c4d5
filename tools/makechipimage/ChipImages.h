#pragma once
// The firmware images of the chips behind a dock's hub, as the update program's docks use them:
// one image per chip kind and version, laid out by the tests' image builders. Where an image keeps
// its version is what the docks' files say of their chips:
//   pd       the hub maker's Power Delivery controller, 32 KB, the version at 32720
//   ti       TI's Power Delivery controller, a full image (flash header and both regions)
//   realtek  a Realtek scaler, 8 KB, the version's 4 bytes at 0x100
//   mstar    an MStar scaler, 8 KB, the version's 4 bytes at 0x100
//   mcu      the Nuvoton microcontroller's application, 1 KB, the version's 2 bytes at 0x100
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace makechipimage {

constexpr uint32_t kScalerVersionOffset = 0x100;
constexpr uint32_t kMcuVersionOffset = 0x100;

// The image of `kind` carrying `version`; nothing for a kind not listed above.
std::optional<std::vector<uint8_t>> ChipImage(const std::string& kind, uint32_t version);

}  // namespace makechipimage

#pragma once
// The location code of a USB device from its location paths: the root hub number plus 1 in bits
// 56-63 and one byte per further port level below it.
#include <cstdint>
#include <string_view>

namespace kvi {

// Searches the upper-cased text for "#USB" up to eight times; occurrence i stands for bits
// (56 - 8i) to (63 - 8i). "#USBROOT(n)" gives n + 1, "#USB(n)" gives n, anything else leaves that
// level 0. A level takes only the low byte of its number, so no level spills into another.
uint64_t LocationCodeFromPaths(std::string_view paths);

// The port of the deepest level: the lowest non-zero byte; 0 for code 0.
uint32_t DeepestPort(uint64_t location);

}  // namespace kvi

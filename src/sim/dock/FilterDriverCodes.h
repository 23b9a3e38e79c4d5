#pragma once
// The filter driver's I/O-control codes and buffer sizes, as the driver answers them.
#include <cstdint>

namespace sim::kvflt {

constexpr uint32_t kGetDeviceNum = 0x222000;
constexpr uint32_t kEnumDevices = 0x222004;
constexpr uint32_t kUsbRequest = 0x222008;
constexpr uint32_t kGetInstanceId = 0x222024;
constexpr uint32_t kGetContainerId = 0x22202C;
constexpr uint32_t kGetCompleteInstanceId = 0x222038;

constexpr char kDeviceName[] = "\\\\.\\kvusbflt";

constexpr uint32_t kCountReplySize = 23;
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kListHeaderSize = 8;
constexpr uint32_t kRecordSize = 15;
constexpr uint32_t kRequestHeaderSize = 16;
constexpr uint32_t kIdHeaderSize = 12;

}  // namespace sim::kvflt

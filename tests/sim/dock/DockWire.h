#pragma once
// Hand-built filter-driver buffers for driving the virtual dock through platform::IDevicePort,
// written from the wire layout (little-endian), independent of the dock's own code.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/DevicePort.h"

namespace dockwire {

constexpr uint32_t kGetDeviceNum = 0x222000;
constexpr uint32_t kEnumDevices = 0x222004;
constexpr uint32_t kUsbRequest = 0x222008;
constexpr uint32_t kGetInstanceId = 0x222024;
constexpr uint32_t kGetContainerId = 0x22202C;
constexpr uint32_t kGetCompleteInstanceId = 0x222038;
inline const std::string kDriverName = "\\\\.\\kvusbflt";

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}

// One KV_USB_REQUEST: SerialNo, handle, the setup packet, then wLength data bytes (OUT data, or
// room for the IN reply).
inline std::vector<uint8_t> Frame(uint32_t serial, uint32_t handle, uint8_t type, uint8_t request, uint16_t value,
                                  uint16_t index, uint16_t length, const std::vector<uint8_t>& data = {}) {
    std::vector<uint8_t> b(16 + length, 0);
    Put32(b, 0, serial);
    Put32(b, 4, handle);
    b[8] = type;
    b[9] = request;
    Put16(b, 10, value);
    Put16(b, 12, index);
    Put16(b, 14, length);
    for (size_t i = 0; i < data.size() && i < length; ++i) b[16 + i] = data[i];
    return b;
}

// An ID query buffer: u32 0, u32 handle, u32 capacity, capacity zero bytes.
inline std::vector<uint8_t> IdQuery(uint32_t handle, uint32_t capacity) {
    std::vector<uint8_t> b(12 + capacity, 0);
    Put32(b, 4, handle);
    Put32(b, 8, capacity);
    return b;
}

struct Result {
    bool ok = false;
    uint32_t error = 0;
    uint32_t returned = 0;
    std::vector<uint8_t> buffer;
};

// Sends `buffer` as input and output of one I/O control, as the tool does.
inline Result Call(platform::IDevicePort& port, platform::DeviceHandle h, uint32_t code, std::vector<uint8_t> buffer) {
    Result r;
    r.ok = port.IoControl(h, code, buffer.empty() ? nullptr : buffer.data(), static_cast<uint32_t>(buffer.size()),
                          buffer.empty() ? nullptr : buffer.data(), static_cast<uint32_t>(buffer.size()), r.returned);
    r.error = r.ok ? 0 : port.LastError();
    r.buffer = std::move(buffer);
    return r;
}

// An I/O control without input and with an output buffer of `outSize` bytes.
inline Result Query(platform::IDevicePort& port, platform::DeviceHandle h, uint32_t code, uint32_t outSize) {
    Result r;
    r.buffer.assign(outSize, 0xEE);
    r.ok = port.IoControl(h, code, nullptr, 0, r.buffer.data(), outSize, r.returned);
    r.error = r.ok ? 0 : port.LastError();
    return r;
}

// The IN data of a successful USB request.
inline std::vector<uint8_t> Data(const Result& r) { return {r.buffer.begin() + 16, r.buffer.end()}; }

}  // namespace dockwire

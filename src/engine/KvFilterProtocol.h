#pragma once
// The tool's side of the class filter driver "kvusbflt": its I/O-control codes, the layouts of the
// buffers they carry and little-endian readers and writers for them. Every buffer is a plain byte
// array; records are read and written field by field, never by casting a buffer to a struct.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvflt {

// The device name the engine opens.
constexpr const char* kDriverDeviceName = "\\\\.\\kvusbflt";

// I/O controls (METHOD_BUFFERED, device type 0x22).
constexpr uint32_t KV_IOCTL_GET_DEVICE_NUM = 0x222000;
constexpr uint32_t KV_IOCTL_ENUM_DEVICES = 0x222004;
constexpr uint32_t KV_IOCTL_USB_REQUEST = 0x222008;
constexpr uint32_t KV_IOCTL_GET_INSTANCE_ID = 0x222024;
constexpr uint32_t KV_IOCTL_GET_CONTAINER_ID = 0x22202C;
constexpr uint32_t KV_IOCTL_GET_COMPLETE_INSTANCE_ID = 0x222038;

// KV_IOCTL_GET_DEVICE_NUM: a 23-byte answer, the record count at offset 4.
constexpr uint32_t kDeviceNumSize = 23;
constexpr uint32_t kDeviceNumCountOffset = 4;

// The ID requests: u32 0, u32 device handle, u32 text capacity, then the text field.
constexpr uint32_t kIdHandleOffset = 4;
constexpr uint32_t kIdCapacityOffset = 8;
constexpr uint32_t kIdTextOffset = 12;
constexpr uint32_t kContainerIdCapacity = 40;
constexpr uint32_t kInstanceIdCapacity = 260;
constexpr uint32_t kCompleteInstanceIdCapacity = 512;

// ---- Little-endian fields of byte buffers ----

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- KV_USB_DEVICE: one device record of the driver, 15 bytes packed ----

// Values of KVDevType.
constexpr uint16_t kDevTypeUnusable = 0;
constexpr uint16_t kDevTypeHub = 1;
constexpr uint16_t kDevTypeHsHub = 2;  // usable only with "SupportUUHub"

struct KV_USB_DEVICE {
    uint32_t handle = 0;
    uint16_t KVDevType = 0;
    uint16_t VID = 0;
    uint16_t PID = 0;
    uint16_t bcdDevice = 0;
    uint16_t bcdUSB = 0;
    uint8_t reserved = 0;

    bool operator==(const KV_USB_DEVICE&) const = default;
};
constexpr uint32_t kDeviceRecordSize = 15;

KV_USB_DEVICE ReadDeviceRecord(const uint8_t* p);
void WriteDeviceRecord(uint8_t* p, const KV_USB_DEVICE& device);

// ---- KV_USB_DEVICE_ENUM: the driver memory block ----

// u32 SerialNo, u32 count, then count records.
constexpr uint32_t kEnumHeaderSize = 8;
constexpr uint32_t EnumBlockSize(uint32_t count) { return kEnumHeaderSize + kDeviceRecordSize * count; }

// The engine's form of a block: the header and its records.
struct KV_USB_DEVICE_ENUM {
    uint32_t SerialNo = 0;
    uint32_t count = 0;
    std::vector<KV_USB_DEVICE> devices;
};

// Writes a block in the driver's layout (what KV_IOCTL_ENUM_DEVICES answers).
std::vector<uint8_t> WriteEnumBlock(uint32_t serialNo, const std::vector<KV_USB_DEVICE>& devices);

// ---- KV_USB_REQUEST: one control transfer, 16 + wLength bytes packed ----

constexpr uint32_t kRequestHeaderSize = 16;
constexpr uint32_t kRequestSerialNoOffset = 0;
constexpr uint32_t kRequestHandleOffset = 4;
constexpr uint32_t kRequestTypeOffset = 8;
constexpr uint32_t kRequestCodeOffset = 9;
constexpr uint32_t kRequestValueOffset = 10;
constexpr uint32_t kRequestIndexOffset = 12;
constexpr uint32_t kRequestLengthOffset = 14;
constexpr uint32_t kRequestDataOffset = 16;

constexpr uint8_t kRequestTypeVendorOut = 0x40;
constexpr uint8_t kRequestTypeVendorIn = 0xC0;

// The setup fields that callers fill (offsets 8 to 15).
struct UsbSetup {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;

    bool operator==(const UsbSetup&) const = default;
};

// Writes the setup fields into a request buffer of at least kRequestHeaderSize bytes.
void WriteSetup(uint8_t* request, const UsbSetup& setup);
UsbSetup ReadSetup(const uint8_t* request);
// The fields that the senders fill (offsets 0 to 7).
void WriteAddress(uint8_t* request, uint32_t serialNo, uint32_t handle);

}  // namespace kvflt

/*
 * Converts between the driver's packed little-endian layouts and the engine's structs: 15-byte
 * device records, the enumeration block, and the setup and address fields of a request header.
 * Each reader and its writer use the same offsets, so a record that is written reads back equal.
 */
#include "engine/KvFilterProtocol.h"

namespace kvflt {

KV_USB_DEVICE ReadDeviceRecord(const uint8_t* p) {
    KV_USB_DEVICE device;
    // The fields sit at offsets 0, 4, 6, 8, 10, 12 and 14 with no padding, which makes 15 bytes.
    device.handle = LoadLe32(p);
    device.KVDevType = LoadLe16(p + 4);
    device.VID = LoadLe16(p + 6);
    device.PID = LoadLe16(p + 8);
    device.bcdDevice = LoadLe16(p + 10);
    device.bcdUSB = LoadLe16(p + 12);
    device.reserved = p[14];
    return device;
}

void WriteDeviceRecord(uint8_t* p, const KV_USB_DEVICE& device) {
    StoreLe32(p, device.handle);
    StoreLe16(p + 4, device.KVDevType);
    StoreLe16(p + 6, device.VID);
    StoreLe16(p + 8, device.PID);
    StoreLe16(p + 10, device.bcdDevice);
    StoreLe16(p + 12, device.bcdUSB);
    p[14] = device.reserved;
}

std::vector<uint8_t> WriteEnumBlock(uint32_t serialNo, const std::vector<KV_USB_DEVICE>& devices) {
    // For two devices the block is 8 + 2 x 15 = 38 bytes, and the count stored is the vector's
    // size.
    std::vector<uint8_t> block(EnumBlockSize(static_cast<uint32_t>(devices.size())));
    StoreLe32(block.data(), serialNo);
    StoreLe32(block.data() + 4, static_cast<uint32_t>(devices.size()));
    // Record i starts at 8 + 15 x i.
    for (size_t i = 0; i < devices.size(); ++i) WriteDeviceRecord(block.data() + kEnumHeaderSize + kDeviceRecordSize * i, devices[i]);
    return block;
}

void WriteSetup(uint8_t* request, const UsbSetup& setup) {
    request[kRequestTypeOffset] = setup.bmRequestType;
    request[kRequestCodeOffset] = setup.bRequest;
    StoreLe16(request + kRequestValueOffset, setup.wValue);
    StoreLe16(request + kRequestIndexOffset, setup.wIndex);
    StoreLe16(request + kRequestLengthOffset, setup.wLength);
}

UsbSetup ReadSetup(const uint8_t* request) {
    UsbSetup setup;
    setup.bmRequestType = request[kRequestTypeOffset];
    setup.bRequest = request[kRequestCodeOffset];
    setup.wValue = LoadLe16(request + kRequestValueOffset);
    setup.wIndex = LoadLe16(request + kRequestIndexOffset);
    setup.wLength = LoadLe16(request + kRequestLengthOffset);
    return setup;
}

void WriteAddress(uint8_t* request, uint32_t serialNo, uint32_t handle) {
    // Bytes 0 to 7 are filled here and bytes 8 to 15 by WriteSetup, which together make the
    // 16-byte header; neither touches the data.
    StoreLe32(request + kRequestSerialNoOffset, serialNo);
    StoreLe32(request + kRequestHandleOffset, handle);
}

}  // namespace kvflt

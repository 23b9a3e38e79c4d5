#pragma once
// The dock hub's vendor string descriptors and how a hub record is filled from them.
//
// Descriptor 0x80, identity: exactly "KV 3.0 Hub", "KV 3.1 Hub" or "CY 3.1 Hub".
// Static string (0x81 at USB 2 speed, 0x84 at USB 3):
//   0 version (one hex digit); 1-4 internal chip code ("5801"/"5813"); 5-7 reserved;
//   8-11 chip model ("6431", "6443", "6469", "6807", "6445"); 12-13 revision (two digits).
// Dynamic string (0x82 / 0x85):
//   0 'M' in mask-ROM code; 1-8 hex digits; 9 bonding byte (series 2, 3) or PD version
//   (series 4); 10, 11 SD and SIM versions (series 4); series 5: 11 PD present, 12-13 PD version
//   (low, high), 14 Dev present, 15-16 Dev version (low, high).
// Firmware string (0x83).
// Vendor string (0x86), read only when the static version is above '2'; after decoding:
//   2, 5, 6, 7, 8, 9, 12 Power Delivery parts (6: a TI controller); 3 MStar scaler;
//   4 Realtek scaler; 14 microcontroller; 10, 11, 13 no meaning.
// Port-function string (0x88): "KVI5906", any one character, then "SD" or "SC".
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "usb/ComponentType.h"
#include "usb/StringDescriptor.h"
#include "usb/UsbDevInfo.h"

namespace kvi {

enum : uint8_t {
    kHubIdentityIndex = 0x80,
    kStaticIndexUsb2 = 0x81,
    kDynamicIndexUsb2 = 0x82,
    kFirmwareIndex = 0x83,
    kStaticIndexUsb3 = 0x84,
    kDynamicIndexUsb3 = 0x85,
    kVendorIndex = 0x86,
    kPortFunctionIndex = 0x88,
};

// Bytes asked for with every hub string request.
constexpr uint16_t kHubStringRequestLength = 64;
// First static byte of a hub without a static string.
constexpr char kNoStaticString = static_cast<char>(0xFF);
// Prefix of the card-reader functions on the ports of a series 4 hub.
constexpr std::string_view kPortFunctionPrefix = "KVI5906";

// True for the three identity texts of the dock's hubs.
bool IsKvHubIdentity(std::string_view text);

// The card-reader function named by a port-function string: SD or SIM when `text` begins with
// `prefix`, then any one character, then the suffix "SD" or "SC"; None otherwise.
ComponentType PortFunctionFromString(std::string_view text, std::string_view prefix);

// Asks the hub's port for one string descriptor of `length` bytes. Returns false when the request
// failed; otherwise `reply` holds exactly the bytes that arrived.
using HubStringFetch =
    std::function<bool(uint8_t index, uint16_t length, std::vector<uint8_t>& reply)>;

enum class HubStringsResult {
    Ok,         // a dock hub; the strings that could be read are in the record
    NotKvHub,   // no identity string, or another one
    Malformed,  // a string arrived broken: an error for this hub
};

// The four string fields of a hub record, wherever the record keeps them.
struct HubStringFields {
    std::span<char, kHubStringSize> staticString;
    std::span<char, kHubStringSize> dynamicString;
    std::span<char, kHubStringSize> firmwareString;
    std::span<char, kHubStringSize> vendorString;
};

// Fills the four string fields for a hub with the given bcdUSB: checks the identity
// (0x80), then reads the static and dynamic strings of its speed, the firmware string and, when
// the static version is above '2', the vendor string. Every field is cleared first, so a string
// that could not be read stays empty and never shows earlier text; a hub whose static string
// could not be read thus stays unidentified. A malformed reply stops the read and leaves all four
// fields empty.
HubStringsResult ReadHubStrings(const HubStringFields& fields, uint16_t bcdUsb,
                                const HubStringFetch& fetch);
// The same into the string fields of a hub record.
HubStringsResult ReadHubStrings(KvHubInfo& hub, uint16_t bcdUsb, const HubStringFetch& fetch);

}  // namespace kvi

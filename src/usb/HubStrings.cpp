/*
 * Reads a dock hub's vendor string descriptors through a caller-supplied fetch and decodes them
 * into four fixed text fields, after checking the identity string against three known texts. Every
 * request asks for 64 bytes and goes through DecodeStringDescriptor. A Malformed verdict at any
 * step clears all four fields and ends the read. The fetch decides how a request reaches the hub,
 * so this file only sets which indexes are asked for and in what order.
 */
#include "usb/HubStrings.h"

#include <algorithm>

#include "usb/FixedText.h"

namespace kvi {

namespace {

constexpr std::string_view kHubIdentities[] = {"KV 3.0 Hub", "KV 3.1 Hub", "CY 3.1 Hub"};
constexpr ComponentType kPortFunctions[] = {ComponentType::SD, ComponentType::SIM};
constexpr uint16_t kUsb3 = 0x0300;

// Reads one string into `field`; the reply of a failed request counts as nothing arrived.
StringReply FetchString(const HubStringFetch& fetch, uint8_t index, std::span<char> field) {
    std::vector<uint8_t> reply;
    // A failed request is decoded as an empty reply, which drops any bytes the failed fetch may
    // have left in it.
    if (!fetch(index, kHubStringRequestLength, reply)) reply.clear();
    return DecodeStringDescriptor(reply, kHubStringRequestLength, field);
}

void ClearStrings(const HubStringFields& fields) {
    for (std::span<char, kHubStringSize> field :
         {fields.staticString, fields.dynamicString, fields.firmwareString, fields.vendorString})
        std::fill(field.begin(), field.end(), '\0');
}

HubStringsResult Malformed(const HubStringFields& fields) {
    ClearStrings(fields);
    return HubStringsResult::Malformed;
}

}  // namespace

bool IsKvHubIdentity(std::string_view text) {
    for (std::string_view identity : kHubIdentities) {
        if (text == identity) return true;
    }
    return false;
}

ComponentType PortFunctionFromString(std::string_view text, std::string_view prefix) {
    // Needs the prefix, one free character and the two suffix characters. For "KVI5906xSD" the
    // size 10 passes the check and the suffix is read from offset 8.
    if (!text.starts_with(prefix) || text.size() < prefix.size() + 3) return ComponentType::None;
    std::string_view suffix = text.substr(prefix.size() + 1, 2);
    for (ComponentType type : kPortFunctions) {
        if (suffix == ComponentPortSuffix(type)) return type;
    }
    return ComponentType::None;
}

HubStringsResult ReadHubStrings(const HubStringFields& fields, uint16_t bcdUsb,
                                const HubStringFetch& fetch) {
    ClearStrings(fields);
    // The identity goes into a local buffer, so its text never reaches the record's fields.
    char identity[kHubStringSize];
    StringReply reply = FetchString(fetch, kHubIdentityIndex, identity);
    if (IsMalformed(reply)) return Malformed(fields);
    // Any reply short of Ok, such as an empty one, or a different text means not a dock hub. The
    // fields stay cleared, but no error is reported.
    if (reply != StringReply::Ok || !IsKvHubIdentity(FixedText(identity)))
        return HubStringsResult::NotKvHub;

    bool usb3 = bcdUsb >= kUsb3;
    struct Read {
        uint8_t index;
        std::span<char, kHubStringSize> field;
    };
    const Read reads[] = {
        {usb3 ? kStaticIndexUsb3 : kStaticIndexUsb2, fields.staticString},
        {usb3 ? kDynamicIndexUsb3 : kDynamicIndexUsb2, fields.dynamicString},
        {kFirmwareIndex, fields.firmwareString},
    };
    for (const Read& read : reads) {
        if (IsMalformed(FetchString(fetch, read.index, read.field))) return Malformed(fields);
    }
    // The first static byte is compared unsigned, so a version of '3' or any byte above 0x32
    // fetches the vendor string. A static string that did not arrive stays 0 and skips it.
    if (static_cast<uint8_t>(fields.staticString[0]) > '2' &&
        IsMalformed(FetchString(fetch, kVendorIndex, fields.vendorString)))
        return Malformed(fields);
    return HubStringsResult::Ok;
}

HubStringsResult ReadHubStrings(KvHubInfo& hub, uint16_t bcdUsb, const HubStringFetch& fetch) {
    return ReadHubStrings(
        HubStringFields{hub.StaticString, hub.DynamicString, hub.FirmwareString, hub.VendorString},
        bcdUsb, fetch);
}

}  // namespace kvi

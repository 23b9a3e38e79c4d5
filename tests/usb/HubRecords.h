#pragma once
// Test helpers: raw string descriptors as a hub port returns them, a scripted port that answers
// string requests, and hub records filled through the real string reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "usb/HubStrings.h"
#include "usb/UsbDevInfo.h"

namespace usb_test {

// A string descriptor for `text`, one UTF-16 unit per byte of the text (the byte as low byte).
inline std::vector<uint8_t> StringDescriptor(const std::string& text) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

// A hub port with a reply per string index; an index without a reply fails its request. Records
// the indexes asked for. Replies are cut to the requested length, as a device does.
struct ScriptedPort {
    std::map<uint8_t, std::vector<uint8_t>> replies;
    std::vector<uint8_t> asked;

    kvi::HubStringFetch Fetch() {
        return [this](uint8_t index, uint16_t length, std::vector<uint8_t>& reply) {
            asked.push_back(index);
            auto found = replies.find(index);
            if (found == replies.end()) return false;
            reply = found->second;
            if (reply.size() > length) reply.resize(length);
            return true;
        };
    }
};

// The texts of one hub as its port reports them.
struct HubTexts {
    std::string staticText;
    std::string dynamicText;
    std::string firmwareText = "FW";
    std::string vendorText;
    uint16_t bcdUsb = 0x0320;
    uint16_t bcdDevice = 0x0100;
    std::string identity = "KV 3.1 Hub";
};

inline HubTexts Texts(const std::string& staticText, const std::string& dynamicText,
                      const std::string& vendorText = "") {
    HubTexts texts;
    texts.staticText = staticText;
    texts.dynamicText = dynamicText;
    texts.vendorText = vendorText;
    return texts;
}

inline void SetDescriptor(kvi::UsbDevInfo& record, uint8_t deviceClass, uint16_t bcdUsb,
                          uint16_t bcdDevice) {
    uint8_t descriptor[18] = {18, 1};
    descriptor[2] = static_cast<uint8_t>(bcdUsb);
    descriptor[3] = static_cast<uint8_t>(bcdUsb >> 8);
    descriptor[4] = deviceClass;
    descriptor[12] = static_cast<uint8_t>(bcdDevice);
    descriptor[13] = static_cast<uint8_t>(bcdDevice >> 8);
    ASSERT_TRUE(record.SetDeviceDescriptor(descriptor));
}

// A hub record filled from the texts through the string reader, as the enumeration fills it.
inline kvi::KvHubInfo ReadHub(const HubTexts& texts) {
    ScriptedPort port;
    bool usb3 = texts.bcdUsb >= 0x0300;
    port.replies[kvi::kHubIdentityIndex] = StringDescriptor(texts.identity);
    port.replies[usb3 ? kvi::kStaticIndexUsb3 : kvi::kStaticIndexUsb2] =
        StringDescriptor(texts.staticText);
    port.replies[usb3 ? kvi::kDynamicIndexUsb3 : kvi::kDynamicIndexUsb2] =
        StringDescriptor(texts.dynamicText);
    port.replies[kvi::kFirmwareIndex] = StringDescriptor(texts.firmwareText);
    if (!texts.vendorText.empty())
        port.replies[kvi::kVendorIndex] = StringDescriptor(texts.vendorText);
    kvi::KvHubInfo hub;
    SetDescriptor(hub, 0x09, texts.bcdUsb, texts.bcdDevice);
    hub.AccessKind = kvi::kAccessHub;
    EXPECT_EQ(kvi::ReadHubStrings(hub, texts.bcdUsb, port.Fetch()), kvi::HubStringsResult::Ok);
    return hub;
}

// A static string: version, chip code, three spare characters, model, revision.
inline std::string StaticText(char version, const std::string& chipCode, const std::string& model,
                              const std::string& revision) {
    return std::string(1, version) + chipCode + "ABC" + model + revision;
}

}  // namespace usb_test

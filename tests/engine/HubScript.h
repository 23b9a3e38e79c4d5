#pragma once
// Scripted hub replies for the engine tests, chosen by setup packet: a rule matches the setup
// fields it names; the latest matching rule decides. Requests no rule matches are answered with
// zeros. Also the flash-part table line and the tool-string records the identification needs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeFilterDriver.h"
#include "engine/Cisp.h"
#include "engine/KvFilterProtocol.h"
#include "usb/HubToolStrings.h"

namespace kvflt {

// Failure messages show a setup as {type request value index len n}.
inline std::ostream& operator<<(std::ostream& out, const UsbSetup& s) {
    char text[64];
    std::snprintf(text, sizeof text, "{%02X %02X %04X %04X len %u}", s.bmRequestType, s.bRequest, s.wValue, s.wIndex,
                  s.wLength);
    return out << text;
}

}  // namespace kvflt

namespace engine_test {

using ::kvflt::UsbSetup;

struct SetupMatch {
    std::optional<uint8_t> type;
    std::optional<uint8_t> request;
    std::optional<uint16_t> value;
    std::optional<uint16_t> index;

    bool Matches(const UsbSetup& s) const {
        return (!type || *type == s.bmRequestType) && (!request || *request == s.bRequest) &&
               (!value || *value == s.wValue) && (!index || *index == s.wIndex);
    }
};

inline SetupMatch In(uint8_t request, std::optional<uint16_t> value = std::nullopt,
                     std::optional<uint16_t> index = std::nullopt) {
    return {0xC0, request, value, index};
}
inline SetupMatch Out(uint8_t request, std::optional<uint16_t> value = std::nullopt,
                      std::optional<uint16_t> index = std::nullopt) {
    return {0x40, request, value, index};
}

class HubScript {
public:
    using Filler = std::function<void(const UsbSetup&, uint8_t* data, uint32_t size)>;

    // Every matching IN request gets `bytes` as the start of its data.
    HubScript& Reply(SetupMatch match, std::vector<uint8_t> bytes) {
        return Answer(match, [bytes](const UsbSetup&, uint8_t* data, uint32_t size) {
            std::memcpy(data, bytes.data(), std::min<size_t>(bytes.size(), size));
        });
    }
    // Matching IN requests are answered by `filler` (a model of the hub's flash, say).
    HubScript& Answer(SetupMatch match, Filler filler) {
        m_rules.push_back(std::make_shared<Rule>(Rule{match, std::move(filler), 0, 0, std::nullopt, 0}));
        return *this;
    }
    // The first `times` matching requests fail (0: every one).
    HubScript& Fail(SetupMatch match, uint32_t times = 0) {
        m_rules.push_back(
            std::make_shared<Rule>(Rule{match, nullptr, ::platform::kErrorGenFailure, times, std::nullopt, 0}));
        return *this;
    }
    // Only `bytes` data bytes of each matching reply come back.
    HubScript& Short(SetupMatch match, uint32_t bytes) {
        m_rules.push_back(std::make_shared<Rule>(Rule{match, nullptr, 0, 0, bytes, 0}));
        return *this;
    }

    void Install(FakeFilterDriver& driver) {
        driver.onUsbRequest = [rules = m_rules](const UsbSetup& setup, uint8_t* data, uint32_t size) {
            FakeFilterDriver::UsbOutcome outcome;
            for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
                Rule& rule = **it;
                if (!rule.match.Matches(setup)) continue;
                if (rule.error != 0) {
                    if (rule.times != 0 && rule.used >= rule.times) continue;
                    ++rule.used;
                    outcome.error = rule.error;
                    return outcome;
                }
                if (rule.replyBytes) {
                    if (!outcome.replyBytes) outcome.replyBytes = rule.replyBytes;
                    continue;
                }
                if ((setup.bmRequestType & 0x80) != 0 && rule.filler) rule.filler(setup, data, size);
                break;
            }
            return outcome;
        };
    }

private:
    struct Rule {
        SetupMatch match;
        Filler filler;
        uint32_t error;
        uint32_t times;
        std::optional<uint32_t> replyBytes;
        uint32_t used;
    };
    std::vector<std::shared_ptr<Rule>> m_rules;
};

// The setups of the USB requests the driver received, in order.
inline std::vector<UsbSetup> SentSetups(const FakeFilterDriver& driver) {
    std::vector<UsbSetup> out;
    for (const auto& r : driver.UsbRequests())
        if (r.size() >= ::kvflt::kRequestHeaderSize) out.push_back(::kvflt::ReadSetup(r.data()));
    return out;
}

// The data bytes an OUT request carried.
inline std::vector<uint8_t> SentData(const std::vector<uint8_t>& request) {
    return std::vector<uint8_t>(request.begin() + ::kvflt::kRequestHeaderSize, request.end());
}

inline bool HasSetup(const FakeFilterDriver& driver, const SetupMatch& match) {
    for (const UsbSetup& s : SentSetups(driver))
        if (match.Matches(s)) return true;
    return false;
}

// ---- Identification fixtures ----

// A flash-table section with one part: ID request 0x9F (wValue 0x9F02, 3 bytes) answered EF 40 18,
// 64 KB erase unit, 2 MB.
inline std::string FlashTableText() {
    return "[FlashInfo_V2]\nPart0=9F 03 EF 40 18 C7 82 00 00 00 02 01 00 00 00 00 00 00 D8 40 02 01 01 00 00 00 00 "
           "00\n";
}
constexpr uint16_t kFlashIdValue = 0x9F02;
inline std::vector<uint8_t> FlashId() { return {0xEF, 0x40, 0x18}; }

// The tool-string record of a hub whose driver instance ID is `instanceId`.
inline kvi::HubToolStringRecord ToolRecord(const std::string& instanceId, const std::string& staticText,
                                           const std::string& dynamicText, const std::string& vendorText = "",
                                           const std::string& pid = "0625") {
    kvi::HubToolStringRecord r;
    std::snprintf(r.InstanceId, sizeof r.InstanceId, "USB\\VID_F1A8&PID_%s\\%s", pid.c_str(), instanceId.c_str());
    std::snprintf(r.InterfacePath, sizeof r.InterfacePath, "\\\\?\\usb#vid_f1a8&pid_%s#%s", pid.c_str(),
                  instanceId.c_str());
    std::memcpy(r.StaticString, staticText.data(), std::min<size_t>(staticText.size(), sizeof r.StaticString));
    std::memcpy(r.DynamicString, dynamicText.data(), std::min<size_t>(dynamicText.size(), sizeof r.DynamicString));
    std::memcpy(r.VendorString, vendorText.data(), std::min<size_t>(vendorText.size(), sizeof r.VendorString));
    return r;
}

// A discovery that reports `records`.
inline HubToolStringQuery QueryOf(std::vector<kvi::HubToolStringRecord> records) {
    return [records](kvi::ToolStringRecords out) {
        size_t n = std::min(records.size(), out.size());
        for (size_t i = 0; i < n; ++i) out[i] = records[i];
        return static_cast<int>(records.size());
    };
}

// A static string: version, 7-character mask ID, 6-character mask type, 7-character running ID.
inline std::string StaticText(char version, const std::string& maskId, const std::string& maskType,
                              const std::string& runningId) {
    return std::string(1, version) + maskId + maskType + runningId + "ABCDEF1234";
}

// A dynamic string: 'M' or 'R' first, bonding digit at position 9.
inline std::string DynamicText(bool maskRom, char bonding) {
    std::string text = maskRom ? "M" : "R";
    text += "01020304";
    text += bonding;
    return text + "0000";
}

}  // namespace engine_test

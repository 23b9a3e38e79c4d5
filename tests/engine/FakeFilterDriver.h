#pragma once
// A scripted class filter driver: answers the count, list and ID I/O controls from a list of
// device records, logs every USB request as it arrived, and fails what a test asks it to fail.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/KvFilterProtocol.h"
#include "platform/DevicePort.h"

namespace engine_test {

struct FakeHub {
    ::kvflt::KV_USB_DEVICE record;
    std::string containerId;
    std::string instanceId;
};

// A record of the driver's list.
inline FakeHub MakeHub(uint32_t handle, uint16_t type, uint16_t bcdUSB, std::string containerId,
                       std::string instanceId, uint16_t vid = 0xF1A8, uint16_t pid = 0x0625,
                       uint16_t bcdDevice = 0x0601) {
    FakeHub hub;
    hub.record = {handle, type, vid, pid, bcdDevice, bcdUSB, 0x5A};
    hub.containerId = std::move(containerId);
    hub.instanceId = std::move(instanceId);
    return hub;
}

class FakeFilterDriver : public platform::IDevicePort {
public:
    static constexpr platform::DeviceHandle kPortHandle = 0x77;

    struct Call {
        uint32_t code = 0;
        std::vector<uint8_t> input;
    };

    // ---- The script ----
    std::vector<FakeHub> hubs;
    uint32_t serialNo = 0x1234;
    bool failOpen = false;
    std::map<uint32_t, uint32_t> failCodes;        // I/O control -> error code
    std::optional<uint32_t> reportedCount;         // the count query's answer instead of hubs.size()
    std::optional<uint32_t> countReplyBytes;       // bytes returned by the count query
    std::optional<uint32_t> listedCount;           // the count inside the list
    std::optional<uint32_t> listReplyBytes;        // bytes returned by the list query
    bool unterminatedContainerIds = false;         // fill the whole text field without a zero
    // Fills the data of an IN request (after the 16-byte header) for the hub of `handle`.
    std::function<void(uint32_t handle, uint8_t* data, uint32_t size)> replyData;
    // What becomes of one USB request after replyData: it fails with `error`, or only
    // `replyBytes` data bytes of its reply come back.
    struct UsbOutcome {
        uint32_t error = 0;
        std::optional<uint32_t> replyBytes;
    };
    // Decides each USB request's outcome by its setup packet; it may fill an IN request's data.
    std::function<UsbOutcome(const ::kvflt::UsbSetup& setup, uint8_t* data, uint32_t size)> onUsbRequest;

    // ---- What happened ----
    std::vector<Call> calls;
    int opens = 0;
    int closes = 0;
    std::vector<std::string> openedNames;

    std::vector<std::vector<uint8_t>> UsbRequests() const {
        std::vector<std::vector<uint8_t>> out;
        for (const Call& c : calls)
            if (c.code == ::kvflt::KV_IOCTL_USB_REQUEST) out.push_back(c.input);
        return out;
    }
    int CountOf(uint32_t code) const {
        int n = 0;
        for (const Call& c : calls) n += c.code == code ? 1 : 0;
        return n;
    }

    // ---- platform::IDevicePort ----
    platform::DeviceHandle Open(const std::string& name) override {
        ++opens;
        openedNames.push_back(name);
        if (failOpen) {
            m_lastError = platform::kErrorFileNotFound;
            return platform::kInvalidDevice;
        }
        return kPortHandle;
    }

    bool IoControl(platform::DeviceHandle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                   uint32_t outSize, uint32_t& returned) override {
        Call call{code, {}};
        if (in != nullptr) call.input.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
        calls.push_back(call);
        returned = 0;
        if (device != kPortHandle) return Failed(platform::kErrorInvalidHandle);
        if (auto f = failCodes.find(code); f != failCodes.end()) return Failed(f->second);
        std::vector<uint8_t> answer = Answer(code, call.input, outSize);
        if (code == ::kvflt::KV_IOCTL_USB_REQUEST && onUsbRequest && answer.size() >= ::kvflt::kRequestHeaderSize) {
            const UsbOutcome outcome =
                onUsbRequest(::kvflt::ReadSetup(answer.data()), answer.data() + ::kvflt::kRequestHeaderSize,
                             static_cast<uint32_t>(answer.size() - ::kvflt::kRequestHeaderSize));
            if (outcome.error != 0) return Failed(outcome.error);
            if (outcome.replyBytes)
                answer.resize(std::min<size_t>(answer.size(), ::kvflt::kRequestHeaderSize + *outcome.replyBytes));
        }
        if (answer.size() > outSize) return Failed(platform::kErrorInsufficientBuffer);
        std::memcpy(out, answer.data(), answer.size());
        returned = static_cast<uint32_t>(answer.size());
        return true;
    }

    void Close(platform::DeviceHandle device) override {
        if (device == kPortHandle) ++closes;
    }
    uint32_t LastError() override { return m_lastError; }

private:
    bool Failed(uint32_t error) {
        m_lastError = error;
        return false;
    }

    std::vector<uint8_t> Answer(uint32_t code, const std::vector<uint8_t>& input, uint32_t outSize) {
        using namespace ::kvflt;
        switch (code) {
            case KV_IOCTL_GET_DEVICE_NUM: {
                std::vector<uint8_t> a(kDeviceNumSize, 0);
                StoreLe32(a.data() + kDeviceNumCountOffset, reportedCount.value_or(static_cast<uint32_t>(hubs.size())));
                a.resize(countReplyBytes.value_or(kDeviceNumSize));
                return a;
            }
            case KV_IOCTL_ENUM_DEVICES: {
                std::vector<KV_USB_DEVICE> records;
                for (const FakeHub& h : hubs) records.push_back(h.record);
                std::vector<uint8_t> a = WriteEnumBlock(serialNo, records);
                if (listedCount) StoreLe32(a.data() + 4, *listedCount);
                if (listReplyBytes) a.resize(*listReplyBytes);
                return a;
            }
            case KV_IOCTL_GET_CONTAINER_ID:
            case KV_IOCTL_GET_INSTANCE_ID: return IdAnswer(code, input, outSize);
            case KV_IOCTL_USB_REQUEST: return UsbAnswer(input);
            default: return {};
        }
    }

    std::vector<uint8_t> IdAnswer(uint32_t code, std::vector<uint8_t> buffer, uint32_t outSize) {
        using namespace ::kvflt;
        if (buffer.size() < kIdTextOffset || buffer.size() != outSize) return std::vector<uint8_t>(outSize + 1);
        uint32_t handle = LoadLe32(buffer.data() + kIdHandleOffset);
        uint32_t capacity = LoadLe32(buffer.data() + kIdCapacityOffset);
        for (const FakeHub& h : hubs) {
            if (h.record.handle != handle) continue;
            const std::string& text = code == KV_IOCTL_GET_CONTAINER_ID ? h.containerId : h.instanceId;
            uint8_t* field = buffer.data() + kIdTextOffset;
            size_t room = std::min<size_t>(capacity, buffer.size() - kIdTextOffset);
            if (code == KV_IOCTL_GET_CONTAINER_ID && unterminatedContainerIds) {
                std::memset(field, 'C', room);
            } else {
                std::memcpy(field, text.data(), std::min(text.size(), room - 1));
            }
        }
        return buffer;
    }

    std::vector<uint8_t> UsbAnswer(std::vector<uint8_t> buffer) {
        using namespace ::kvflt;
        if (buffer.size() > kRequestHeaderSize && (buffer[kRequestTypeOffset] & 0x80) != 0 && replyData)
            replyData(LoadLe32(buffer.data() + kRequestHandleOffset), buffer.data() + kRequestHeaderSize,
                      static_cast<uint32_t>(buffer.size() - kRequestHeaderSize));
        return buffer;
    }

    uint32_t m_lastError = 0;
};

}  // namespace engine_test

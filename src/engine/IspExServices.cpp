// Services of CIspEx for the programmers and the dialog: the general vendor request, the host-bridge
// version, finding a device's hub, the hub status requests 0xB0 and the chip-kind tables.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "engine/HubWritePlan.h"
#include "engine/IspEx.h"
#include "platform/DevicePort.h"
#include "platform/Host.h"
#include "usb/FixedText.h"
#include "usb/KvDevice.h"

using namespace kvflt;

namespace {

constexpr uint32_t kMaxVendorData = CIspEx::kRequestBufferSize - kRequestHeaderSize;
constexpr uint16_t kBcdUsb3 = 0x0300;
constexpr uint8_t kHubStatusRequest = 0xB0;
constexpr std::string_view kHostTag = "HOST";

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The side of `device` of the same USB generation as a hub whose primary record is (or is not)
// USB 3: the device itself, or its companion; null when it has none.
const kvi::UsbDevInfo* SideOfGeneration(const kvi::KvDevice& device, bool usb3) {
    const kvi::UsbDevInfo& own = device.Info();
    return (own.BcdUsb() >= kBcdUsb3) == usb3 ? &own : device.Companion();
}

int LastDeviceError() { return static_cast<int>(platform::Devices().LastError()); }

// The hub status request 0xB0: an IN request of one byte, or an OUT request with its value in the
// high byte of wValue.
UsbSetup StatusIn(uint16_t value) { return {kRequestTypeVendorIn, kHubStatusRequest, value, 0, 1}; }
UsbSetup StatusOut(uint8_t value, uint8_t item) {
    return {kRequestTypeVendorOut, kHubStatusRequest, static_cast<uint16_t>(value << 8 | item), 0, 0};
}

}  // namespace

kvi::Result CIspEx::VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                                  uint32_t length) {
    if (!m_requestBuffer || length > kMaxVendorData) return kvi::kFail;
    uint8_t* buffer = m_requestBuffer.get();
    std::fill_n(buffer, kRequestHeaderSize + length, uint8_t{0});
    WriteSetup(buffer, {requestType, request, value, index, static_cast<uint16_t>(length)});
    const bool in = (requestType & 0x80) != 0;
    if (!in && data != nullptr && length != 0) std::memcpy(buffer + kRequestDataOffset, data, length);
    const kvi::Result result = SendRequest(buffer, kRequestHeaderSize + length);
    if (result != kvi::kOk) return result;
    if (in && data != nullptr && length != 0) std::memcpy(data, buffer + kRequestDataOffset, length);
    return kvi::kOk;
}

int CIspEx::ReadHostBridgeVersion() {
    const int hub = CurrentHubIndex();
    // Only a hub whose flash part has been identified is read; the caller identifies it first.
    if (hub < 0 || hub >= kMaxHubs || m_hubFlash[static_cast<size_t>(hub)].eraseUnit <= 0) return -1;
    // The banks lie where the host-bridge write puts them, k x 64 KB, whatever the part's erase
    // unit: a 4 KB or 32 KB unit would put banks 1 to 3 inside the hub's own image.
    const uint32_t bank = kvi::HubWritePlan::kBank64K;
    auto hostVersionAt = [&](uint32_t address) {
        return ReadXromString(hub, address) == kHostTag ? ReadXromFwVersion(address) : -1;
    };
    if (ReadXromString(hub, bank) == kHostTag) return ReadXromFwVersion(bank);
    return std::max(hostVersionAt(2 * bank), hostVersionAt(3 * bank));
}

int CIspEx::FindHubIndex(const kvi::KvDevice* device) const {
    if (device == nullptr || !m_pKvUsbDevEnum) return -1;
    for (int i = 0; i < HubCount() && i < kMaxHubs; ++i) {
        const std::string_view entry(HubInstanceId(i), strnlen(HubInstanceId(i), kInstanceIdCapacity));
        if (entry.empty()) continue;
        const bool hubUsb3 = m_pKvUsbDevEnum->devices[static_cast<size_t>(i)].bcdUSB >= kBcdUsb3;
        const kvi::UsbDevInfo* side = SideOfGeneration(*device, hubUsb3);
        if (side != nullptr && Upper(kvi::FixedText(side->InstanceId)).find(Upper(entry)) != std::string::npos)
            return i;
    }
    return -1;
}

kvi::Result CIspEx::SelectHubByDevice(const kvi::KvDevice* device) {
    const int index = FindHubIndex(device);
    if (index < 0) return kvi::kDeviceNotInList;
    if (index != CurrentHubIndex() && !SetHubIndex(index)) return kvi::kHubIndexOutOfRange;
    return kvi::kOk;
}

// ---- Hub status requests 0xB0 ----

kvi::Result CIspEx::HubStatusRequest(const char* name, const UsbSetup& setup, uint8_t* reply, const char* okLine,
                                     const char* failLine) {
    kvflt::RequestBuffer request(setup);
    if (!SendCommand(request.Bytes(), request.Size())) {
        Log(kLogError, failLine, name, LastDeviceError());
        return kvi::kUsbRequestFailed;
    }
    if (reply != nullptr) *reply = request.Data()[0];
    // The success line shows the value set, or the status read.
    Log(kLogInfo, okLine, name, reply != nullptr ? *reply : setup.wValue >> 8);
    return kvi::kOk;
}

kvi::Result CIspEx::PollingHubStatus(uint8_t& status) {
    return HubStatusRequest("CIspEx::PollingHubStatus", StatusIn(0), &status, "%s() \n",
                            "%s() : Failed getLastError()=%d\n");
}

kvi::Result CIspEx::SetHubBusy(uint8_t value) {
    return HubStatusRequest("CIspEx::SetHubBusy", StatusOut(value, 1), nullptr, "%s() : Set %d\n",
                            "%s() Failed getLastError()=%d\n");
}

kvi::Result CIspEx::SetDFPPower(uint8_t value) {
    return HubStatusRequest("CIspEx::SetDFPPower", StatusOut(value, 2), nullptr, "%s() : Set %d\n",
                            "%s() Failed : getLastError()=%d\n");
}

kvi::Result CIspEx::GetDFPPowerStatus(uint8_t& status) {
    return HubStatusRequest("CIspEx::GetDFPPowerStatus", StatusIn(2), &status, "%s() : Status %d\n",
                            "%s() Failed : getLastError()=%d\n");
}

kvi::Result CIspEx::SetUpdateResult(uint8_t value) {
    return HubStatusRequest("CIspEx::SetUpdateResult", StatusOut(value, 3), nullptr, "%s() : Result %d\n",
                            "%s() Failed : getLastError()=%d\n");
}

// ---- Chip-kind tables ----

int CIspEx::ImageSizeOfKind(int kind) {
    switch (kind) {
        case 1: return 0x4000;
        case 2: return 0x5000;
        case 7:
        case 9:
        case 12: return 0x6000;
        case 11:
        case 13:
        case 14:
        case 15:
        case 16: return -1;
        default: return 0;
    }
}

int CIspEx::KindGroup(int kind) {
    switch (kind) {
        case 11:
        case 13:
        case 16: return 1;
        case 7:
        case 9:
        case 12:
        case 14:
        case 15: return 0;
        default: return -1;
    }
}

int CIspEx::IsUsbCHub(int kind, uint8_t bonding) {
    static constexpr uint8_t kUsbCBondings[] = {36, 40, 56, 60, 92, 96, 100, 104, 105, 106, 120, 124, 125, 126};
    if (kind == 9 || kind == 15) return 1;
    if (kind != 11) return 0;
    return std::find(std::begin(kUsbCBondings), std::end(kUsbCBondings), bonding) != std::end(kUsbCBondings) ? 1 : 0;
}

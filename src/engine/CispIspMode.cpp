// ISP mode and the small one-request helpers of the engine.
#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;

namespace {

// Size of the request buffer of the mode request: a header and room for any reply.
constexpr uint32_t kModeRequestBufferSize = 259;

}  // namespace

UsbSetup CISP::IspModeSetup(bool leave) const {
    return UsbSetup{kRequestTypeVendorOut, m_modeCode, static_cast<uint16_t>(leave ? 0 : 1), 0, 0};
}

kvi::Result CISP::SetIspMode(bool leave) {
    uint8_t request[kModeRequestBufferSize] = {};
    WriteSetup(request, IspModeSetup(leave));
    if (SendCommandEx(request, kRequestHeaderSize) == kvi::kOk) return kvi::kOk;
    Fail(engine_error::kIspMode);
    return kvi::kUsbRequestFailed;
}

bool CISP::SetIOControl() {
    uint8_t request[kRequestHeaderSize] = {};
    WriteSetup(request, UsbSetup{kRequestTypeVendorOut, kIoControlRequest, 0, 0, 0});
    if (SendCommand(request, sizeof request)) return true;
    Log(kLogError, "SetIOControl SendCommand ERROR!\n");
    return false;
}

namespace {

constexpr uint16_t kRdsrValue = 0x0502;
constexpr uint32_t kIspReadyTimeoutMs = 500;
constexpr uint64_t kMinimumReadyWaitMs = 1500;
constexpr uint32_t kReadyPollMs = 50;

}  // namespace

bool CISP::ModifyHubIspMode(int hub, bool leave) {
    if (m_openPerCommand && !OpenDevice()) {
        Log(kLogError, "ModifyHubIspMode OpenDevice fail.");
        return false;
    }
    if (!SetHubIndex(hub)) {
        Log(kLogError, "ModifyHubIspMode Unable to set hub index!");
        return false;
    }
    if (SetIspMode(leave) != kvi::kOk) {
        Fail(engine_error::kIspMode);
        return false;
    }
    if (leave) return true;
    if (!WaitReady(kIspReadyTimeoutMs)) {
        Fail(engine_error::k443ReadRdsr);
        return false;
    }
    return true;
}

uint8_t CISP::ReadStatusRegister() {
    uint8_t request[kvflt::kRequestHeaderSize + 1] = {};
    kvflt::WriteSetup(request, {kvflt::kRequestTypeVendorIn, m_readCode, kRdsrValue, 0, 1});
    if (SendCommandEx(request, sizeof(request)) != kvi::kOk) {
        SetLastError("Polling RDSR failed!");
        Log(kLogError, "Polling RDSR failed!\n");
        return 255;
    }
    return request[kvflt::kRequestDataOffset] & 0x01;
}

bool CISP::WaitReady(uint32_t timeoutMs) {
    const uint64_t start = platform::Clock().TickMs();
    while (ReadStatusRegister() != 0) {
        const uint64_t elapsed = platform::Clock().TickMs() - start;
        if (elapsed > timeoutMs && elapsed > kMinimumReadyWaitMs) {
            Fail(engine_error::k443ReadRdsr);
            return false;
        }
        platform::Clock().Sleep(kReadyPollMs);
    }
    return true;
}

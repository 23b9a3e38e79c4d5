// ISP mode and the flash's status: entering and leaving ISP mode, the busy bit and the ready wait,
// the EWSR step, the unprotect sequence, and the small one-request helpers of the engine.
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
// Function of a write-code request that sends its opcode alone to the flash.
constexpr uint8_t kFnBareOpcode = 0x06;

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

bool CISP::WaitReady(uint32_t timeoutMs) { return PollReady(timeoutMs, engine_error::k443ReadRdsr); }

bool CISP::PollReady(uint32_t timeoutMs, const char* failText) {
    const uint64_t start = platform::Clock().TickMs();
    // A failed status read counts as busy.
    while (ReadStatusRegister() != 0) {
        const uint64_t elapsed = platform::Clock().TickMs() - start;
        if (elapsed > timeoutMs && elapsed > kMinimumReadyWaitMs) {
            Fail(failText);
            return false;
        }
        platform::Clock().Sleep(kReadyPollMs);
    }
    return true;
}

bool CISP::WriteEnableStatus(int flashIndex) {
    const uint8_t ewsr = FlashPartRecord(flashIndex).EwsrOpcode();
    if (ewsr == 0) {
        Log(kLogInfo, "EWSR = 0\n");
        return true;
    }
    if (!IsDriverOpen()) {
        Log(kLogError, "driver handle is invalid!\n");
        return false;
    }
    if (!m_pKvUsbDevEnum) {
        Log(kLogError, "driver memory block is null!\n");
        return false;
    }
    RequestBuffer request({kRequestTypeVendorOut, m_modeCode, static_cast<uint16_t>(ewsr << 8 | 0x01), 0, 0});
    if (!SendCommand(request.Bytes(), request.Size())) {
        SetLastError(engine_error::k415WriteFlashStatus);
        return false;
    }
    return WaitReady(kIspReadyTimeoutMs);
}

bool CISP::SendFlashOpcode(uint8_t opcode) {
    RequestBuffer request(
        {kRequestTypeVendorOut, m_writeCode, static_cast<uint16_t>(opcode << 8 | kFnBareOpcode), 0, 0});
    return SendCommand(request.Bytes(), request.Size());
}

bool CISP::SendUnprotectOpcodes(const kvi::FlashRecord& part) {
    // The record holds four unprotect opcodes (bytes 14-17); the bytes after them are the erase
    // unit and size fields, never opcodes. A count the record cannot hold sends nothing.
    const size_t count = part.UnprotectCount();
    if (count > kvi::FlashRecord::kUnprotectSlots) {
        Fail(engine_error::k444Unprotect);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!SendFlashOpcode(part.UnprotectOpcode(i))) {
            Fail(engine_error::k444Unprotect);
            return false;
        }
    }
    return true;
}

bool CISP::UnprotectFlash(int hub, const kvi::FlashRecord& part) {
    if (!ModifyHubIspMode(hub, false)) {
        Fail(engine_error::k445EnterIsp);
        return false;
    }
    if (!SendUnprotectOpcodes(part)) return false;
    if (ModifyHubIspMode(hub, false)) return true;
    Fail(engine_error::k445EnterIsp);
    return false;
}

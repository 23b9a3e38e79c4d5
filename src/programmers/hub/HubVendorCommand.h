#pragma once
// The hub's ISP vendor requests as the newer programmers send them: ISP mode, the flash status
// poll, flash identification against the versioned flash table, the slave-hub bridge check, raw
// flash opcodes, flash data transfers, hub registers and the hub's I2C master. Each request is
// built in the engine's one shared request buffer and sent to the engine's selected hub with
// CIspEx::SendRequest.
#include <cstdint>
#include <vector>

#include "core/ResultCodes.h"
#include "engine/FlashRecord.h"
#include "engine/KvFilterProtocol.h"
#include "programmers/hub/FlashTable.h"

class CIspEx;

namespace kvi {

class HubVendorCommand {
public:
    // Request codes of these requests.
    static constexpr uint8_t kModeRequest = 0x81;
    static constexpr uint8_t kReadRequest = 0x82;
    static constexpr uint8_t kWriteRequest = 0x83;
    static constexpr uint8_t kReadRegisterRequest = 0x72;
    static constexpr uint8_t kWriteRegisterRequest = 0x73;
    static constexpr uint8_t kI2cMasterRequest = 0xAE;
    // wValue forms.
    static constexpr uint16_t kStatusPollValue = 0x0502;  // SPI read-status opcode, reply function
    static constexpr uint16_t kBridgeCheckValue = 0x0008;
    static constexpr uint16_t kRegisterValue = 0x0004;
    static constexpr uint8_t kFnErase = 1;
    static constexpr uint8_t kFnStatusWrite = 2;
    static constexpr uint8_t kFnBareOpcode = 6;
    // The largest data stage of one request (the request buffer holds 16 + 256 bytes).
    static constexpr uint16_t kMaxData = 256;
    static constexpr uint32_t kReadyTimeoutMs = 500;
    static constexpr uint32_t kPollIntervalMs = 30;
    static constexpr uint32_t kBridgeReplySize = 10;

    // Binds to the process-wide engine.
    HubVendorCommand();
    virtual ~HubVendorCommand() = default;

    // Enters ISP mode (the hub sends `mode` to the flash on entry, 0 for none) and waits up to
    // 500 ms for the flash to be ready.
    Result EnterIspMode(uint8_t mode);
    Result ExitIspMode();
    Result SwitchToMaskCode();
    // The hub drops off the bus and attaches again.
    Result AutoHotPlug();
    Result SendIspModeRequest(uint16_t value);

    // Polls the flash's busy bit every 30 ms until it clears: kTimeout once `timeoutMs` have been
    // waited (at once for 0).
    Result WaitFlashRegisterStatus(uint32_t timeoutMs);
    // Identifies the flash part: kFlashTableEmpty without parts, kDataMismatch when no reply
    // matches. The hub must be in ISP mode. `answered`, when given, gets the ID each command's
    // reply gave, as the table is searched for it (the bytes of dummy cycles cleared).
    Result GetFlashTableItem(FlashRecord& out, std::vector<FlashId>* answered = nullptr);
    // 0 when the slave hub behind the hub's I2C bridge answers; kNoController when it does not.
    Result BridgeI2cSlaveKvHub();

    Result WriteFlashStatusRegister(uint8_t value);
    Result WriteFlashUnprotected(uint8_t opcode);
    // Flash data: wValue bits 12-15 carry address bits 16-19, wIndex address bits 0-15 (the callers
    // compute both). kFail for more than 256 bytes, nothing sent.
    Result ReadFlash(uint16_t value, uint16_t index, uint8_t* buffer, uint16_t n);
    Result WriteFlash(uint16_t value, uint16_t index, const uint8_t* data, uint16_t n);

    Result ReadRegister(uint16_t reg, uint8_t* value);
    // A null value writes 0.
    Result WriteRegister(uint16_t reg, const uint8_t* value);
    Result I2cMasterRead(uint8_t slave, uint8_t reg, uint8_t* buffer, uint16_t n);
    Result I2cMasterWrite(uint8_t slave, uint8_t reg, const uint8_t* data, uint16_t n);

    // Any control transfer of up to 256 data bytes, through the engine's own sender.
    Result VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                         uint16_t n);

    CIspEx* Engine() const { return m_engine; }

private:
    // One request: clears the header and data stage, sends `out` (OUT data) or copies the reply
    // into `in` (IN data) on success. kFail without a request buffer or for a data stage above
    // 256 bytes.
    Result Send(const kvflt::UsbSetup& setup, const uint8_t* out = nullptr, uint8_t* in = nullptr);
    Result SendModeRequest(uint16_t value) { return Send({kvflt::kRequestTypeVendorOut, kModeRequest, value, 0, 0}); }
    Result SendWriteFunction(uint8_t opcode, uint8_t function);
    Result IdentifyWith(const FlashIdCommand& command, FlashRecord& out, FlashId& id, bool& found);

    CIspEx* m_engine;
};

}  // namespace kvi

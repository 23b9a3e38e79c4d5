/*
 * Sends the hub's ISP vendor requests by building each one in the engine's request buffer and
 * passing it to CIspEx::SendRequest. Send is the single path for these requests: it checks the
 * data length, clears the header and data stage, copies OUT data in and, on success, copies IN
 * data back out. The mode, flash, register and I2C-master methods only fill in a setup packet.
 * WaitFlashRegisterStatus polls the flash's busy bit, and GetFlashTableItem runs the flash table's
 * identification commands through IdentifyWith. The multi-step methods log a failure with
 * LogStepFailure, giving the method name and line.
 */
#include "programmers/hub/HubVendorCommand.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/IspEx.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/hub/FlashTable.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr uint8_t kOut = kvflt::kRequestTypeVendorOut;
constexpr uint8_t kIn = kvflt::kRequestTypeVendorIn;
constexpr uint8_t kBusyBit = 0x01;
// The bridge check's reply must alternate these two bytes.
constexpr uint8_t kBridgePattern[2] = {0x55, 0xAA};

// High byte first: Word(0x05, 0x02) is 0x0502, the form of kStatusPollValue.
uint16_t Word(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

}  // namespace

// The engine pointer is checked before use in Send, IdentifyWith and VendorRequest, which give
// kFail without one.
HubVendorCommand::HubVendorCommand() : m_engine(CIspEx::GetInstance()) {}

Result HubVendorCommand::Send(const kvflt::UsbSetup& setup, const uint8_t* out, uint8_t* in) {
    uint8_t* buffer = m_engine != nullptr ? m_engine->RequestBuffer() : nullptr;
    // The length is checked before the buffer is touched, so an oversized request changes nothing.
    if (buffer == nullptr || setup.wLength > kMaxData) return kFail;
    const uint32_t length = kvflt::kRequestHeaderSize + setup.wLength;
    // Only header plus data length is cleared, which keeps bytes of an earlier request out of this
    // one; an IN request or a null `out` therefore sends a zero data stage.
    std::fill_n(buffer, length, uint8_t{0});
    kvflt::WriteSetup(buffer, setup);
    uint8_t* data = buffer + kvflt::kRequestDataOffset;
    if (out != nullptr && setup.wLength != 0) std::copy_n(out, setup.wLength, data);
    const Result result = m_engine->SendRequest(buffer, length);
    // The reply is read from the same data area the request went out in, and only on kOk, so `in`
    // is left untouched after a failure.
    if (result == kOk && in != nullptr && setup.wLength != 0) std::copy_n(data, setup.wLength, in);
    return result;
}

// ---- ISP mode ----

Result HubVendorCommand::EnterIspMode(uint8_t mode) {
    // The mode goes in the high byte and 1 in the low byte, e.g. mode 0 gives 0x0001; exit, mask
    // code and hot-plug send the values 0, 2 and 3.
    Result result = SendModeRequest(Word(mode, 1));
    if (result != kOk) return LogStepFailure("kvi::HubVendorCommand::EnterIspMode", __LINE__, result);
    // Entering is complete only once the flash reports not busy.
    result = WaitFlashRegisterStatus(kReadyTimeoutMs);
    if (result != kOk) return LogStepFailure("kvi::HubVendorCommand::EnterIspMode", __LINE__, result);
    return kOk;
}

Result HubVendorCommand::ExitIspMode() {
    const Result result = SendModeRequest(0);
    return result == kOk ? kOk : LogStepFailure("kvi::HubVendorCommand::ExitIspMode", __LINE__, result);
}

Result HubVendorCommand::SwitchToMaskCode() {
    const Result result = SendModeRequest(2);
    return result == kOk ? kOk : LogStepFailure("kvi::HubVendorCommand::SwitchToMaskCode", __LINE__, result);
}

Result HubVendorCommand::AutoHotPlug() {
    const Result result = SendModeRequest(3);
    return result == kOk ? kOk : LogStepFailure("kvi::HubVendorCommand::AutoHotPlug", __LINE__, result);
}

Result HubVendorCommand::SendIspModeRequest(uint16_t value) { return SendModeRequest(value); }

// ---- Flash status and identification ----

Result HubVendorCommand::WaitFlashRegisterStatus(uint32_t timeoutMs) {
    // A zero timeout returns at once, without sending a poll.
    if (timeoutMs == 0) return kTimeout;
    uint32_t waited = 0;
    for (;;) {
        uint8_t status = 0;
        const Result result = Send({kIn, kReadRequest, kStatusPollValue, 0, 1}, nullptr, &status);
        if (result != kOk) return LogStepFailure("kvi::HubVendorCommand::WaitFlashRegisterStatus", __LINE__, result);
        if ((status & kBusyBit) == 0) return kOk;
        platform::Clock().Sleep(kPollIntervalMs);
        waited += kPollIntervalMs;
        // Only sleep time is counted, not transfer time. With 500 ms and 30 ms steps, the flash is
        // polled 17 times and the wait ends when the count reaches 510.
        if (waited >= timeoutMs) return kTimeout;
    }
}

Result HubVendorCommand::GetFlashTableItem(FlashRecord& out, std::vector<FlashId>* answered) {
    const FlashTable* table = FlashTable::GetInstance();
    std::vector<FlashIdCommand> commands;
    // An empty table and a failure to list its commands both give kFlashTableEmpty.
    if (table->IsEmpty() || table->GetCommands(commands) != kOk) return kFlashTableEmpty;
    for (const FlashIdCommand& command : commands) {
        bool found = false;
        FlashId id{};
        // A transfer error ends the search at once. Otherwise each command's ID is recorded before
        // `found` is tested, so `answered` also holds the ID that matched.
        const Result result = IdentifyWith(command, out, id, found);
        if (result != kOk) return LogStepFailure("kvi::HubVendorCommand::GetFlashTableItem", __LINE__, result);
        if (answered != nullptr) answered->push_back(id);
        if (found) return kOk;
    }
    return kDataMismatch;
}

// Sends one identification command and looks the ID of its reply (`id`) up among the command's
// parts.
Result HubVendorCommand::IdentifyWith(const FlashIdCommand& command, FlashRecord& out, FlashId& id, bool& found) {
    const uint8_t opcode = command[0], replyLength = command[1], dummies = command[2];
    // The reply must fit in the engine's request buffer after the header.
    if (m_engine == nullptr || kvflt::kRequestHeaderSize + replyLength > CIspEx::kRequestBufferSize) return kFail;
    std::array<uint8_t, kMaxData> reply{};
    // The low byte of wValue is 2 without dummy cycles and 1 with them.
    const Result result = Send({kIn, kReadRequest, Word(opcode, dummies == 0 ? 2 : 1), 0, replyLength}, nullptr,
                               reply.data());
    if (result != kOk) return result;
    // The ID is the first three reply bytes; with dummy cycles the part clocks (dummies - 1)
    // bytes of nothing before it.
    id = FlashId{};
    // A reply shorter than three bytes leaves the rest of the ID zero.
    std::copy_n(reply.begin(), std::min<size_t>(replyLength, id.size()), id.begin());
    // With 3 dummy cycles the first 2 ID bytes are cleared; with 0 or 1 none are cleared. The
    // count is capped at the ID's three bytes.
    const size_t cleared = dummies > 1 ? std::min<size_t>(dummies - 1u, id.size()) : 0;
    std::fill_n(id.begin(), cleared, uint8_t{0});
    // A failed lookup is not an error: it only leaves `found` false, and the caller tries the next
    // command.
    found = FlashTable::GetInstance()->FindRecord(command, id, out) == kOk;
    return kOk;
}

Result HubVendorCommand::BridgeI2cSlaveKvHub() {
    uint8_t reply[kBridgeReplySize] = {};
    const Result result = Send({kIn, kReadRequest, kBridgeCheckValue, 0, kBridgeReplySize}, nullptr, reply);
    if (result != kOk) return LogStepFailure("kvi::HubVendorCommand::BridgeI2cSlaveKvHub", __LINE__, result);
    for (uint32_t i = 0; i < kBridgeReplySize; ++i) {
        // Any byte off the 55 AA pattern means no slave hub; this result is returned without
        // logging.
        if (reply[i] != kBridgePattern[i % 2]) return kNoController;
    }
    return kOk;
}

// ---- Flash opcodes and data ----

Result HubVendorCommand::SendWriteFunction(uint8_t opcode, uint8_t function) {
    // No data stage: the opcode or value goes in the high byte of wValue and the function code in
    // the low byte.
    return Send({kOut, kWriteRequest, Word(opcode, function), 0, 0});
}

Result HubVendorCommand::WriteFlashStatusRegister(uint8_t value) {
    const Result result = SendWriteFunction(value, kFnStatusWrite);
    return result == kOk ? kOk : LogStepFailure("kvi::HubVendorCommand::WriteFlashStatusRegister", __LINE__, result);
}

Result HubVendorCommand::WriteFlashUnprotected(uint8_t opcode) {
    const Result result = SendWriteFunction(opcode, kFnBareOpcode);
    return result == kOk ? kOk : LogStepFailure("kvi::HubVendorCommand::WriteFlashUnprotected", __LINE__, result);
}

Result HubVendorCommand::ReadFlash(uint16_t value, uint16_t index, uint8_t* buffer, uint16_t n) {
    return Send({kIn, kReadRequest, value, index, n}, nullptr, buffer);
}

Result HubVendorCommand::WriteFlash(uint16_t value, uint16_t index, const uint8_t* data, uint16_t n) {
    return Send({kOut, kWriteRequest, value, index, n}, data);
}

Result HubVendorCommand::VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                       uint8_t* data, uint16_t n) {
    // Goes around Send, so the 256-byte check in Send does not apply here.
    return m_engine != nullptr ? m_engine->VendorRequest(requestType, request, value, index, data, n) : kFail;
}

// ---- Hub registers and the hub's I2C master ----

Result HubVendorCommand::ReadRegister(uint16_t reg, uint8_t* value) {
    // The register number goes in wIndex and one byte is transferred.
    return Send({kIn, kReadRegisterRequest, kRegisterValue, reg, 1}, nullptr, value);
}

Result HubVendorCommand::WriteRegister(uint16_t reg, const uint8_t* value) {
    const uint8_t byte = value != nullptr ? *value : 0;
    return Send({kOut, kWriteRegisterRequest, kRegisterValue, reg, 1}, &byte);
}

// The slave address is the high byte of wValue and the register is the low byte.
Result HubVendorCommand::I2cMasterRead(uint8_t slave, uint8_t reg, uint8_t* buffer, uint16_t n) {
    return Send({kIn, kI2cMasterRequest, Word(slave, reg), 0, n}, nullptr, buffer);
}

Result HubVendorCommand::I2cMasterWrite(uint8_t slave, uint8_t reg, const uint8_t* data, uint16_t n) {
    return Send({kOut, kI2cMasterRequest, Word(slave, reg), 0, n}, data);
}

}  // namespace kvi

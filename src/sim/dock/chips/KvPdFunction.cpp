// The hub maker's Power Delivery controller as its Billboard function over WinUSB: the vendor
// requests the function answers, on the same banks, run state and versions as the bridge view.
#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/dock/chips/KvPdController.h"

namespace sim {
namespace {

// Command codes sit in the wValue low byte. Some codes name different commands by direction;
// kCodeOrErase reads code on IN and erases a bank on OUT.
constexpr uint8_t kSfr = 0x01;
constexpr uint8_t kXData = 0x02;
constexpr uint8_t kFlash = 0x03;
constexpr uint8_t kCodeOrErase = 0x04;
constexpr uint8_t kAdcOrReset = 0x05;
constexpr uint8_t kSinkStatus = 0x06;
constexpr uint8_t kSetSink = 0x07;
constexpr uint8_t kPdoCount = 0x10;
constexpr uint8_t kPdoInformation = 0x11;
constexpr uint8_t kPdoVoltage = 0x12;
constexpr uint8_t kCompareVoltage = 0x13;

// Register 0x9E is answered from the run state, not from sfr.
constexpr uint8_t kRunStateRegister = 0x9E;
constexpr uint8_t kRunStateIsp = 0;
constexpr uint8_t kRunStateNoBank = 1;
constexpr uint8_t kRunStateBank0 = 2;
constexpr uint8_t kRunStateBank1 = 3;
constexpr uint32_t kMemorySize = 0x10000;
// The ISP signature starts at this code-memory address.
constexpr uint16_t kIspSignatureAt = 0x3FF0;
// Flash transfers must start on a multiple of 256 and carry at most 4096 bytes.
constexpr uint32_t kFlashAlignment = 256;
constexpr uint32_t kLargestFlashTransfer = 4096;
constexpr size_t kPdoBytes = 4;

// The sum is taken in uint32_t, so address 0xFFFF with length 1 reaches 0x10000 and fits, while
// length 2 does not.
bool Fits(uint32_t address, uint32_t length) { return address + length <= kMemorySize; }

// Commands whose high byte of wValue carries a field.
bool HasField(bool in, uint8_t command) {
    // kFlash carries a bank in both directions; erase, reset mode and PDO selection carry a field
    // only on OUT.
    return command == kFlash || (!in && (command == kCodeOrErase || command == kAdcOrReset || command == kPdoCount));
}

}  // namespace

bool KvPdController::FunctionRefuse(const char* why, bool in, uint16_t value, uint16_t index, uint16_t length) {
    char text[96];
    // bRequest is 82 for IN and 83 for OUT, and wIndex becomes the violation's address.
    std::snprintf(text, sizeof text, ": %s %s wValue %04X wIndex %04X wLength %u", in ? "C0" : "40",
                  in ? "82" : "83", value, index, length);
    m_violations.Record(ViolationKind::UnknownRequest, index, why + std::string(text));
    return false;
}

bool KvPdController::FunctionRequest(int port, bool in, uint16_t value, uint16_t index, uint16_t length,
                                     uint8_t* data, bool& restarted) {
    // Cleared first, so every failing path reports no restart.
    restarted = false;
    Controller* c = port >= 0 && static_cast<size_t>(port) < m_controllers.size()
                        ? &m_controllers[static_cast<size_t>(port)]
                        : nullptr;
    // An unknown port stalls without a violation.
    if (c == nullptr) return false;
    const uint8_t command = static_cast<uint8_t>(value & 0xFF);
    if (!HasField(in, command) && (value >> 8) != 0)
        return FunctionRefuse("function request with a field it does not have", in, value, index, length);
    return in ? FunctionIn(*c, command, value, index, length, data)
              : FunctionOut(*c, command, value, index, length, data, restarted);
}

uint8_t KvPdController::RunStateRegister(const Controller& c) const {
    // isp is checked first because EnterIsp can set it over a booted bank. A controller out of ISP
    // code with no booted bank booted from the shared flash, since Restart sets isp whenever
    // nothing booted.
    if (c.isp) return kRunStateIsp;
    if (!c.bootedBank) return kRunStateNoBank;
    return *c.bootedBank == 0 ? kRunStateBank0 : kRunStateBank1;
}

bool KvPdController::ReadCodeMemory(const Controller& c, uint16_t address, uint16_t length, uint8_t* data) const {
    if (!Fits(address, length)) return false;
    // Firmware running from a bank shows that bank's bytes as its code memory.
    if (!c.isp && c.bootedBank) {
        std::copy_n(c.banks[*c.bootedBank].begin() + address, length, data);
        return true;
    }
    // Otherwise the memory reads as zeros, with the ISP signature laid in from 0x3FF0 only while
    // in ISP code. Reading 32 bytes at 0x3FE0 places the signature from data[16].
    std::fill_n(data, length, uint8_t{0});
    const std::string& signature = m_settings.billboardIspSignature;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t at = address + i;
        if (c.isp && at >= kIspSignatureAt && at - kIspSignatureAt < signature.size())
            data[i] = static_cast<uint8_t>(signature[at - kIspSignatureAt]);
    }
    return true;
}

bool KvPdController::FunctionIn(Controller& c, uint8_t command, uint16_t value, uint16_t index, uint16_t length,
                                uint8_t* data) {
    auto refuse = [&](const char* why) { return FunctionRefuse(why, true, value, index, length); };
    const std::vector<uint32_t>& pdos = c.facts.pdos;
    switch (command) {
        case kSfr:
            if (length != 1 || index > 0xFF) return refuse("register read of another form");
            // The index > 0xFF check keeps reads inside sfr's 256 entries.
            data[0] = index == kRunStateRegister ? RunStateRegister(c) : c.sfr[index];
            return true;
        case kXData:
            if (length == 0 || !Fits(index, length)) return refuse("external-data read outside the memory");
            std::copy_n(c.xdata.begin() + index, length, data);
            return true;
        case kFlash: return FunctionFlash(c, false, value, index, length, data);
        case kCodeOrErase:
            return ReadCodeMemory(c, index, length, data) || refuse("code read past the code memory");
        case kAdcOrReset:
            // wLength must equal the number of converter bytes exactly.
            if (length != c.facts.adc.size() || index != 0) return refuse("converter read of another form");
            std::copy(c.facts.adc.begin(), c.facts.adc.end(), data);
            return true;
        case kSinkStatus:
            if (length != 1 || index != 0) return refuse("sink status of another form");
            data[0] = c.sink ? m_settings.billboardSinkStatus : m_settings.billboardNotSinkStatus;
            return true;
        case kPdoCount:
            if (length != 1 || index != 0) return refuse("PDO count of another form");
            data[0] = static_cast<uint8_t>(pdos.size());
            return true;
        case kPdoInformation:
            if (length == 0 || length > 0xFF || index != 0) return refuse("PDO list of another form");
            std::fill_n(data, length, uint8_t{0});
            // Packs each PDO low byte first, four bytes per PDO, with zeros past the list. With
            // two PDOs, length 6 gives all of the first PDO and the low two bytes of the second.
            for (size_t i = 0; i < length && i / kPdoBytes < pdos.size(); ++i)
                data[i] = static_cast<uint8_t>(pdos[i / kPdoBytes] >> (8 * (i % kPdoBytes)));
            return true;
        case kPdoVoltage: {
            if (length != 2 || index != 0) return refuse("PDO voltage of another form");
            // Takes bits 10-19 of the selected PDO, sent low byte first; the reply is 0 when c.pdo
            // is past the list.
            const uint32_t units = c.pdo < pdos.size() ? (pdos[c.pdo] >> 10) & 0x3FF : 0;
            data[0] = static_cast<uint8_t>(units);
            data[1] = static_cast<uint8_t>(units >> 8);
            return true;
        }
        case kCompareVoltage:
            if (length != 1 || index != 0) return refuse("voltage comparison of another form");
            data[0] = m_settings.billboardCompareVoltageResult;
            return true;
        default: return refuse("function request not modelled");
    }
}

bool KvPdController::FunctionOut(Controller& c, uint8_t command, uint16_t value, uint16_t index, uint16_t length,
                                 uint8_t* data, bool& restarted) {
    auto refuse = [&](const char* why) { return FunctionRefuse(why, false, value, index, length); };
    const uint8_t field = static_cast<uint8_t>(value >> 8);
    switch (command) {
        case kSfr:
            if (length != 1 || index > 0xFF) return refuse("register write of another form");
            // Writes to 0x9E are accepted and dropped, so the run state always comes from the boot
            // state.
            if (index != kRunStateRegister) c.sfr[index] = data[0];
            return true;
        case kXData:
            if (length == 0 || !Fits(index, length)) return refuse("external-data write outside the memory");
            std::copy_n(data, length, c.xdata.begin() + index);
            return true;
        case kFlash: return FunctionFlash(c, true, value, index, length, data);
        case kCodeOrErase:
            // The field names the bank to erase.
            if (length != 0 || index != 0 || field >= kBanks) return refuse("bank erase of another form");
            if (m_settings.billboardFlashNeedsIspCode && !c.isp) return refuse("bank erase while firmware runs");
            // The tear window covers the whole bank before it is filled with 0xFF.
            BeginBankWrite(c, field, 0, kBankSize);
            std::fill(c.banks[field].begin(), c.banks[field].end(), uint8_t{0xFF});
            return true;
        case kAdcOrReset:
            if (length != 0 || index != 0) return refuse("software reset of another form");
            // The field is the reset mode; a mode FunctionReset rejects is refused here.
            return FunctionReset(c, field, restarted) || refuse("software reset into an unknown mode");
        case kSetSink:
            if (length != 0 || index != 0) return refuse("sink switch of another form");
            if (c.facts.acceptsSink) c.sink = true;
            return true;
        case kPdoCount:
            // On OUT, kPdoCount selects the PDO the field names, which must be in the list.
            if (length != 0 || index != 0 || field >= c.facts.pdos.size()) return refuse("request of a PDO not listed");
            c.pdo = field;
            return true;
        default: return refuse("function request not modelled");
    }
}

bool KvPdController::FunctionFlash(Controller& c, bool write, uint16_t value, uint16_t index, uint16_t length,
                                   uint8_t* data) {
    const int bank = value >> 8;
    // The high byte is the bank. For example, wIndex 0xFF00 with 256 bytes fits, and with 512
    // bytes it does not.
    if (bank >= kBanks || index % kFlashAlignment != 0 || length == 0 || length > kLargestFlashTransfer ||
        !Fits(index, length))
        return FunctionRefuse("flash transfer outside a bank", !write, value, index, length);
    if (m_settings.billboardFlashNeedsIspCode && !c.isp)
        return FunctionRefuse("flash transfer while firmware runs", !write, value, index, length);
    Bank& bytes = c.banks[static_cast<size_t>(bank)];
    if (!write) {
        std::copy_n(bytes.begin() + index, length, data);
        return true;
    }
    // No erase happens here; bytes only lose bits unless kCodeOrErase cleared the bank first.
    BeginBankWrite(c, bank, index, length);
    size_t raised = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if ((data[i] & ~bytes[index + i]) != 0) ++raised;
        bytes[index + i] &= data[i];
    }
    if (raised != 0)
        m_violations.Record(ViolationKind::ProgramOverUnerased, index,
                            std::to_string(raised) + " PD bank byte(s) needed a 0 -> 1 change");
    return true;
}

bool KvPdController::FunctionReset(Controller& c, uint8_t mode, bool& restarted) {
    // Modes 2 and 3 try only that bank, falling to ISP code when it is invalid. Mode 4 reaches ISP
    // code only when billboardIspResetReachesIspCode is set, and otherwise boots by bank order.
    // Any other mode is rejected before a restart.
    Boot boot = Boot::Auto;
    switch (mode) {
        case 2: boot = Boot::Bank0; break;
        case 3: boot = Boot::Bank1; break;
        case 4: boot = m_settings.billboardIspResetReachesIspCode ? Boot::IspCode : Boot::Auto; break;
        default: return false;
    }
    Restart(c, boot);
    // Tells the caller the function re-enumerates.
    restarted = true;
    return true;
}

}  // namespace sim

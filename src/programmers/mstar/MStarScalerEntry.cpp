// The MStar scaler programmer: entering and leaving the serial-debug and ISP modes, the debug
// registers, the flash's write-protect GPIO and the DDC/CI query.
#include "engine/IspEx.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/mstar/MStarScalerCtrl.h"

namespace {

// Request codes and wValues of the scaler's interfaces.
constexpr uint8_t kWriteCode = 0x7E, kReadCode = 0x7D;
// WriteCode and ReadCode pick these when m_busChoice is kAlternateBus.
constexpr uint8_t kAlternateWriteCode = 0x7B, kAlternateReadCode = 0x7A;
// DdcciQuery uses these directly, so the bus choice does not change them.
constexpr uint8_t kDdcciWrite = 0x7C, kDdcciRead = 0x7F;
// wValue selects the interface: 0 for ISP, 1 for serial debug, and 3 for the register select and
// read.
constexpr uint16_t kIspValue = 0x0000;
constexpr uint16_t kSerialDebugValue = 0x0001;
constexpr uint16_t kRegisterValue = 0x0003;
constexpr uint16_t kDdcciReadValue = 0x0001;
// The prefix of register writes and mode commands on the serial-debug interface.
// kRegisterAddressMark has the same value and starts a register-read select.
constexpr uint8_t kCommand = 0x10;
constexpr uint8_t kRegisterAddressMark = 0x10;
constexpr uint32_t kRepeatGapMs = 1;
constexpr uint32_t kSettleMs = 200;
constexpr uint32_t kDdcciGapMs = 120;
// IspAttempt runs at most this many times per EnterIspMode.
constexpr int kAttempts = 2;

// Both keys go out through SendTwice: this one on the serial-debug interface and kIspKey on the
// ISP interface.
const std::vector<uint8_t> kSerialDebugKey = {'S', 'E', 'R', 'D', 'B'};
const std::vector<uint8_t> kIspKey = {'M', 'S', 'T', 'A', 'R'};

// The write-protect GPIO of a chip type: output register H:L, output-enable register H:e.
struct WriteProtectGpio {
    int type;
    uint8_t high, low, enable, outputBits, enableMask;
};
// DisableWriteProtect ORs outputBits into register high:low and ANDs enableMask into high:enable.
// In every row, enableMask is outputBits inverted, so the bits set in the output register are
// cleared in the enable register. A type without a row makes DisableWriteProtect fail.
constexpr WriteProtectGpio kGpios[] = {
    {1, 0x1B, 0x26, 0x28, 0x06, 0xF9},  {13, 0x1B, 0x26, 0x28, 0x01, 0xFE}, {2, 0x02, 0x26, 0x28, 0x01, 0xFE},
    {5, 0x04, 0x26, 0x28, 0x01, 0xFE},  {51, 0x04, 0x26, 0x28, 0x01, 0xFE}, {54, 0x04, 0x26, 0x28, 0x01, 0xFE},
    {7, 0x04, 0x34, 0x36, 0x10, 0xEF},  {11, 0x04, 0x34, 0x36, 0x10, 0xEF}, {8, 0x02, 0x00, 0x01, 0x21, 0xDE},
    {9, 0x04, 0x41, 0x45, 0x04, 0xFB},  {10, 0x02, 0x20, 0x22, 0x0A, 0xF5}, {12, 0x02, 0x02, 0x03, 0x01, 0xFE},
};

// A linear search that returns the first row of the type, or null.
const WriteProtectGpio* GpioOf(int type) {
    for (const WriteProtectGpio& gpio : kGpios) {
        if (gpio.type == type) return &gpio;
    }
    return nullptr;
}

void Sleep(uint32_t ms) { platform::Clock().Sleep(ms); }

}  // namespace

// ---- serial-debug and ISP transfers ----

uint8_t CMStarScalerCtrl::WriteCode() const { return m_busChoice == kAlternateBus ? kAlternateWriteCode : kWriteCode; }
uint8_t CMStarScalerCtrl::ReadCode() const { return m_busChoice == kAlternateBus ? kAlternateReadCode : kReadCode; }

bool CMStarScalerCtrl::SerialDebugWrite(const std::vector<uint8_t>& bytes) {
    // A copy of the bytes is kept in m_staging before they are sent.
    m_staging = bytes;
    return Transfer(false, WriteCode(), kSerialDebugValue, bytes.data(), static_cast<uint16_t>(bytes.size()), nullptr);
}

bool CMStarScalerCtrl::IspWrite(const std::vector<uint8_t>& bytes) {
    m_staging = bytes;
    return Transfer(false, WriteCode(), kIspValue, bytes.data(), static_cast<uint16_t>(bytes.size()), nullptr);
}

bool CMStarScalerCtrl::IspRead(uint8_t* out, uint16_t length) {
    return Transfer(true, ReadCode(), kIspValue, nullptr, length, out);
}

// Sends each byte as a serial-debug write of its own; `failText` names the byte that failed.
bool CMStarScalerCtrl::SendBytesOneByOne(const std::vector<uint8_t>& bytes, const char* failText) {
    // Stops at the first byte that fails; that byte fills failText's %02X.
    for (uint8_t b : bytes) {
        if (!SerialDebugWrite({b})) {
            Debug(failText, b);
            return false;
        }
    }
    return true;
}

bool CMStarScalerCtrl::SendTwice(bool isp, const std::vector<uint8_t>& bytes) {
    // The first send's result is ignored, and only the second one, 1 ms later, decides.
    isp ? IspWrite(bytes) : SerialDebugWrite(bytes);
    Sleep(kRepeatGapMs);
    return isp ? IspWrite(bytes) : SerialDebugWrite(bytes);
}

// ---- debug registers ----

bool CMStarScalerCtrl::ReadDebugRegister(const Address& address, uint8_t& value) {
    // A read is two transfers on wValue 3: a select of 0x10 followed by the address bytes, then a
    // one-byte read.
    std::vector<uint8_t> select = {kRegisterAddressMark};
    select.insert(select.end(), address.begin(), address.end());
    if (!Transfer(false, WriteCode(), kRegisterValue, select.data(), static_cast<uint16_t>(select.size()), nullptr))
        return false;
    return Transfer(true, ReadCode(), kRegisterValue, nullptr, 1, &value);
}

bool CMStarScalerCtrl::WriteDebugRegister(const Address& address, uint8_t value) {
    // Unlike a read, a write goes out on the serial-debug interface as 0x10, the address and the
    // value, e.g. {0x10, 0x1B, 0x26, v}.
    std::vector<uint8_t> bytes = {kCommand};
    bytes.insert(bytes.end(), address.begin(), address.end());
    bytes.push_back(value);
    return SerialDebugWrite(bytes);
}

bool CMStarScalerCtrl::CheckDebugRegister(const Address& address, uint8_t expected, const char* failText) {
    uint8_t value = 0;
    // A failed read and a wrong value both log failText and return false.
    if (!ReadDebugRegister(address, value) || value != expected) {
        Debug("%s", failText);
        return false;
    }
    return true;
}

bool CMStarScalerCtrl::ReadRegisterAndWriteBack(uint8_t n) {
    const Address address = {n, 0xA8};
    uint8_t value = 0;
    if (!ReadDebugRegister(address, value)) return false;
    // Clears bit 1: a register value of 0x07 becomes 0x05, which is read back after 200 ms.
    const uint8_t cleared = static_cast<uint8_t>(value & 0xFD);
    if (!WriteDebugRegister(address, cleared)) return false;
    Sleep(kSettleMs);
    return CheckDebugRegister(address, cleared, "[Scaler] Read Verify Reg Value Fail.\n");
}

bool CMStarScalerCtrl::PauseR2CPU() {
    const Address address = {0x00, 0x10, 0x0F, 0xD7};
    uint8_t value = 0;
    if (!ReadDebugRegister(address, value)) return false;
    // Sets bit 7 of the four-byte address: 0x12, for example, becomes 0x92.
    const uint8_t paused = static_cast<uint8_t>(value | 0x80);
    if (!WriteDebugRegister(address, paused)) return false;
    Sleep(kSettleMs);
    if (!CheckDebugRegister(address, paused, "[Scaler] Read Verify Reg 0x100FD7 Value Fail.\n")) return false;
    Debug("[Scaler] Pause R2 CPU Done.\n");
    return true;
}

// The output register is changed before the enable register, and both are read back at the end.
// For type 1, an output of 0x00 becomes 0x06 and an enable of 0xFF becomes 0xF9.
bool CMStarScalerCtrl::DisableWriteProtect() {
    const WriteProtectGpio* gpio = GpioOf(m_chipType);
    if (gpio == nullptr) {
        Debug("[Scaler] Not specify CPU Type");
        return false;
    }
    const Address output = {gpio->high, gpio->low};
    const Address enable = {gpio->high, gpio->enable};
    uint8_t out = 0, en = 0;
    if (!ReadDebugRegister(output, out)) {
        Debug("[Scaler] Unable to read Write Protect [Out]");
        return false;
    }
    out = static_cast<uint8_t>(out | gpio->outputBits);
    if (!WriteDebugRegister(output, out)) {
        Debug("[Scaler] Unable to disable Write Protect [Out]");
        return false;
    }
    if (!ReadDebugRegister(enable, en)) {
        Debug("[Scaler] Unable to read Write Protect [Enable]");
        return false;
    }
    en = static_cast<uint8_t>(en & gpio->enableMask);
    if (!WriteDebugRegister(enable, en)) {
        Debug("[Scaler] Unable to disable Write Protect [Enable]");
        return false;
    }
    return CheckDebugRegister(output, out, "[Scaler] Read Verify GPIO_Out Reg Value Fail.\n") &&
           CheckDebugRegister(enable, en, "[Scaler] Read Verify GPIO_Enable Reg. Value Fail.\n");
}

bool CMStarScalerCtrl::SwitchI2cBusToCh0() {
    // Sent only for MST9U and TSUM_G, during IspAttempt.
    return SendBytesOneByOne({0x80, 0x82, 0x84, 0x51, 0x7F, 0x37, 0x61}, "[Scaler] Unable to send I2C Bus Ctrl #%02X");
}

bool CMStarScalerCtrl::SwitchI2cBusToCh4() {
    // Sent only for MST9U, after the write protect is released.
    return SendBytesOneByOne({0x80, 0x82, 0x85, 0x53, 0x7F}, "[Scaler] Unable to send I2C Bus Ctrl #%02X");
}

bool CMStarScalerCtrl::SendIicBusCtrl() {
    return SendBytesOneByOne({0x35, 0x71}, "[Scaler] Unable to send I2C Bus Ctrl #%02X");
}

// ---- DDC/CI ----

bool CMStarScalerCtrl::DdcciQuery(uint8_t code, uint8_t (&reply)[64]) {
    // The last byte is the XOR of the first six. For code 7: 0x6E ^ 0x51 ^ 0x83 ^ 0xCD ^ 0x01 ^
    // 0x07 = 0x77.
    uint8_t message[7] = {0x6E, 0x51, 0x83, 0xCD, 0x01, code, 0};
    for (int i = 0; i < 6; ++i) message[6] ^= message[i];
    // There is a 120 ms gap before the write, between the write and the read, and after the read.
    Sleep(kDdcciGapMs);
    const bool sent = Transfer(false, kDdcciWrite, 0, message, sizeof message, nullptr);
    Sleep(kDdcciGapMs);
    // The 64-byte reply is read only when the message went out.
    const bool read = sent && Transfer(true, kDdcciRead, kDdcciReadValue, nullptr, sizeof reply, reply);
    Sleep(kDdcciGapMs);
    return sent && read;
}

// ---- the modes ----

// One attempt to stop the scaler and release the flash. `retry`: the failure may pass on a
// second attempt.
bool CMStarScalerCtrl::IspAttempt(bool& retry) {
    // retry becomes true only once the key, single-step, bus-control and TSUM register steps have
    // passed. A failure in the write protect step or in PauseR2CPU allows a second attempt, while
    // a failure of the MST9U bus switch does not.
    retry = false;
    if (!SendTwice(false, kSerialDebugKey)) {
        Debug("[Scaler] Unable to enter Serial Debug mode\n");
        return false;
    }
    // The two single-step writes are sent in this order, and the second is skipped if the first
    // fails.
    if (!SerialDebugWrite({kCommand, 0xC0, 0xC1, 0x53}) || !SerialDebugWrite({kCommand, 0x1F, 0xC1, 0x53})) {
        Debug("[Scaler] Unable to enter Single Step mode\n");
        return false;
    }
    if ((m_chipType == kTypeMst9u || m_chipType == kTypeTsumG) && !SwitchI2cBusToCh0()) return false;
    if (!SerialDebugWrite({kCommand, 0x00, 0x00, 0x00})) {
        Debug("[Scaler] Unable to enter Single Step mode\n");
        return false;
    }
    if (!SendIicBusCtrl()) return false;
    if (m_tsum && (!ReadRegisterAndWriteBack(6) || !ReadRegisterAndWriteBack(7))) return false;
    retry = true;
    if (!DisableWriteProtect()) return false;
    // Every chip other than MST9U is done once its write protect is released.
    if (m_chipType != kTypeMst9u) return true;
    retry = false;
    if (!SwitchI2cBusToCh4() || !SendIicBusCtrl()) return false;
    retry = true;
    return PauseR2CPU();
}

bool CMStarScalerCtrl::EnterIspMode(const kvi::KvDevice* device) {
    // The driver is opened anew and the device's hub found again in the new list.
    if (m_engine == nullptr || !m_engine->OpenDevice() || kvi::Failed(m_engine->SelectHubByDevice(device))) {
        Debug("[Scaler] Unable to open the hub\n");
        return false;
    }
    // The index is taken again after the reopen, since the hub list was rebuilt.
    m_hubIndex = m_engine->CurrentHubIndex();
    uint8_t reply[64] = {};
    // The query's result is ignored, so a failed query leaves the zeroed reply and gives a bank
    // state of 0.
    DdcciQuery(7, reply);
    const bool late = reply[0] == 'o' && reply[1] != 0;
    // With 'o' and a nonzero second byte, the marker is read from bytes 7 and 8; otherwise from
    // bytes 4 and 5.
    const uint8_t first = reply[late ? 7 : 4], second = reply[late ? 8 : 5];
    // Marker AA 55 gives 1, 55 AA gives 2, and anything else gives 0.
    m_bankState = first == 0xAA && second == 0x55 ? 1 : first == 0x55 && second == 0xAA ? 2 : 0;
    bool entered = false;
    for (int attempt = 0; attempt < kAttempts && !entered; ++attempt) {
        bool retry = false;
        entered = IspAttempt(retry);
        if (entered) break;
        if (!retry) return false;
        // The modes are left before the second attempt so it starts from the same state.
        ExitIspMode();
    }
    if (!entered) return false;
    // The ISP key goes out only after an attempt has succeeded.
    if (!SendTwice(true, kIspKey)) {
        Debug("[Scaler] Unable to send Enter ISP Mode");
        return false;
    }
    Debug("[Scaler] Enter ISP Mode Done.\n");
    return true;
}

bool CMStarScalerCtrl::ExitIspMode() {
    // The three exit writes always run in this order, each result is logged as 1 or 0, and the
    // method always returns true.
    Debug("[Scaler] Exit Single Step mode: %d\n", SerialDebugWrite({kCommand, 0xC0, 0xC1, 0xFF}) ? 1 : 0);
    Debug("[Scaler] Exit Serial Debug mode: %d\n", SerialDebugWrite({'E'}) ? 1 : 0);
    Debug("[Scaler] Exit ISP mode: %d\n", IspWrite({'$'}) ? 1 : 0);
    return true;
}

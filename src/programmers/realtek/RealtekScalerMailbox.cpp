// The Realtek scaler programmer: the mailbox of the scaler's microcontroller, which names the bank
// a dual-bank update writes and confirms the new bank after its restart. A command byte goes to
// register 0xCA of device 0x6A; the answer starts with 0xCA once the microcontroller is ready.

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/ProgrammerLog.h"
#include "programmers/realtek/RealtekScalerCtrl.h"

namespace kvi {
namespace {

constexpr int kTries = 200;
constexpr uint8_t kProbeRegister = 0x23;
constexpr uint8_t kSwitchRegister = 0x71;
constexpr uint8_t kCommandRegister = 0xCA;
constexpr uint8_t kReadyRegister = 0x71;
constexpr uint8_t kAnswerMark = 0xCA;
constexpr uint8_t kSwitchToMailbox[] = {0x81, 0xAA, 0x34};
constexpr uint32_t kCommandWaitMs = 50;
constexpr uint32_t kConfirmWaitMs = 10;

// Mailbox commands.
constexpr uint8_t kAskReady = 1;
constexpr uint8_t kAskStartBank = 2;
constexpr uint8_t kAskUserFlag = 4;
constexpr uint8_t kAskNewBankState = 6;
constexpr uint8_t kConfirmNewBank = 7;

constexpr const char* kBeforeName = "kvi::RealtekScalerCtrl::NewDifferBankBeforeIsp";
constexpr const char* kAfterName = "kvi::RealtekScalerCtrl::NewDifferBankAfterIsp";

}  // namespace

Result RealtekScalerCtrl::MailboxCommand(uint8_t command, uint32_t sleepMs, uint8_t replyRegister, uint8_t* reply,
                                         uint16_t length, const char* name) {
    for (int i = 0; i < kTries; ++i) {
        Result r = WriteRegister(kMailboxDevice, kCommandRegister, command);
        if (Failed(r)) return LogStepFailure(name, __LINE__, r);
        platform::Clock().Sleep(sleepMs);
        r = ReadRegister(kMailboxDevice, replyRegister, reply, length);
        if (Failed(r)) return LogStepFailure(name, __LINE__, r);
        if (reply[0] == kAnswerMark && (command != kAskReady || reply[1] == 0x00)) return kOk;
    }
    return kNoController;
}

// The microcontroller answers on 0x6E while it runs its firmware; it is asked to open the mailbox
// at 0x6A unless that answers already.
Result RealtekScalerCtrl::OpenMailbox() {
    uint8_t probe = 0;
    bool onMcuAddress = false;
    int tries = 0;
    for (; tries < kTries; ++tries) {
        if (Succeeded(ReadRegister(kMcuDevice, kProbeRegister, &probe, 1))) {
            onMcuAddress = true;
            break;
        }
        if (Succeeded(ReadRegister(kMailboxDevice, kProbeRegister, &probe, 1))) break;
    }
    if (tries == kTries) return kNoController;
    if (!onMcuAddress) return kOk;
    for (int i = 0; i < kTries; ++i) {
        const Result r = WriteRegister(kMcuDevice, kSwitchRegister, kSwitchToMailbox, sizeof kSwitchToMailbox);
        if (Failed(r)) return LogStepFailure(kBeforeName, __LINE__, r);
        platform::Clock().Sleep(kCommandWaitMs);
        if (Succeeded(ReadRegister(kMailboxDevice, kProbeRegister, &probe, 1))) return kOk;
    }
    return kNoController;
}

Result RealtekScalerCtrl::NewDifferBankBeforeIsp() {
    Log(kLogTrace, "%s\n", kBeforeName);
    Result r = OpenMailbox();
    if (Failed(r)) return r;
    uint8_t reply[5] = {};
    r = MailboxCommand(kAskReady, kCommandWaitMs, kReadyRegister, reply, 2, kBeforeName);
    if (Failed(r)) return r;
    r = MailboxCommand(kAskStartBank, kCommandWaitMs, kCommandRegister, reply, 4, kBeforeName);
    if (Failed(r)) return r;
    m_startBank = reply[1];
    r = MailboxCommand(kAskUserFlag, kCommandWaitMs, kCommandRegister, reply, 5, kBeforeName);
    if (Failed(r)) return r;
    m_userFlagAddress = BigEndian32(reply + 1);
    return kOk;
}

Result RealtekScalerCtrl::NewDifferBankAfterIsp() {
    Log(kLogTrace, "%s\n", kAfterName);
    uint8_t reply[5] = {};
    Result r = MailboxCommand(kAskNewBankState, kConfirmWaitMs, kCommandRegister, reply, sizeof reply, kAfterName);
    if (Failed(r)) return r;
    // The high nibble reports a new bank that did not start well.
    if ((reply[1] & 0xF0) != 0) return kNoController;
    r = WriteRegister(kMailboxDevice, kCommandRegister, kConfirmNewBank);
    return Failed(r) ? LogStepFailure(kAfterName, __LINE__, r) : kOk;
}

}  // namespace kvi

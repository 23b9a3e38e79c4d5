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

// The microcontroller answers on 0x6E while it runs its firmware, on 0x6A once its mailbox is open;
// kNoController: nobody answered any of the presence reads.
Result RealtekScalerCtrl::FindMcu(bool& onMcuAddress) {
    uint8_t probe = 0;
    for (int i = 0; i < kTries; ++i) {
        onMcuAddress = Succeeded(ReadRegister(kMcuDevice, kProbeRegister, &probe, 1));
        if (onMcuAddress || Succeeded(ReadRegister(kMailboxDevice, kProbeRegister, &probe, 1))) return kOk;
    }
    return kNoController;
}

// Asks the microcontroller on 0x6E to open the mailbox at 0x6A. kNoController: the microcontroller
// took every request to open it and the mailbox never answered; a request it did not take is a
// fault of the transfer and ends the asking with its code.
Result RealtekScalerCtrl::OpenMailbox() {
    uint8_t probe = 0;
    for (int i = 0; i < kTries; ++i) {
        const Result r = WriteRegister(kMcuDevice, kSwitchRegister, kSwitchToMailbox, sizeof kSwitchToMailbox);
        if (Failed(r)) return LogStepFailure(kBeforeName, __LINE__, r);
        platform::Clock().Sleep(kCommandWaitMs);
        if (Succeeded(ReadRegister(kMailboxDevice, kProbeRegister, &probe, 1))) return kOk;
    }
    return kNoController;
}

// A question the microcontroller acknowledged and never carried out reads the previous answer,
// which starts with 0xCA as well; the previous one, command 1's, would name bank 0 whichever bank
// the scaler runs. The start bank is taken once two askings in a row name the same bank.
Result RealtekScalerCtrl::AskStartBank() {
    uint8_t reply[4] = {};
    int named = -1;
    for (int i = 0; i < kTries; ++i) {
        const Result r = MailboxCommand(kAskStartBank, kCommandWaitMs, kCommandRegister, reply, sizeof reply, kBeforeName);
        if (Failed(r)) return r;
        if (reply[1] == named) {
            m_startBank = reply[1];
            return kOk;
        }
        named = reply[1];
    }
    return kNoController;
}

// The answer to a question that was never carried out is the start bank's: its bank number in the
// address's top byte puts it past the 24-bit addresses of the ISP interface. Bank 0 gives 0 (no
// flag: the microcontroller does not take the new bank) or an address inside the image, whose
// read-back before the flag then fails.
Result RealtekScalerCtrl::AskUserFlagAddress() {
    uint8_t reply[5] = {};
    const Result r = MailboxCommand(kAskUserFlag, kCommandWaitMs, kCommandRegister, reply, sizeof reply, kBeforeName);
    if (Failed(r)) return r;
    const uint32_t address = BigEndian32(reply + 1);
    if (address > kAddressSpace - sizeof(uint16_t)) {
        DebugPrint(kLogError | kLogEcho, "%s User Flag Address 0x%X is out of the flash!", kBeforeName, address);
        return kNoController;
    }
    m_userFlagAddress = address;
    return kOk;
}

Result RealtekScalerCtrl::NewDifferBankBeforeIsp(bool& mailboxSilent) {
    Log(kLogTrace, "%s\n", kBeforeName);
    bool onMcuAddress = false;
    Result r = FindMcu(onMcuAddress);
    if (Succeeded(r) && onMcuAddress) r = OpenMailbox();
    // Only polls that ran their course unanswered make a silent mailbox.
    mailboxSilent = r == kNoController;
    if (Failed(r)) return r;
    uint8_t reply[2] = {};
    r = MailboxCommand(kAskReady, kCommandWaitMs, kReadyRegister, reply, sizeof reply, kBeforeName);
    if (Succeeded(r)) r = AskStartBank();
    if (Succeeded(r)) r = AskUserFlagAddress();
    return r;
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

// The Power Delivery programmer through the hub's bridge request: every request goes to the
// engine's current hub, which forwards it to the controller that the port selection names. Each
// request opens the filter driver, selects the hub and closes the driver again.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/Log.h"
#include "engine/IspEx.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Host.h"
#include "programmers/pd/KvPdCtrl.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

// Updates, erases and resets a Power Delivery controller behind a hub through engine requests
// addressed by hub index, after PdSelect names the controller's port. PrepareIsp_I2c brings the
// controller into ISP mode. When it already reports state 0 this is direct; otherwise it goes
// through the sink request, a possible client question and polling, with the running block read
// first when pdRecovery is 1. The update then writes, reads back and compares whole banks, saving
// the running image first where the running block calls for it. The callback record's percent
// carries progress between the engine's read and write calls.
constexpr uint32_t kSinkSettleMs = 2000;
// Pause between the erase write and the status request in EraseBank_I2c.
constexpr uint32_t kBankEraseSettleMs = 50;
// After EnterPDISPMode the running state is polled up to 9 times, 100 ms apart, so for about 0.9 s
// at the most.
constexpr int kIspEntryPolls = 9;
constexpr uint32_t kIspEntryPollMs = 100;
// The read after an erase fetches 16 bytes and reports progress up to 10.
constexpr uint8_t kEraseCheckPercent = 10;
constexpr int kEraseCheckLength = 16;
constexpr uint32_t kSignatureReadLength = 256;
// BankSigned_I2c presets the status to this; a status still holding it afterwards was never filled
// by the request.
constexpr int kStatusUnread = -1;
// Sink statuses that MayGoOnAfterSink takes for firmware of the old kind.
constexpr uint8_t kSinkReported80 = 0x80;
constexpr uint8_t kSinkReported00 = 0x00;

// Running-block codes of the version reply: firmware without two-bank recovery, booted from bank
// 1, booted from bank 0.
constexpr uint8_t kBlockNoRecovery = 1;
constexpr uint8_t kBlockRunsBank1 = 2;
constexpr uint8_t kBlockRunsBank0 = 3;
// Reads of the running block until two in a row agree, at the most.
constexpr int kRunningBlockReads = 4;

// Progress points for WriteBank_I2c: the first and second bank of a two-bank update, or the only
// bank, so the figures rise across banks.
constexpr PdBankProgress kFirstOfTwo = {30, 30, 60, 60};
constexpr PdBankProgress kSecondOfTwo = {80, 90, 90, 100};
constexpr PdBankProgress kOnlyBank = {60, 60, 90, 100};

// Output longer than 95 characters is cut short by snprintf.
void Print(const char* format, int value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    platform::Console().Write(text);
}

}  // namespace

// ---- version ----

Result KvPdCtrl::ReadVersion_I2c(IspItem& item) {
    // Without the engine's request buffer no request is made.
    if (m_engine->RequestBuffer() == nullptr) return kFail;
    uint8_t reply[pd_bridge::kVersionSize] = {};
    const Result r = m_engine->VendorRequest(kvflt::kRequestTypeVendorIn, pd_bridge::kRequest, pd_bridge::kVersion, 0,
                                             reply, sizeof reply);
    if (Failed(r)) return LogStepFailure("kvi::KvPdCtrl::ReadVersion", __LINE__, r);
    // item.Version comes from the selected port. PdPortsReported gets one bit per port whose
    // version is nonzero, so only port 1 reporting gives 2.
    item.Version = EncodeVersion(pd_bridge::VersionOfPort(reply, item.PdIndex), false);
    item.PdPortsReported = 0;
    for (int port = 0; port < 2; ++port) {
        if (pd_bridge::VersionOfPort(reply, port) != 0) item.PdPortsReported |= static_cast<uint8_t>(1u << port);
    }
    return kOk;
}

// ---- into the ISP code ----

bool KvPdCtrl::MayGoOnAfterSink(uint8_t status) {
    // A controller that reports it is a sink goes on without any question.
    if (status == pd_bridge::kSinkStatusSink) return true;
    const bool oldFirmwareState = status == kSinkReported80 || status == kSinkReported00;
    CallbackRecord& record = Record();
    // Old-kind statuses with m_blockOldSinkFail set stop after the client is told, whatever it
    // answers.
    if (oldFirmwareState && m_blockOldSinkFail) {
        record.status = kPdSinkOther;
        RaiseWithRecord(kCbPdQuestion);
        return false;
    }
    // Nobody can say that no power adapter is attached: stop.
    if (!HasCallback()) {
        Log(kLogError, "%s(), Return Value = 0x%x\n", "SetPdToSinkProcess_I2C", status);
        return false;
    }
    // The client learns which status was seen: any status not of the old kind as kPdSinkOther,
    // 0x80 as kPdSinkReported80 and 0x00 as kPdSinkReported00. Only a nonzero answer goes on.
    record.status = !oldFirmwareState ? kPdSinkOther : status == kSinkReported80 ? kPdSinkReported80 : kPdSinkReported00;
    RaiseWithRecord(kCbPdQuestion);
    return record.answer != 0;
}

bool KvPdCtrl::SetPdToSinkProcess_I2C(int hub) {
    if (!m_engine->SetPdToSink(hub)) return false;
    platform::Clock().Sleep(kSinkSettleMs);
    char status = 0;
    if (!m_engine->GetPdToSinkStatus(hub, status)) return false;
    if (!MayGoOnAfterSink(static_cast<uint8_t>(status))) return false;
    // The record is reset for the steps after the sink question: status 1, and progress from 0.
    Record().status = 1;
    Record().percent = 0;
    platform::Clock().Sleep(m_delayBeforeEnterIspMs);
    if (!m_engine->EnterPDISPMode(hub)) return false;
    // PrepareIsp_I2c takes state 0 for the ISP code; a state that stays nonzero through every
    // poll, or a failed read, ends in false.
    for (int i = 0; i < kIspEntryPolls; ++i) {
        platform::Clock().Sleep(kIspEntryPollMs);
        int state = 1;
        if (!m_engine->ReadRunningState(hub, state)) return false;
        if (state == 0) return true;
    }
    return false;
}

Result KvPdCtrl::PrepareIsp_I2c(int hub, uint8_t* block, Result blockFailure, Result sinkFailure,
                                Result ispFailure, bool confirmBlock) {
    int state = 0;
    if (!m_engine->ReadRunningState(hub, state)) return kUsbRequestFailed;
    // The controller already runs its ISP code, so there is no block read and no sink request, and
    // the caller's block keeps its initial value.
    if (state == 0) return m_engine->EnterPDISPMode(hub) ? kOk : ispFailure;
    // The running block is read only with pdRecovery 1 and a block to fill, before the sink
    // request and the ISP entry.
    if (block != nullptr && m_engine->Settings().pdRecovery == 1) {
        const bool read = confirmBlock ? ReadConfirmedRunningBlock(hub, *block) : m_engine->PdReadTheRunningBlock(hub, *block);
        if (!read) return blockFailure;
    }
    return SetPdToSinkProcess_I2C(hub) ? kOk : sinkFailure;
}

// The running block decides which bank is saved before which is rewritten. A read that the hub
// acknowledged and never carried out brings back no code of the controller's (all ones, or the
// previous reply), and a code it does not know would rewrite bank 0 without saving what runs
// there: the code is taken once two reads in a row give the same one.
bool KvPdCtrl::ReadConfirmedRunningBlock(int hub, uint8_t& block) {
    // Empty at first, so the first read never counts as a match: codes 3, 2, 2 give 2 on the third
    // read, while 3, 2, 3, 2 give false after four reads.
    std::optional<uint8_t> previous;
    for (int read = 0; read < kRunningBlockReads; ++read) {
        uint8_t code = 0;
        if (!m_engine->PdReadTheRunningBlock(hub, code)) return false;
        if (previous == code) {
            block = code;
            return true;
        }
        previous = code;
    }
    return false;
}

// ---- erase ----

bool KvPdCtrl::EraseBank_I2c(int hub, int bank) {
    // The bank counts as erased once this 0xFF chunk is written, the status is read and 16 bytes
    // are read back; success depends only on each of the three requests going through.
    static constexpr uint8_t kErased[pd_bridge::kOneChunkSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (!m_engine->WriteFw(hub, bank, kErased)) return false;
    platform::Clock().Sleep(kBankEraseSettleMs);
    int status = 0;
    if (!m_engine->PdGetStatus(hub, bank, status)) return false;
    std::array<uint8_t, pd_bridge::kChunkSize> check{};
    return m_engine->ReadFw(hub, bank, check.data(), kEraseCheckLength, Record().percent, kEraseCheckPercent);
}

Result KvPdCtrl::EraseFlash_I2c(const IspItem& item) {
    const int hub = m_engine->CurrentHubIndex();
    if (!m_engine->PdSelect(hub, item.PdIndex)) return kPdFirmwareFailed;
    m_engine->SetOpenPerCommand(true);
    // No block is passed, so an erase never reads the running block, and every failure becomes
    // kPdFirmwareFailed.
    if (PrepareIsp_I2c(hub, nullptr, kPdFirmwareFailed, kPdFirmwareFailed, kPdFirmwareFailed) != kOk)
        return kPdFirmwareFailed;
    // ISP mode is entered again between the two banks, and bank 1 is left alone when bank 0 fails.
    if (!EraseBank_I2c(hub, 0) || !m_engine->EnterPDISPMode(hub) || !EraseBank_I2c(hub, 1)) return kPdFirmwareFailed;
    // Ports are shown counted from 1.
    Print("Pd %02d erase firmware success, please re-plug the device.\n", item.PdIndex + 1);
    return kOk;
}

// ---- update ----

Result KvPdCtrl::WriteBank_I2c(int hub, int bank, std::span<const uint8_t> image, const PdBankProgress& steps) {
    const int length = static_cast<int>(image.size());
    // The image is written and read back whole. Each step has its own failure code, so a caller
    // can tell a failed write from a failed read or a mismatch.
    Progress(steps.before, 100, nullptr);
    if (!m_engine->WriteFw(hub, bank, image.data(), length, Record().percent, steps.writeEnd)) return kWriteFailed;
    int status = 0;
    if (!m_engine->PdGetStatus(hub, bank, status)) return kPdBridgeStatusUnreadable;
    Progress(steps.readBefore, 100, nullptr);
    std::vector<uint8_t> back(image.size());
    if (!m_engine->ReadFw(hub, bank, back.data(), length, Record().percent, steps.readEnd)) return kFlashReadFailed;
    return std::equal(back.begin(), back.end(), image.begin()) ? kOk : kDataMismatch;
}

Result KvPdCtrl::UpdateByRunningBlock(int hub, uint8_t block, std::span<const uint8_t> image) {
    Result r = kOk;
    switch (block) {
        case kBlockNoRecovery:
            Log(kLogError, "%s() PD I2C recovery is not supported by this FW version!\n", "Isp_I2c");
            return kPdRecoveryUnsupported;
        // With bank 1 running, bank 0 is written first and bank 1 second, with ISP mode entered
        // again between them.
        case kBlockRunsBank1:
            r = WriteBank_I2c(hub, 0, image, kFirstOfTwo);
            if (r != kOk) return r;
            if (!m_engine->EnterPDISPMode(hub)) return kPdNoIspMode;
            return WriteBank_I2c(hub, 1, image, kSecondOfTwo);
        case kBlockRunsBank0: {
            // The running image is saved into bank 1 before bank 0 is rewritten; only a copy
            // whose checksum holds, so that a chunk misread on the way never becomes the backup.
            int status = 0;
            std::vector<uint8_t> running(kMaxImageSize);
            // The start and end percent are the same, so reading the running image moves no
            // progress.
            uint8_t percent = Record().percent;
            if (!m_engine->PdGetStatus(hub, 0, status) ||
                !m_engine->ReadFw(hub, 0, running.data(), static_cast<int>(running.size()), percent, percent) ||
                !CheckImageSignature(running))
                return kFlashReadFailed;
            // The running copy is cut to the length its signature gives before its checksum is
            // checked and it is written.
            running.resize(SignedImageLength(running));
            if (!ChecksumHolds(running)) return kFlashReadFailed;
            if (!m_engine->EnterPDISPMode(hub)) return kPdNoIspMode;
            r = WriteBank_I2c(hub, 1, running, kFirstOfTwo);
            if (r != kOk) return r;
            if (!m_engine->EnterPDISPMode(hub)) return kPdNoIspMode;
            return WriteBank_I2c(hub, 0, image, kSecondOfTwo);
        }
        // Any other code writes bank 0 only, with nothing saved first.
        default: return WriteBank_I2c(hub, 0, image, kOnlyBank);
    }
}

Result KvPdCtrl::Isp_I2c(IspItem& item) {
    const char* name = "kvi::KvPdCtrl::Isp_I2c";
    Result r = LoadFile(item.FwPath, 0);
    if (Failed(r)) return r;
    r = RefuseDamagedFile();
    if (Failed(r)) return LogStepFailure(name, __LINE__, r);
    const int hub = m_engine->CurrentHubIndex();
    if (!m_engine->PdSelect(hub, item.PdIndex)) return LogStepFailure(name, __LINE__, kUsbRequestFailed);
    Progress(10, 100, nullptr);
    const std::span<uint8_t> image = FileData();
    // The checksum is stamped into the loaded data before anything is written, so the read-back
    // comparison includes it.
    StampChecksum(image);
    m_engine->SetOpenPerCommand(true);
    // When the controller already runs its ISP code the block is never read, and this value makes
    // a recovery update write bank 0 and then bank 1.
    uint8_t block = kBlockRunsBank1;
    r = PrepareIsp_I2c(hub, &block, kPdRunningBlockUnreadable, kPdNotSink, kPdNoIspMode, true);
    if (r != kOk) return LogStepFailure(name, __LINE__, r);
    Progress(20, 100, nullptr);
    // Without recovery, bank 1 is erased, and bank 0 is written after m_delayAfterEraseMs and a
    // fresh ISP entry.
    if (m_engine->Settings().pdRecovery == 1) {
        r = UpdateByRunningBlock(hub, block, image);
    } else {
        Progress(30, 100, nullptr);
        if (!EraseBank_I2c(hub, 1)) return LogStepFailure(name, __LINE__, kEraseFailed);
        platform::Clock().Sleep(m_delayAfterEraseMs);
        r = m_engine->EnterPDISPMode(hub) ? WriteBank_I2c(hub, 0, image, kOnlyBank) : kPdNoIspMode;
    }
    if (r != kOk) return LogStepFailure(name, __LINE__, r);
    // The done event goes out with the record's percent, which is then cleared for the next use.
    if (HasCallback()) {
        RaiseWithRecord(kCbPdBridgeDone);
        Record().percent = 0;
    }
    return kOk;
}

// ---- reset ----

Result KvPdCtrl::BankSigned_I2c(int hub, int bank, bool& signedImage) {
    int status = kStatusUnread;
    m_engine->PdGetStatus(hub, bank, status);
    // Only an unread status stops here; the signature check then reads the first 256 bytes of the
    // bank.
    if (status == kStatusUnread) return kPdBridgeStatusUnreadable;
    std::array<uint8_t, kSignatureReadLength> head{};
    m_engine->ReadFw(hub, bank, head.data(), static_cast<int>(head.size()), Record().percent, 100);
    signedImage = CheckImageSignature(head);
    return kOk;
}

Result KvPdCtrl::Reset_I2c(const IspItem& item) {
    const int hub = m_engine->CurrentHubIndex();
    if (!m_engine->PdSelect(hub, item.PdIndex)) return kUsbRequestFailed;
    m_engine->SetOpenPerCommand(true);
    // ResetOption 0 resets the hub at once; any other value first needs a signed image in bank 0
    // or bank 1.
    if (item.ResetOption != 0) {
        uint8_t block = 0;
        // Every failure while preparing becomes kUsbRequestFailed.
        Result r = PrepareIsp_I2c(hub, &block, kUsbRequestFailed, kUsbRequestFailed, kUsbRequestFailed);
        if (r != kOk) return r;
        bool signedImage = false;
        // The loop stops at the first signed bank, so bank 1 is looked at only when bank 0 is
        // unsigned.
        for (int bank = 0; bank < 2 && !signedImage; ++bank) {
            r = BankSigned_I2c(hub, bank, signedImage);
            if (r != kOk) return r;
        }
        if (!signedImage) return kPdBankSignatureBad;
    }
    if (!m_engine->PdHubSoftwareReset(hub)) {
        Log(kLogError, "%s() PD HubSoftwareReset failed!\n", "Reset_I2c");
        return kUsbRequestFailed;
    }
    Print("PD %d reset success.\n", item.PdIndex + 1);
    return kOk;
}

}  // namespace kvi

// The Power Delivery programmer over WinUSB: the controller reached as the hub maker's
// Billboard/Power Delivery function, its two banks written in 4096-byte chunks. A software reset
// makes the function leave the bus and come back; its table slot is looked up by instance ID after
// every opening of the table.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/SleepHelpers.h"
#include "engine/IspEx.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/pd/KvPdCtrl.h"
#include "usb/WinUsbDevices.h"
#include "usb/WinUsbPdCommands.h"

namespace kvi {
namespace {

// Updates, erases and resets a Power Delivery controller through WinUSB table handles, with the
// engine's settings steering retries, pauses and bank choice. Every slot first opens the table and
// finds the device's handle. ModelIntoIspCode then checks the model, stores in m_runStatus what
// the controller runs and, unless it already runs its ISP code, leaves the firmware by an ADC
// check, a plain reset or the sink request; WaitForIspCode then finds the controller again. The
// bank routines erase, write in chunks, read back and compare, choosing banks from the stored run
// status. Retry counters and the callback record's status and percent carry over between these
// calls.
constexpr uint32_t kSinkSettleMs = 2000;
// WaitForIspCode tries this many rounds, each pausing kReturnPauseMs before opening the table and
// again after a miss, so there are about ten seconds of pauses at the most.
constexpr int kReturnRounds = 5;
constexpr uint32_t kReturnPauseMs = 1000;
// Retried multiplies the engine's retryTimeInterval by this: an interval of 2 waits 100 ms after
// each failed attempt.
constexpr uint32_t kRetryUnitMs = 50;
// CheckAdc takes an adapter to be attached when reading byte 0 reaches 60 or byte 4 reaches 10;
// both must stay below these limits.
constexpr uint8_t kAdcLimitByte0 = 60;
constexpr uint8_t kAdcLimitByte4 = 10;
// CheckD1D2Model accepts a model byte only when both of these bits are clear: 0x04 passes, while
// 0x05 and 0x06 do not.
constexpr uint8_t kModelBits = 0x03;
// Sink statuses that stop SetPdToSinkProcess_Billboard whatever the client answers.
constexpr uint8_t kSinkRefused0 = 0;
constexpr uint8_t kSinkRefused2 = 2;
// Reset_Billboard reads this many bytes from the start of each bank to check its signature.
constexpr uint32_t kSignatureLength = 256;
// Values CheckPdStatus gives back: the controller runs its ISP code, or runs from bank 0 or bank
// 1.
constexpr int32_t kRunsIspCode = 0;
constexpr int32_t kRunsBank0 = 1;
constexpr int32_t kRunsBank1 = 2;

uint16_t VendorOf(const KvDevice& device) { return device.Info().VendorId(); }
uint16_t ProductOf(const KvDevice& device) { return device.Info().ProductId(); }

// The device's slot in the open table; kNoWinUsbHandle when it holds none.
platform::WinUsbHandle SlotHandle(const KvDevice& device) {
    return WinUsbDeviceHandle(FindWinUsbDeviceIndex(device.Info().InstanceId));
}

}  // namespace

// Keeps the record's percent in step with the reported progress, so a later callback carries the
// same figure.
void KvPdCtrl::SetProgress(uint8_t percent) {
    Record().percent = percent;
    Progress(percent, 100, nullptr);
}

// Without a registered callback nothing is raised, and the record stays as the caller set it.
void KvPdCtrl::RaiseWithRecord(int eventType) {
    if (HasCallback()) RaiseEvent(eventType, &Record());
}

// Calls attempt up to maxRetryTimes times and stops at the first success. Each failure adds one to
// counter and then sleeps, the last failure too. With maxRetryTimes 0 or less the attempt never
// runs and false comes back; a negative retryTimeInterval counts as 0.
template <typename Attempt>
bool KvPdCtrl::Retried(uint32_t& counter, Attempt attempt) {
    const EngineSettings& settings = m_engine->Settings();
    for (int32_t t = 0; t < settings.maxRetryTimes; ++t) {
        if (attempt()) return true;
        ++counter;
        platform::Clock().Sleep(static_cast<uint32_t>(std::max(0, settings.retryTimeInterval)) * kRetryUnitMs);
    }
    return false;
}

// Compares by object address: only a different KvDevice object clears the run status and both
// retry counters, so repeated calls for the same object keep counting.
void KvPdCtrl::IsSameDevice(const KvDevice& device) {
    if (&device == m_lastDevice) return;
    m_lastDevice = &device;
    m_runStatus = 0;
    m_readRetries = 0;
    m_writeRetries = 0;
}

// A table that fails to open is closed again and gives kNoWinUsbHandle. A table that opens but
// holds no slot for this instance ID also gives kNoWinUsbHandle, and it stays open. Auto-suspend
// is turned off only on a handle that was found.
platform::WinUsbHandle KvPdCtrl::OpenHandle(const KvDevice& device, uint16_t vendor, uint16_t product) {
    int count = 0;
    if (!OpenWinUsbDevices(count, vendor, product)) {
        Log(kLogError | kLogEcho, "ERROR! KV6910 or driver doesn't exist!");
        CloseWinUsbDevices();
        return platform::kNoWinUsbHandle;
    }
    const platform::WinUsbHandle handle = SlotHandle(device);
    if (handle != platform::kNoWinUsbHandle) SetAutoSuspendOff(handle);
    return handle;
}

// ---- version ----

Result KvPdCtrl::ReadVersion_Billboard(const KvDevice& device, IspItem& item) {
    {
        // The lock covers only the opening of the table; the slot lookup and the version request
        // run after it is released.
        UCriticalSectionLock hold(m_lock);
        int count = 0;
        if (!OpenWinUsbDevices(count, VendorOf(device), ProductOf(device))) {
            item.Version = 0;
            CloseWinUsbDevices();
            return kPdOpenFailed;
        }
    }
    const platform::WinUsbHandle handle = SlotHandle(device);
    if (handle == platform::kNoWinUsbHandle) return kPdOpenFailed;
    SetAutoSuspendOff(handle);
    std::string text;
    uint8_t version[2] = {};
    GetCurrentFwVersion(handle, text, version);
    // The first reply byte is the high one: {0x12, 0x34} encodes 0x1234.
    item.Version = EncodeVersion(static_cast<uint16_t>(version[0] << 8 | version[1]), true);
    return kOk;
}

// ---- the controller into its ISP code ----

bool KvPdCtrl::CheckD1D2Model(platform::WinUsbHandle handle) {
    if (handle == platform::kNoWinUsbHandle) return false;
    uint8_t model = 0xFF;
    // A failed read refuses the model before its bits are looked at.
    return ReadxData(handle, kPdModelAddress, model) && (model & kModelBits) == 0;
}

Result KvPdCtrl::CheckAdc(platform::WinUsbHandle handle) {
    std::array<uint8_t, 6> readings{};
    // A failed ADC read counts as an attached adapter, so the controller is never reset into its
    // ISP code without readings.
    if (!ReadAdc(handle, readings)) {
        Log(kLogError, "Read ADC failed!\n");
        return kPdAdapterAttached;
    }
    // Readings under both limits, such as 59 and 9, let the reset go ahead.
    if (readings[0] >= kAdcLimitByte0 || readings[4] >= kAdcLimitByte4) return kPdAdapterAttached;
    SoftwareReset(handle, kPdResetIspCode);
    return kOk;
}

Result KvPdCtrl::SetPdToSinkProcess_Billboard(platform::WinUsbHandle handle, const KvDevice& device) {
    SetPDtoSink_WinUSB(handle);
    // The controller gets two seconds to act on the sink request before its status is asked for.
    platform::Clock().Sleep(kSinkSettleMs);
    uint8_t status = 0;
    CallbackRecord& record = Record();
    if (GetPDtoSinkStatus_WinUSB(handle, status)) {
        // Statuses 0 and 2 stop the update after the client is told with kPdSinkOther; any other
        // status that can be read resets the controller into its ISP code.
        if (status == kSinkRefused0 || status == kSinkRefused2) {
            record.status = kPdSinkOther;
            RaiseWithRecord(kCbPdQuestion);
            return kStoppedPdNotSink;
        }
        SoftwareReset(handle, kPdResetIspCode);
        return kOk;
    }
    // No status: only a client that confirms there is no power adapter lets the update go on.
    const platform::WinUsbHandle again = OpenHandle(device, VendorOf(device), ProductOf(device));
    if (again == platform::kNoWinUsbHandle) return kStoppedPdNotSink;
    // With old-status refusals blocked, or no callback to ask, the update stops; RaiseWithRecord
    // does nothing when there is no callback.
    if (m_blockOldSinkFail || !HasCallback()) {
        record.status = kPdSinkOther;
        RaiseWithRecord(kCbPdQuestion);
        return kStoppedPdNotSink;
    }
    // The client sees kPdSinkReported80 and must set a nonzero answer in the record. The reset
    // then goes to the handle just looked up, not the one passed in.
    record.status = kPdSinkReported80;
    RaiseWithRecord(kCbPdQuestion);
    if (record.answer == 0) return kStoppedPdNotSink;
    SoftwareReset(again, kPdResetIspCode);
    return kOk;
}

Result KvPdCtrl::LeaveFirmware(platform::WinUsbHandle handle, const KvDevice& device, bool mayReset) {
    // When m_readAdc is set, the ADC check comes first and replaces both other ways out of the
    // firmware. Erase passes mayReset false, so it never takes the plain-reset path.
    if (m_readAdc) return CheckAdc(handle);
    if (mayReset && m_skipSetPdToSink) {
        SoftwareReset(handle, kPdResetIspCode);
        return kOk;
    }
    // m_delayBeforeSinkS is in seconds.
    platform::Clock().Sleep(m_delayBeforeSinkS * 1000);
    return SetPdToSinkProcess_Billboard(handle, device);
}

Result KvPdCtrl::WaitForIspCode(const KvDevice& device, platform::WinUsbHandle& handle, Result failure) {
    // The reset makes the function leave the bus, so the table is closed here and reopened each
    // round instead of reusing the old handle.
    CloseWinUsbDevices();
    for (int round = 0; round < kReturnRounds; ++round) {
        platform::Clock().Sleep(kReturnPauseMs);
        int count = 0;
        const platform::WinUsbHandle back = OpenWinUsbDevices(count, VendorOf(device), ProductOf(device))
                                                ? SlotHandle(device)
                                                : platform::kNoWinUsbHandle;
        // A missing slot counts as status -1, which no case matches, so the round repeats like any
        // other unknown status.
        const int status = back != platform::kNoWinUsbHandle ? CheckPdStatus(back) : -1;
        // Back in firmware from either bank means the reset did not reach the ISP code: the
        // caller's failure comes back at once, with no further rounds.
        if (status == kRunsBank0 || status == kRunsBank1) return failure;
        // Only here is the caller's handle replaced; the table stays open for the steps that
        // follow.
        if (status == kRunsIspCode) {
            SetAutoSuspendOff(back);
            handle = back;
            return kOk;
        }
        // Not back yet: the next round looks for it afresh.
        CloseWinUsbDevices();
        platform::Clock().Sleep(kReturnPauseMs);
    }
    return failure;
}

Result KvPdCtrl::IntoIspCode(const KvDevice& device, platform::WinUsbHandle& handle, bool mayReset, Result failure) {
    // m_runStatus keeps what ran before any reset. UpdateBanks_Billboard and Isp_Billboard later
    // choose banks from it, even though the controller by then runs its ISP code.
    m_runStatus = CheckPdStatus(handle);
    if (m_runStatus == kRunsIspCode) return kOk;
    const Result r = LeaveFirmware(handle, device, mayReset);
    // A refusal from leaving the firmware is returned as it is; the controller is looked for again
    // only after a successful exit.
    return r != kOk ? r : WaitForIspCode(device, handle, failure);
}

Result KvPdCtrl::ModelIntoIspCode(const KvDevice& device, platform::WinUsbHandle& handle, bool mayReset) {
    // The model is checked on the handle before anything is reset, and a refusal skips the ISP
    // entry.
    if (!CheckD1D2Model(handle)) {
        Log(kLogError | kLogEcho, "ERROR! CheckD1D2Model Failed!");
        return kPdFirmwareFailed;
    }
    SetProgress(20);
    return IntoIspCode(device, handle, mayReset, kPdFirmwareFailed);
}

// ---- chunked transfers ----

bool KvPdCtrl::ReadData_Billboard(platform::WinUsbHandle handle, int bank, std::span<uint8_t> out) {
    // Zeroing first means a read that stops early leaves zeros, not stale bytes, after the last
    // chunk copied.
    std::fill(out.begin(), out.end(), uint8_t{0});
    const int32_t pauseUs = m_engine->Settings().readTimeInterval;
    std::array<uint8_t, kPdFlashChunk> chunk{};
    bool ok = true;
    for (uint32_t at = 0; at < out.size(); at += kPdFlashChunk) {
        // Each chunk is read whole into the buffer from offset at; failures add to m_readRetries,
        // which persists across calls.
        ok = Retried(m_readRetries, [&] { return ReadSpiFlash(handle, static_cast<uint8_t>(bank), at, chunk); });
        if (!ok) {
            Log(kLogError, "%s() ReadSpiFlash cnt:%u fail.", "kvi::KvPdCtrl::ReadData_Billboard", at / kPdFlashChunk);
            break;
        }
        // Only the bytes that fit are copied: for 10000 bytes the chunks start at 0, 4096 and
        // 8192, and the last copies 1808.
        std::copy_n(chunk.begin(), std::min<size_t>(kPdFlashChunk, out.size() - at), out.begin() + at);
        if (pauseUs > 0) SleepMicroseconds(static_cast<uint32_t>(pauseUs));
    }
    // The record's status reports the read retries counted so far, whether the read succeeded or
    // not.
    Record().status = m_readRetries;
    RaiseWithRecord(kCbPdReadRetries);
    return ok;
}

bool KvPdCtrl::WriteData_Billboard(platform::WinUsbHandle handle, int bank, std::span<const uint8_t> data) {
    const char* name = "kvi::KvPdCtrl::WriteData_Billboard";
    const int32_t pauseUs = m_engine->Settings().writeTimeInterval;
    const uint8_t b = static_cast<uint8_t>(bank);
    std::array<uint8_t, kPdFlashChunk> chunk{};
    auto piece = [&](uint32_t at) {
        // Zeroing first keeps bytes of an earlier chunk out of the buffer. The returned span
        // covers only the n bytes of this chunk, so the last one is sent short.
        chunk.fill(0);
        const size_t n = std::min<size_t>(kPdFlashChunk, data.size() - at);
        std::copy_n(data.begin() + at, n, chunk.begin());
        return std::span<uint8_t>(chunk.data(), n);
    };
    // Chunk 0 carries the signature: it goes last, so the bank stays unsigned until the rest is in.
    const uint32_t chunks = static_cast<uint32_t>((data.size() + kPdFlashChunk - 1) / kPdFlashChunk);
    for (uint32_t k = 1; k < chunks; ++k) {
        const uint32_t at = k * kPdFlashChunk;
        if (!Retried(m_writeRetries, [&] { return WriteSpiFlash(handle, b, at, piece(at)); })) {
            Log(kLogError, "%s() WriteSpiFlash cnt:%u fail.", name, k);
            Record().status = m_writeRetries;
            RaiseWithRecord(kCbPdWriteRetries);
            return false;
        }
        if (pauseUs > 0) SleepMicroseconds(static_cast<uint32_t>(pauseUs));
    }
    // Chunk 0 is written with a single attempt outside Retried; empty data writes nothing and
    // fails.
    const bool ok = !data.empty() && WriteSpiFlash(handle, b, 0, piece(0));
    if (!ok) Log(kLogError, "%s() WriteSpiFlash cnt:%u fail.", name, chunks);
    Record().status = m_writeRetries;
    RaiseWithRecord(kCbPdWriteRetries);
    return ok;
}

// ---- banks ----

bool KvPdCtrl::EraseBank_Billboard(platform::WinUsbHandle handle, int bank) {
    // The erase goes through Retried, and its failures add to m_readRetries.
    if (Retried(m_readRetries, [&] { return EraseSpiFlash(handle, static_cast<uint8_t>(bank)); })) return true;
    Log(kLogError, "%s() Erase block %d fail.", "kvi::KvPdCtrl::Erase_Billboard", bank);
    return false;
}

bool KvPdCtrl::UpdateSingleBlock_Billboard(platform::WinUsbHandle handle, int bank, std::span<const uint8_t> data) {
    const char* name = "kvi::KvPdCtrl::UpdateSingleBlock_Billboard";
    // Unlike the chunk writes, this erase gets one attempt.
    if (!EraseSpiFlash(handle, static_cast<uint8_t>(bank))) {
        Log(kLogError, "%s() EraseSpiFlash fail.", name);
        return false;
    }
    if (!WriteData_Billboard(handle, bank, data)) return false;
    // The read-back covers exactly the bytes written, so the comparison ends with the data.
    std::vector<uint8_t> back(data.size());
    if (!ReadData_Billboard(handle, bank, back)) return false;
    if (std::equal(back.begin(), back.end(), data.begin())) return true;
    Log(kLogError, "%s() verify fail.", name);
    return false;
}

bool KvPdCtrl::UpdateBanks_Billboard(platform::WinUsbHandle handle, std::span<const uint8_t> image) {
    SetProgress(30);
    std::vector<int> banks;
    std::vector<uint8_t> running;
    // m_runStatus is what ran before IntoIspCode reset the controller; any value other than the
    // three cases writes nothing.
    switch (m_runStatus) {
        case kRunsIspCode: {
            SetProgress(50);
            const int32_t choice = m_engine->Settings().bbRecovery;
            // bbRecovery 1 writes bank 1 only, 2 writes bank 0 then bank 1, and any other value
            // writes bank 0 only.
            banks = choice == 1 ? std::vector<int>{1} : choice == 2 ? std::vector<int>{0, 1} : std::vector<int>{0};
            break;
        }
        case kRunsBank0: {
            // The running image is kept in bank 1 while bank 0 is rewritten; without a readable,
            // signed image whose checksum holds there nothing is touched.
            std::array<uint8_t, kPdFlashChunk> head{};
            // Only the first chunk is read at first, to find the signature and the image length it
            // gives; the whole image is then read at that length.
            if (!ReadSpiFlash(handle, 0, 0, head) || !CheckImageSignature(head)) return false;
            running.resize(SignedImageLength(head));
            SetProgress(50);
            if (!ReadData_Billboard(handle, 0, running) || !ChecksumHolds(running)) return false;
            SetProgress(70);
            if (!UpdateSingleBlock_Billboard(handle, 1, running)) return false;
            SetProgress(90);
            banks = {0};
            break;
        }
        // With bank 1 running, only bank 0 is rewritten, so bank 1 keeps the image that ran.
        case kRunsBank1:
            SetProgress(50);
            banks = {0};
            break;
        default: return false;  // nothing known of what runs: nothing is written
    }
    for (size_t i = 0; i < banks.size(); ++i) {
        // Progress reaches 70 before the second of two banks, or before bank 1 written alone; bank
        // 0 written first keeps the figure already shown.
        if (i > 0 || banks[i] == 1) SetProgress(70);
        if (!UpdateSingleBlock_Billboard(handle, banks[i], image)) return false;
    }
    SetProgress(100);
    return true;
}

// ---- the slots ----

Result KvPdCtrl::Erase_Billboard(const KvDevice& device) {
    IsSameDevice(device);
    // Erase opens the fixed Billboard vendor and product IDs rather than the device's own.
    platform::WinUsbHandle handle = OpenHandle(device, kBillboardVendor, kBillboardProduct);
    if (handle == platform::kNoWinUsbHandle) return kPdFirmwareFailed;
    // With mayReset false, leaving the firmware goes through the ADC check or the sink request.
    const Result r = ModelIntoIspCode(device, handle, false);
    if (r != kOk) return r;
    // Bank 1 is erased only after bank 0 succeeds; the reset then asks for bank 0.
    if (!EraseBank_Billboard(handle, 0) || !EraseBank_Billboard(handle, 1)) return kPdFirmwareFailed;
    SoftwareReset(handle, kPdResetBank0);
    return kOk;
}

Result KvPdCtrl::Isp_Billboard(const KvDevice& device, IspItem& item) {
    IsSameDevice(device);
    // The file is loaded and checked before any device is opened, so a bad file touches nothing.
    const Result loaded = LoadFile(item.FwPath, 0);
    if (Failed(loaded)) return loaded;
    const Result checked = RefuseDamagedFile();
    if (Failed(checked)) return checked;
    platform::WinUsbHandle handle = OpenHandle(device, VendorOf(device), ProductOf(device));
    // Retry counters restart for every update, even for the same device object that IsSameDevice
    // leaves alone.
    m_readRetries = 0;
    m_writeRetries = 0;
    if (handle == platform::kNoWinUsbHandle) return kPdFirmwareFailed;
    const std::span<uint8_t> image = FileData();
    // The checksum is stamped into the loaded data through the span, so what is written and
    // compared later includes it.
    StampChecksum(image);
    const Result r = ModelIntoIspCode(device, handle, true);
    if (r != kOk) return r;
    bool written = false;
    // Mode 0 picks banks from the run status. Other modes erase bank 1, unless the controller
    // already ran its ISP code, and then update bank 0.
    if (item.Mode == 0) {
        written = UpdateBanks_Billboard(handle, image);
    } else {
        written = (m_runStatus == kRunsIspCode || EraseSpiFlash(handle, 1)) &&
                  UpdateSingleBlock_Billboard(handle, 0, image);
    }
    if (!written) return kPdFirmwareFailed;
    RaiseWithRecord(kCbPdWinUsbDone);
    // Any nonzero ResetOption leaves the controller in its ISP code.
    if (item.ResetOption == 0) SoftwareReset(handle, kPdResetBank0);
    return kOk;
}

Result KvPdCtrl::Reset_Billboard(const KvDevice& device, const IspItem& item) {
    // IsSameDevice is not called here: run status and retry counters stay as the previous call
    // left them.
    platform::WinUsbHandle handle = OpenHandle(device, VendorOf(device), ProductOf(device));
    if (handle == platform::kNoWinUsbHandle) return kPdDeviceNotBack;
    // ResetOption 0 boots bank 0 without looking at any signature.
    if (item.ResetOption == 0) {
        SoftwareReset(handle, kPdResetBank0);
        return kOk;
    }
    const Result r = IntoIspCode(device, handle, true, kPdDeviceNotBack);
    if (r != kOk) return r;
    static constexpr uint8_t kBootModes[] = {kPdResetBank0, kPdResetBank1};
    std::vector<uint8_t> head(kSignatureLength);
    // Bank 0 is tried before bank 1 and the first signed one is booted; a failed read stops with
    // kPdDeviceNotBack.
    for (int bank = 0; bank < 2; ++bank) {
        if (!ReadData_Billboard(handle, bank, head)) return kPdDeviceNotBack;
        if (!CheckImageSignature(head)) continue;
        SoftwareReset(handle, kBootModes[bank]);
        return kOk;
    }
    return kPdBankSignatureBad;
}

}  // namespace kvi

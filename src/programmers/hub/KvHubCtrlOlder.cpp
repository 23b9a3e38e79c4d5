// The hub programmer's road for the older chip kinds: the engine describes the image and matches
// it with the hub, then its flash flows write the banks the image's kind and the item's mode ask
// for; the hub leaves ISP mode afterwards. No writer erases more than the bank it writes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/ProgramVersion.h"
#include "engine/HubWritePlan.h"
#include "engine/IspEx.h"
#include "engine/KvBinInfo.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr const char* kIspName = "kvi::KvHubCtrl::Isp";
constexpr uint32_t kSpiImageLength = 0x6000;
constexpr uint32_t kKb = 1024;
constexpr uint32_t kWriterPauseMs = 1000;
constexpr int kBankCodeFirst = 2;      // kinds 7 and 9, mode 1: bank 0 only
constexpr int kXromHostCodeFirst = 0x22;  // kind 11, mode 1: XROM bank 0 and HOST bank 2
// The high nibbles of a bank code that name host-bridge banks.
constexpr int kEveryHostCode[] = {0x10, 0x20, 0x40};
// The series whose banks the hub's XROM and HOST bank query names.
constexpr int32_t kSeriesXromHostBanks = 3;
constexpr size_t kVendorBanksChar = 10;
constexpr int kPhaseNotice = 8;
constexpr uint8_t kEraseSectors = 1;

// The tool identification and the date the older hubs' images carry.
struct ToolStamp {
    char tool[16] = {};
    char date[16] = {};
};

ToolStamp CurrentStamp() {
    ToolStamp stamp;
    std::string version;
    GetProgramVersion(version);
    std::snprintf(stamp.tool, sizeof stamp.tool, "12%s0", version.c_str());
    const platform::LocalTime t = platform::Clock().Now();
    std::snprintf(stamp.date, sizeof stamp.date, "%04d%02d%02d%02d%02d", std::clamp(t.year, 0, 9999),
                  std::clamp(t.month, 0, 99), std::clamp(t.day, 0, 99), std::clamp(t.hour, 0, 99),
                  std::clamp(t.minute, 0, 99));
    return stamp;
}

// `bytes` padded with 0xFF (or cut) to `length`.
std::vector<uint8_t> PaddedCopy(std::span<const uint8_t> bytes, uint32_t length) {
    std::vector<uint8_t> copy(length, 0xFF);
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), length), copy.begin());
    return copy;
}

// The bank image's size the image's header declares.
uint32_t DeclaredSize(const KvBinInfo& info) { return static_cast<uint32_t>(std::max(info.sizeKb, 0)) * kKb; }

// The engine's chip kinds whose bank image takes its size from the image's header (the board is
// not matched yet when the older road judges a file).
bool EngineKindSizedByHeader(int kind) { return kind == 11 || (kind >= 13 && kind <= 16); }

// The bank image a file of the described kind becomes: the header's size, or the kind's fixed one.
// Every step of the older road that asks where the bank image ends and its tail begins asks here.
uint32_t BankImageSize(const KvBinInfo& info) {
    return EngineKindSizedByHeader(info.chipKind) ? DeclaredSize(info) : HubWritePlan::RegionSize(info.chipKind, 0);
}

// Kinds 7 and 9 write a working copy of their fixed size, nothing of what follows it in the file;
// the road of the others writes what follows as a host-bridge image, which only kind 11 has.
bool WritesHostTail(int kind) { return kind != 7 && kind != 9; }
constexpr int kHostTailKind = 11;

Result EngineResult(bool written) { return written ? kDoneResetDue : kHubWriteFailed; }

}  // namespace

Result KvHubCtrl::IspOlderHub(const KvDevice* device, IspItem* item) {
    CIspEx& engine = *CIspEx::GetInstance();
    const int h = engine.CurrentHubIndex();
    KvBinInfo info;
    Result r = DescribeOlderImage(*item, h, info);
    if (Failed(r)) return r;
    if (!item->SerialNumber.empty()) engine.Settings().serialNumber = item->SerialNumber;
    const std::span<uint8_t> file = FileData();
    NoteOlderWrite(info);
    Record().percent = 0;
    const int kind = info.chipKind;
    if (kind == 7 || kind == 9) {
        const int code = item->Mode == kModeBankA ? kBankCodeFirst : engine.QueryValidBanks(h, kind);
        // No bank code: the query could not open the device or enter ISP mode, so nothing was
        // written (kEnterIspFailed says that), and the hub goes back to its firmware.
        if (code == 0) return LeaveIspModeRefused(h, kEnterIspFailed);
        r = WriteSpiImage(h, kind, PaddedCopy(file, kSpiImageLength), code);
    } else if (WritesXromBanks(*device, kind)) {
        const int code = item->Mode == kModeBankA ? kXromHostCodeFirst : engine.CheckFlashBanks(h);
        const uint32_t size = BankImageSize(info);
        engine.SetImageSize(static_cast<int32_t>(size));
        r = WriteXromBanks(h, kind, PaddedCopy(file, size), code);
        const std::span<const uint8_t> tail = TailAfter(file, size);
        if (Succeeded(r) && !tail.empty()) r = WriteHostRegionBanks(h, tail, code, true);
    } else {
        r = IspImageBanks(device, item, h, info);
        FinishOlderWrite(h, kind);
        return r;
    }
    if (Succeeded(r)) FinishOlderWrite(h, kind);
    return r;
}

Result KvHubCtrl::DescribeOlderImage(const IspItem& item, int hub, KvBinInfo& info) {
    const Result r = DescribeOlderFile(item, info);
    return Failed(r) ? r : MatchOlderImage(hub, info);
}

Result KvHubCtrl::DescribeOlderFile(const IspItem& item, KvBinInfo& info) {
    // The engine's flows write a hub's own image (with, after a kind-11 one, its host-bridge
    // image): a file of another component has no writer here.
    if (item.Type != ComponentType::Hub) {
        DebugPrint(kErrorText,
                   "Image refused: the road of this hub's chip writes hub images only (a host-bridge image after a "
                   "kind 11 hub image, in the same file), no %s image of its own; mode 5 writes one alone.",
                   ComponentName(item.Type));
        return kImageInvalid;
    }
    Result r = LoadFile(item.FwPath, 0);
    if (Failed(r)) return r;
    const std::span<uint8_t> file = FileData();
    if (CISP::GetBinInfo(file.data(), file.size(), &info) == 0) {
        Log(kLogError, "%s() GetBinInfo failed!\n", "Isp");
        DebugPrint(kErrorText, "Image refused: the file holds %u bytes, too few to describe a hub image.",
                   static_cast<uint32_t>(file.size()));
        return kImageInvalid;
    }
    // Everything the file alone tells comes before the first request to the hub.
    return JudgeOlderFile(file, info);
}

Result KvHubCtrl::JudgeOlderFile(std::span<const uint8_t> file, const KvBinInfo& info) {
    // These kinds take their bank image's size from the header: a bank must hold it, and the file
    // must hold it whole. Where the bank image ends, the tail begins.
    const uint32_t size = BankImageSize(info);
    Result r = kOk;
    if (EngineKindSizedByHeader(info.chipKind)) {
        r = RefuseDeclaredSize("its", size, HubWritePlan::BankLimit(info.chipKind), "bank of its hub");
        if (Failed(r)) return r;
    }
    r = RequireWholeImage(EngineKindSizedByHeader(info.chipKind), static_cast<uint32_t>(file.size()), size);
    if (Failed(r)) return r;
    // The file's own checksum, before anything patches the image or seals it anew.
    r = RefuseDamagedImage(file, size);
    if (Failed(r)) return r;
    // What follows the bank image: kinds 7 and 9 write their bank image alone; kind 11 writes a
    // host-bridge image after it; the engine writes nothing after the others' images.
    const std::span<const uint8_t> tail = TailAfter(file, size);
    if (tail.empty() || !WritesHostTail(info.chipKind)) return kOk;
    if (info.chipKind == kHostTailKind) return JudgeHostImage(tail, size);
    return RefuseTail(tail, kBankImage, size, kImageTooLarge, "the engine writes nothing after this hub's image");
}

Result KvHubCtrl::MatchOlderImage(int hub, const KvBinInfo& info) {
    CIspEx& engine = *CIspEx::GetInstance();
    int hubKind = CHIP_ID_UNKNOWN;
    if (engine.MatchBinFile(hub, info, hubKind) == 0) return kOk;
    Log(kLogError, "%s() MatchBinFile failed!\n", "Isp");
    // The chip is identified through its flash part: a part the table does not know leaves the
    // chip unknown, which is no fault of the file.
    if (!engine.UnknownFlashPart().empty()) {
        SayUnknownFlashPart(engine.UnknownFlashPart());
        return LeaveIspModeRefused(hub, kFlashReadFailed);
    }
    DebugPrint(kErrorText, "Image refused: it is no image for this hub's chip, its package or its bonding.");
    return LeaveIspModeRefused(hub, kImageHubMismatch);
}

Result KvHubCtrl::LeaveIspModeRefused(int hub, Result refusal) {
    // Identifying the hub has put it into ISP mode; nothing was erased, and it goes back to its
    // firmware.
    if (!CIspEx::GetInstance()->ModifyHubIspMode(hub, true)) DebugPrint(kErrorText, kReplugLine);
    return refusal;
}

// What IspOlderHub refuses before its first write, asked without writing: the description, the
// file's judgement and the match, then the engine's own refusals for the image its writer would
// get; a refusal leaves the hub out of ISP mode.
Result KvHubCtrl::CheckOlderImage(const KvDevice& device, const IspItem& item) {
    const int h = CIspEx::GetInstance()->CurrentHubIndex();
    KvBinInfo info;
    Result r = DescribeOlderImage(item, h, info);
    if (Failed(r)) return r;
    r = CheckOlderWrite(device, item, h, info);
    return Failed(r) ? LeaveIspModeRefused(h, r) : r;
}

// The engine's own refusals for the image its writer would get, after the match.
Result KvHubCtrl::CheckOlderWrite(const KvDevice& device, const IspItem& item, int h, const KvBinInfo& info) {
    CIspEx& engine = *CIspEx::GetInstance();
    const int kind = info.chipKind;
    if (WritesXromBanks(device, kind)) {
        const std::vector<uint8_t> copy = PaddedCopy(FileData(), BankImageSize(info));
        return engine.FirmwareBankImageFits(h, 0, copy.data(), static_cast<uint32_t>(copy.size())) ? kOk
                                                                                                    : kHubWriteFailed;
    }
    // Kinds 7 and 9 are written padded to their fixed size: nothing more of the image to refuse.
    if (kind == 7 || kind == 9) return kOk;
    IspItem local;
    const Result r = LoadOlderImage(device, item, local);
    if (Failed(r)) return r;
    return engine.FirmwareImageFits(h, kind, 0, local.FileBytes().data(), local.Length) ? kOk : kHubWriteFailed;
}

void KvHubCtrl::NoteOlderWrite(const KvBinInfo& info) {
    const std::span<const uint8_t> file = FileData();
    const uint32_t size = BankImageSize(info);
    NotePaddedImage(static_cast<uint32_t>(file.size()), size);
    if (!WritesHostTail(info.chipKind)) NoteIgnoredTail(TailAfter(file, size), size);
}

bool KvHubCtrl::WritesXromBanks(const KvDevice& device, int kind) {
    const char* vendor = device.VendorString();
    return kind == 11 && vendor != nullptr && vendor[kVendorBanksChar] != 0;
}

Result KvHubCtrl::LoadOlderImage(const KvDevice& device, const IspItem& item, IspItem& local) {
    local.Type = ComponentType::Hub;
    local.Mode = item.Mode;
    local.AlterFlags = kAlterSerialAndTime;
    local.FwPath = item.FwPath;
    local.Version = item.Version;
    // DescribeOlderImage has checked the file's own checksums before this load.
    HubFwParser& parser = *HubFwParser::GetInstance();
    const Result r = parser.Load(&device, &local);
    return Failed(r) ? r : parser.AlterFwContent(&device, &local);
}

Result KvHubCtrl::IspImageBanks(const KvDevice* device, const IspItem* item, int h, const KvBinInfo& info) {
    const int kind = info.chipKind;
    IspItem local;
    Result r = LoadOlderImage(*device, *item, local);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    int32_t mode = local.Mode;
    r = ResolveOlderMode(*device, h, mode);
    if (Failed(r)) return LogStepFailure(kIspName, __LINE__, r);
    local.Mode = mode;
    r = WriteImageBanks(h, kind, local);
    if (Failed(r)) return r;
    const std::span<const uint8_t> tail = TailAfter(local.FileBytes(), BankImageSize(info));
    if (tail.empty()) return r;
    CIspEx& engine = *CIspEx::GetInstance();
    if (HostTailBehindHub(*device, kind, mode)) return WriteHostRegionBanks(h, tail, 0, false);
    return WriteHostRegionBanks(h, tail, engine.CheckFlashBanks(h), true);
}

Result KvHubCtrl::OlderReach(const KvDevice& device, const IspItem& item, std::vector<WriteReach>& reach) {
    KvBinInfo info;
    const Result r = DescribeOlderFile(item, info);
    if (Failed(r)) return r;
    const HubChipProfile& profile = device.Profile();
    const int kind = info.chipKind;
    const uint32_t size = kind == 7 || kind == 9 ? kSpiImageLength : BankImageSize(info);
    const bool tail = WritesHostTail(kind) && !TailAfter(FileData(), size).empty();
    std::vector<int> hubBanks;
    std::vector<int> hostBanks;
    const auto add = [](std::vector<int>& to, const std::vector<int>& banks) {
        for (int bank : banks) {
            if (std::ranges::find(to, bank) == to.end()) to.push_back(bank);
        }
    };
    // The codes and modes the hub's answers may give, each taken as its writer takes it.
    if (kind == 7 || kind == 9) {
        for (int code : SpiCodes(item.Mode)) {
            const OlderBanks banks = SpiBanksOf(code);
            add(hubBanks, banks.hub);
            if (banks.copyFirst) add(hubBanks, {1});
        }
    } else if (WritesXromBanks(device, kind)) {
        for (int code : XromCodes(item.Mode)) {
            add(hubBanks, XromBanksOf(code));
            if (tail) add(hostBanks, HostBanksOf(code, true));
        }
    } else {
        for (int32_t mode : OlderModes(device, std::nullopt, item.Mode)) {
            add(hubBanks, ImageBanksOf(mode));
            if (!tail) continue;
            if (HostTailBehindHub(device, kind, mode)) {
                add(hostBanks, HostBanksOf(0, false));
            } else {
                for (int code : kEveryHostCode) add(hostBanks, HostBanksOf(code, true));
            }
        }
    }
    for (int bank : hubBanks)
        reach.push_back({{HubBankAddress(profile, bank), size}, ComponentType::Hub, kHubBankAAlone});
    for (int bank : hostBanks) {
        reach.push_back({{HostBankAddress(profile, bank), profile.ImageSizeOf(ComponentType::Dev)}, ComponentType::Dev,
                         kHubImageAlone});
    }
    return kOk;
}

std::vector<int> KvHubCtrl::SpiCodes(int32_t mode) {
    if (mode == kModeBankA) return {kBankCodeFirst};
    return {1, 2, 4};
}

std::vector<int> KvHubCtrl::XromCodes(int32_t mode) {
    if (mode == kModeBankA) return {kXromHostCodeFirst};
    std::vector<int> codes;
    for (int low : {1, 2, 4}) {
        for (int high : kEveryHostCode) codes.push_back(high | low);
    }
    return codes;
}

uint32_t KvHubCtrl::HubBankAddress(const HubChipProfile& profile, int bank) {
    return profile.BankAddressOf(bank == 0 ? kBankA : kBankB, ComponentType::Hub);
}

uint32_t KvHubCtrl::HostBankAddress(const HubChipProfile& profile, int bank) {
    // Bank 1 lies behind the hub's own image; banks 2 and 3 are the host bridge's own.
    if (bank == 1) return HostBridgeBehindHubPlace(profile).address;
    return profile.BankAddressOf(bank == 2 ? kBankA : kBankB, ComponentType::Dev);
}

bool KvHubCtrl::HostTailBehindHub(const KvDevice& device, int kind, int32_t mode) {
    return mode == kModeBankA && !WritesXromBanks(device, kind);
}

Result KvHubCtrl::ResolveOlderMode(const KvDevice& device, int h, int32_t& mode) {
    IspItem asked;
    asked.Mode = mode;
    if (RuleOfMode(device, asked) != ModeRule::Taken) return kModeNotTaken;
    const std::vector<int32_t> modes = OlderModes(device, h, mode);
    if (modes.size() != 1) return kModeNotTaken;
    mode = modes.front();
    return kOk;
}

std::vector<int32_t> KvHubCtrl::OlderModes(const KvDevice& device, std::optional<int> hub, int32_t mode) {
    CIspEx& engine = *CIspEx::GetInstance();
    const HubChipProfile& profile = device.Profile();
    if (mode != kModeAuto) return {mode};
    if (!profile.DualBank) return {kModeBankA};
    if (engine.Settings().fwRecovery == 0) return {kModeBothBanks};
    if (!hub) {
        // Without the hub's answers, every mode they may choose.
        return profile.Series == kSeriesXromHostBanks ? std::vector<int32_t>{kModeBothBanks, kModeBankB, kModeBankA}
                                                      : std::vector<int32_t>{kModeBothBanks, kModeBankA};
    }
    if (engine.IsHubMaskRom(*hub)) return {kModeBothBanks};
    if (profile.Series != kSeriesXromHostBanks) return {kModeBankA};
    engine.QueryXromHostBanks(*hub);
    const int state = engine.XromBankState();
    return {state == 1 ? kModeBothBanks : state == 4 ? kModeBankB : kModeBankA};
}

void KvHubCtrl::FinishOlderWrite(int h, int kind) {
    CIspEx& engine = *CIspEx::GetInstance();
    engine.ModifyHubIspMode(h, true);
    if (kind == 7 || kind == 9 || kind == 11) platform::Clock().Sleep(kWriterPauseMs);
    CallbackRecord& record = Record();
    if (record.function != nullptr) {
        record.function(record.context, kPhaseNotice, &record);
        record.percent = 0;
    }
}

// ---- The older-chip writers ----

Result KvHubCtrl::WriteImageBanks(int h, int kind, IspItem& item) {
    CIspEx& engine = *CIspEx::GetInstance();
    uint8_t* image = item.FileBytes().data();
    const uint32_t length = item.Length;
    uint8_t& percent = Record().percent;
    const std::vector<int> banks = ImageBanksOf(item.Mode);
    if (banks.empty()) {
        DebugPrint(kErrorText, "Block check");
        return kHubBlockCheckFailed;
    }
    // Each bank is erased sector by sector: the other bank survives.
    bool written = true;
    for (int bank : banks) {
        written = written &&
                  engine.UpdateHubFirmware(h, kind, bank, kEraseSectors, bank, image, length, &percent, nullptr, nullptr);
    }
    return FinishWriter(EngineResult(written), true);
}

Result KvHubCtrl::WriteSpiImage(int h, int kind, std::vector<uint8_t> image, int code) {
    CIspEx& engine = *CIspEx::GetInstance();
    ToolStamp stamp = CurrentStamp();
    uint8_t& percent = Record().percent;
    auto write = [&](std::vector<uint8_t> bytes, int bank) {
        return engine.UpdateHubFirmware(h, kind, bank, kEraseSectors, bank, bytes.data(), kSpiImageLength, &percent,
                                        stamp.tool, stamp.date);
    };
    const OlderBanks banks = SpiBanksOf(code);
    bool written = !banks.hub.empty();
    if (banks.copyFirst) {
        // The running image goes into bank 1 before bank 0 is rewritten.
        std::vector<uint8_t> running(kSpiImageLength);
        written = engine.ReadFlashData(running.data(), kSpiImageLength, 0, h) && write(running, 1);
    }
    for (int bank : banks.hub) written = written && write(image, bank);
    return FinishWriter(EngineResult(written), true, true);
}

Result KvHubCtrl::WriteXromBanks(int h, int kind, std::vector<uint8_t> image, int code) {
    CIspEx& engine = *CIspEx::GetInstance();
    uint8_t& percent = Record().percent;
    const std::vector<int> banks = XromBanksOf(code);
    bool written = !banks.empty();
    for (int bank : banks) {
        // The engine's progress, halved on the last (or only) bank written.
        const bool half = bank == banks.back();
        written = written && engine.UpdateHubFirmwareBank(h, kind, bank, image.data(),
                                                          static_cast<uint32_t>(image.size()), &percent, half);
    }
    return FinishWriter(EngineResult(written), true);
}

Result KvHubCtrl::WriteHostRegionBanks(int h, std::span<const uint8_t> data, int code, bool byCode) {
    CIspEx& engine = *CIspEx::GetInstance();
    uint8_t& percent = Record().percent;
    const uint32_t length = static_cast<uint32_t>(data.size());
    const std::vector<int> banks = HostBanksOf(code, byCode);
    bool written = !banks.empty();
    for (int bank : banks) written = written && engine.UpdateHostBridgeFirmware(h, bank, data.data(), length, &percent);
    return FinishWriter(EngineResult(written), false);
}

// ---- which banks the older road's writers take ----

std::vector<int> KvHubCtrl::ImageBanksOf(int32_t mode) {
    switch (mode) {
        case kModeBankA:
        case kModeAsGiven: return {0};
        case kModeBankB: return {1};
        case kModeBothBanks: return {0, 1};
        default: return {};
    }
}

KvHubCtrl::OlderBanks KvHubCtrl::SpiBanksOf(int code) {
    switch (code) {
        case 1: return {{0, 1}, false};
        case 2: return {{0}, false};
        case 4: return {{0}, true};
        default: return {};
    }
}

std::vector<int> KvHubCtrl::XromBanksOf(int code) {
    switch (code & 0x0F) {
        case 1: return {0, 1};
        case 2: return {0};
        case 4: return {1};
        default: return {};
    }
}

std::vector<int> KvHubCtrl::HostBanksOf(int code, bool byCode) {
    // Without a code, bank 1: behind the hub's own image.
    if (!byCode) return {1};
    switch (code & 0xF0) {
        case 0x10: return {2, 3};
        case 0x20: return {2};
        case 0x40: return {3};
        default: return {};
    }
}

Result KvHubCtrl::FinishWriter(Result result, bool pause, bool always) {
    if (Failed(result) && !always) return result;
    Record().percent = 100;
    if (pause) platform::Clock().Sleep(kWriterPauseMs);
    return result;
}

}  // namespace kvi

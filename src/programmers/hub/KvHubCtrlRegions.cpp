// The hub programmer: dumping and erasing a component's banks.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/TextUtil.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

// Step names given to LogStepFailure together with __LINE__, so that each failure in DumpFlash or
// EraseFlash is reported under its own label.
constexpr const char* kDumpName = "kvi::KvHubCtrl::DumpFlash";
constexpr const char* kEraseName = "kvi::KvHubCtrl::EraseFlash";

// A bank's region is its start address for the component plus the component's image size, which
// both banks share. A length of 0 means the profile gives the component no region.
FlashRegion Bank(const HubChipProfile& profile, FlashBank bank, ComponentType type) {
    return {profile.BankAddressOf(bank, type), profile.ImageSizeOf(type)};
}

// The range a dump of `mode` reads: bank A, bank B, or everything from bank A to the end of bank B.
Result DumpRegion(const KvDevice& device, ComponentType type, int32_t mode, FlashRegion& region) {
    const HubChipProfile& profile = device.Profile();
    const FlashRegion a = Bank(profile, kBankA, type);
    const FlashRegion b = Bank(profile, kBankB, type);
    // Only bank A is checked, because B has the same length. A component without a region fails
    // every mode.
    if (a.length == 0) return kRegionMissing;
    switch (mode) {
        case KvHubCtrl::kModeBankA:
            region = a;
            return kOk;
        case KvHubCtrl::kModeBankB:
            if (!profile.DualBank) return kRegionMissing;
            region = b;
            return kOk;
        case KvHubCtrl::kModeBothBanks:
            region = a;
            // Suppose A is at 0x10000, B is at 0x20000, and each is 0x8000 long. The length is
            // 0x20000 + 0x8000 - 0x10000 = 0x18000, which also covers the gap between the banks.
            // On a single-bank hub, or if B lies below A, only bank A is read.
            if (profile.DualBank && b.address > a.address) region.length = b.address + b.length - a.address;
            return kOk;
        default:
            return kRegionMissing;
    }
}

// The banks an erase of `mode` clears: never beyond the component's own banks.
Result EraseRegions(const KvDevice& device, ComponentType type, int32_t mode, std::vector<FlashRegion>& regions) {
    const HubChipProfile& profile = device.Profile();
    const FlashRegion a = Bank(profile, kBankA, type);
    const FlashRegion b = Bank(profile, kBankB, type);
    if (a.length == 0) return kRegionMissing;
    // The vector is cleared before the switch, so a mode that fails leaves no regions from an
    // earlier call.
    regions.clear();
    switch (mode) {
        case KvHubCtrl::kModeBankA:
            regions = {a};
            return kOk;
        case KvHubCtrl::kModeBankB:
            if (!profile.DualBank) return kRegionMissing;
            regions = {b};
            return kOk;
        // These three modes erase A and, on a dual-bank hub, also B. Unlike the dump, the gap
        // between the banks is never erased.
        case KvHubCtrl::kModeAuto:
        case KvHubCtrl::kModeBothBanks:
        case KvHubCtrl::kModeAsGiven:
            regions = {a};
            if (profile.DualBank) regions.push_back(b);
            return kOk;
        default:
            return kRegionMissing;
    }
}

// A path that cannot be narrowed is reported as an open failure. A write that returns true but
// writes fewer bytes than asked still fails.
Result WriteDumpFile(const std::wstring& path, const uint8_t* data, uint32_t length) {
    std::string narrow;
    if (!WideToNarrow(path, narrow)) return kFileOpenFailed;
    std::unique_ptr<platform::IFile> file = platform::Files().Open(narrow, platform::OpenMode::CreateAlways);
    if (!file) return kFileOpenFailed;
    size_t done = 0;
    if (!file->Write(data, length, done) || done != length) return kFail;
    return kOk;
}

}  // namespace

Result KvHubCtrl::DumpFlash(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    FlashRegion region;
    Result r = DumpRegion(*device, item->Type, item->Mode, region);
    if (Failed(r)) return LogStepFailure(kDumpName, __LINE__, r);
    // The buffer is reallocated and filled with 0xFF only when it is too small. A larger buffer is
    // kept, and Length alone marks how much of it the dump fills.
    if (item->Capacity() < region.length && !item->Image.Allocate(region.length, 0xFF))
        return LogStepFailure(kDumpName, __LINE__, kFail);
    item->Length = region.length;
    // The programmer is created only after the region and the buffer are settled, so a bad mode or
    // a failed allocation returns before CreateProgramer runs.
    r = CreateProgramer(*device);
    if (Failed(r)) return LogStepFailure(kDumpName, __LINE__, r);
    DebugPrint(kInfoText, "Dumping %s firmware from hub...", ComponentName(item->Type));
    r = ReadFlash(region.address, item->Image.Data(), region.length);
    if (Failed(r)) return LogStepFailure(kDumpName, __LINE__, r);
    // LeaveIspMode is given the step name itself, and its result is returned as it is.
    r = LeaveIspMode(kDumpName);
    if (Failed(r)) return r;
    // With an empty FwPath, the dump stays in item->Image only.
    if (!item->FwPath.empty()) {
        uint32_t length = region.length;
        // For a single-bank dump, the parser checks the header of what was read, and the file is
        // cut to the size the header gives if that is smaller. For example, a 0x8000-byte bank
        // whose header gives 0x6000 writes 0x6000 bytes. A both-banks dump is written whole.
        if (item->Mode != kModeBothBanks) {
            HubFwParser& parser = *HubFwParser::GetInstance();
            r = parser.CheckHeader(device, item);
            if (Failed(r)) return LogStepFailure(kDumpName, __LINE__, r);
            r = parser.GetFwSize(device, item);
            if (Failed(r)) return LogStepFailure(kDumpName, __LINE__, r);
            // GetFwSize returns the size through its Result.
            if (static_cast<uint32_t>(r) < length) length = static_cast<uint32_t>(r);
        }
        r = WriteDumpFile(item->FwPath, item->Image.Data(), length);
        if (Failed(r)) return LogStepFailure(kDumpName, __LINE__, r);
    }
    DebugPrint(kInfoText, "Dump done.");
    return kOk;
}

Result KvHubCtrl::EraseFlash(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    std::vector<FlashRegion> regions;
    Result r = EraseRegions(*device, item->Type, item->Mode, regions);
    if (Failed(r)) return LogStepFailure(kEraseName, __LINE__, r);
    r = CreateProgramer(*device);
    if (Failed(r)) return LogStepFailure(kEraseName, __LINE__, r);
    DebugPrint(kInfoText, "Erasing %s firmware to hub...", ComponentName(item->Type));
    // The regions are erased and blank-checked in order. The first failure stops the loop, so
    // earlier regions stay erased and ISP mode is not left here.
    for (const FlashRegion& region : regions) {
        r = EraseRange(region.address, region.length);
        if (Failed(r)) return LogStepFailure(kEraseName, __LINE__, r);
        // Only the last min(length, kBlankCheckLength) bytes, ending at the region's end, are
        // compared, and no expected data is given.
        const uint32_t checked = std::min(region.length, kBlankCheckLength);
        r = CompareFlashData(region.address + region.length - checked, nullptr, checked);
        if (Failed(r)) return LogStepFailure(kEraseName, __LINE__, r);
    }
    r = LeaveIspMode(kEraseName);
    if (Failed(r)) return r;
    DebugPrint(kInfoText, "Erase done.");
    return kOk;
}

}  // namespace kvi

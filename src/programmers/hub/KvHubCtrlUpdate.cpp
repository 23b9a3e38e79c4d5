// The hub programmer: the update of the newer path, its plan and the bank choice.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubImageFormat.h"
#include "programmers/hub/HubImageView.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/hub/PlaceReads.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr const char* kUpdateName = "kvi::KvHubCtrl::UpdateFw";
constexpr const char* kQueryName = "kvi::KvHubCtrl::QueryUpdateBank";
constexpr int32_t kSeriesCopiesBeforeWrite = 2;

// The check byte, the size byte and the tag of a bank header, as they lie from offset 250.
constexpr uint32_t kHeaderFieldsOffset = HubImageFormat::kCheckByteOffset;
constexpr uint32_t kHeaderFieldsLength = HubImageFormat::kHeaderFieldsLength;
using HeaderFields = std::array<uint8_t, kHeaderFieldsLength>;

bool HeaderNamesComponent(const HeaderFields& fields, ComponentType type, int32_t series) {
    return Succeeded(HubImageFormat::CheckHeaderFields(fields, static_cast<int32_t>(type), series));
}

}  // namespace

// ---- the update ----

Result KvHubCtrl::UpdateFw(const KvDevice* device, const IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    DebugPrint(kInfoText, "Preparing to update %s firmware to hub...", ComponentName(item->Type));
    std::vector<UpdateStep> steps;
    Result r = BuildSteps(*device, *item, steps);
    if (Failed(r)) return LogStepFailure(kUpdateName, __LINE__, r);
    for (const UpdateStep& step : steps) {
        r = WriteStep(*device, *item, step);
        if (Failed(r)) return LogStepFailure(kUpdateName, __LINE__, r);
    }
    r = LeaveIspMode(kUpdateName);
    if (Failed(r)) return r;
    DebugPrint(kInfoText, "Update done.");
    return kOk;
}

Result KvHubCtrl::BuildSteps(const KvDevice& device, const IspItem& item, std::vector<UpdateStep>& steps) {
    // Everything about the image's size is settled before the flash is touched.
    std::vector<FlashRegion> slices;
    Result r = WriteSlices(device, item, slices);
    if (Failed(r)) return r;
    NotePaddedImage(item.Length, slices.front().length);
    if (!WritesFileAsGiven(item.Mode)) NoteIgnoredTail(TailAfter(item.FileBytes(), slices.front().length), slices.front().length);
    r = CreateProgramer(device);
    if (Failed(r)) return r;
    r = PlanSteps(device, item, true, steps);
    if (Failed(r)) {
        // Nothing was erased: the hub goes back to its firmware.
        LeaveIspMode(kUpdateName);
        return r;
    }
    if (slices.size() == 2 && item.Type == ComponentType::Hub) {
        DebugPrint(kInfoText,
                   "Hub image as given: the hub's own firmware goes into both banks from the file's first bank image; "
                   "the file's second bank image is not written: both banks get its first.");
    }
    return kOk;
}

Result KvHubCtrl::PlanSteps(const KvDevice& device, const IspItem& item, bool askHub, std::vector<UpdateStep>& steps) {
    std::vector<FlashRegion> slices;
    Result r = WriteSlices(device, item, slices);
    if (Failed(r)) return r;
    UpdatePlan plan;
    r = PlanUpdateTargets(&device, &item, plan, askHub);
    if (Failed(r)) return r;
    steps = StepsOf(device.Profile(), item.Type, slices, plan);
    // An update that writes nothing is no update.
    return steps.empty() ? kFail : kOk;
}

std::vector<KvHubCtrl::UpdateStep> KvHubCtrl::StepsOf(const HubChipProfile& profile, ComponentType type,
                                                      const std::vector<FlashRegion>& slices, const UpdatePlan& plan) {
    std::vector<UpdateStep> steps;
    if (slices.size() == 2) {
        // A mode 5 file with both bank images of a dual-bank component (WriteSlices judged them):
        // each half goes to its own bank.
        steps.push_back({{profile.BankAddressOf(kBankA, type), UpdateTargetKind::WriteBankA}, slices[0].address,
                         slices[0].length});
        steps.push_back({{profile.BankAddressOf(kBankB, type), UpdateTargetKind::WriteBankB}, slices[1].address,
                         slices[1].length});
        return steps;
    }
    for (const UpdateTarget& target : plan) steps.push_back({target, slices[0].address, slices[0].length});
    return steps;
}

Result KvHubCtrl::WriteSlices(const KvDevice& device, const IspItem& item, std::vector<FlashRegion>& slices) {
    const HubChipProfile& profile = device.Profile();
    const uint32_t region = profile.ImageSizeOf(item.Type);
    if (region == 0) return kRegionMissing;
    if (!item.HasImage() || item.Length == 0) return kImageTooShort;
    // The bank image's size: refused when the header gives 0 or more than the region.
    const Result size = HubFwParser::GetInstance()->GetFwSize(&device, &item);
    if (Failed(size)) return size;
    const uint32_t imageSize = static_cast<uint32_t>(size);
    if (imageSize == 0 || imageSize > region) return kImageTooLarge;
    Result r = RequireWholeImage(BoardOrFamilySizedByHeader(&device, item), item.Length, imageSize);
    if (Failed(r)) return r;
    const std::span<const uint8_t> tail = TailAfter(item.FileBytes(), imageSize);
    if (!WritesFileAsGiven(item.Mode)) {
        // The bank image alone; BuildSteps says when more is left out.
        slices = {{0, imageSize}};
    } else if (item.Length <= region) {
        // The file as given, but never less than the bank image the parser patched: a file shorter
        // than its header's size would leave the checksum that the parser put into the image's
        // last two bytes unwritten, and the bank would hold no valid image. What follows the image
        // is written only as padding.
        r = RequirePadding(tail, kBankImage, imageSize);
        if (Failed(r)) return r;
        slices = {{0, std::max(item.Length, imageSize)}};
    } else {
        r = JudgeSecondImage(device, item, imageSize);
        if (Failed(r)) return r;
        slices = {{0, region}, {region, region}};
    }
    for (const FlashRegion& slice : slices) {
        if (uint64_t{slice.address} + slice.length > item.Capacity()) return kImageTooShort;
    }
    return kOk;
}

// A mode 5 file larger than its component's region holds both bank images of a dual-bank
// component, each in a half of the region's size: the second is written as the file holds it
// (for the hub's own image the parser has copied the patched first over it), so it is judged as
// the first was, and what follows each image in its half must be padding.
Result KvHubCtrl::JudgeSecondImage(const KvDevice& device, const IspItem& item, uint32_t imageSize) {
    const HubChipProfile& profile = device.Profile();
    const uint32_t region = profile.ImageSizeOf(item.Type);
    const std::span<const uint8_t> bytes = item.FileBytes();
    const std::span<const uint8_t> tail = TailAfter(bytes, imageSize);
    const auto refuse = [&](const std::string& why) {
        return RefuseTail(tail, kBankImage, imageSize, kImageTooLarge, why.c_str());
    };
    if (!profile.DualBank)
        return refuse("they make the file larger than its component's region, of which this hub keeps one bank");
    if (HostBridgeBehindHub(profile, item.Type)) return refuse(WhatFollowsALoneImage(tail, item.Type, profile.Series));
    if (item.Length != 2 * region)
        return refuse("a file larger than its component's region holds two whole halves of " + std::to_string(region) +
                      " bytes, a bank image in each");
    Result r = RequirePadding(tail.first(region - imageSize), kBankImage, imageSize);
    if (Failed(r)) return r;
    const std::span<const uint8_t> second = bytes.subspan(region, region);
    r = HubImageView(second).CheckHeader(static_cast<int32_t>(item.Type), profile.Series);
    if (Failed(r)) {
        SayHeaderRefused(second, item.Type, kSecondImageOwner, r);
        return r == kImageCheckByteWrong ? r : kImageTooLarge;
    }
    uint32_t secondSize = region;
    if (profile.SizeInHeader) secondSize = second[HubImageFormat::kSizeOffset] * HubImageFormat::kSizeUnit;
    r = RefuseDeclaredSize(kSecondImageOwner, secondSize, region,
                           std::string(ComponentName(item.Type)) + " region of this hub");
    if (Failed(r)) return r;
    r = RefuseDamagedImage(second, secondSize, kSecondImage);
    return Failed(r) ? r : RequirePadding(second.subspan(secondSize), kSecondImage, secondSize);
}

std::string KvHubCtrl::WhatFollowsALoneImage(std::span<const uint8_t> tail, ComponentType type, int32_t series) {
    constexpr const char* kOnce = "without \"FWRecovery\" this hub keeps one host-bridge image, behind its own image";
    if (IsPadding(tail)) return std::string("they lie past the end of its region, and ") + kOnce;
    if (tail.size() >= HubImageFormat::kHeaderEnd && Succeeded(HubImageView(tail).CheckHeader(static_cast<int32_t>(type), series)))
        return std::string("they are a second bank image, and ") + kOnce;
    return std::string("they are no image of its component, and ") + kOnce;
}

bool KvHubCtrl::HostBridgeBehindHub(const HubChipProfile& profile, ComponentType type) {
    return type == ComponentType::Dev && KeepsHostBridgeBehindHub(profile) && !HubIniSetting::GetInstance()->FWRecovery;
}

Result KvHubCtrl::WriteStep(const KvDevice& device, const IspItem& item, const UpdateStep& step) {
    if (step.target.kind == UpdateTargetKind::CopyBankAToB) return CopyBankAToB(device, item.Type, step.target.address);
    if (step.length > device.Profile().ImageSizeOf(item.Type)) return kImageTooLarge;
    return EraseProgramVerify(item.Type, step.target.address, item.Image.Data() + step.offset, step.length);
}

Result KvHubCtrl::CopyBankAToB(const KvDevice& device, ComponentType type, uint32_t target) {
    const uint32_t source = device.Profile().BankAddressOf(kBankA, type);
    HeaderFields fields{};
    Result r = ReadFlash(source + kHeaderFieldsOffset, fields.data(), kHeaderFieldsLength);
    if (Failed(r)) return r;
    const std::optional<uint32_t> length = BankImageLength(device, type, fields.data());
    if (!length) return kImageInvalid;
    std::vector<uint8_t> copy(*length);
    r = ReadFlash(source, copy.data(), *length);
    if (Failed(r)) return r;
    return EraseProgramVerify(type, target, copy.data(), *length);
}

Result KvHubCtrl::EraseProgramVerify(ComponentType type, uint32_t address, const uint8_t* data, uint32_t length) {
    if (length == 0 || data == nullptr) return kImageTooShort;
    DebugPrint(kInfoText, "Erasing %s firmware to hub...", ComponentName(type));
    Result r = EraseRange(address, length);
    if (Failed(r)) return r;
    const uint32_t checked = std::min(length, kBlankCheckLength);
    r = CompareFlashData(address + length - checked, nullptr, checked);
    if (Failed(r)) return r;
    DebugPrint(kInfoText, "Updating %s firmware to hub...", ComponentName(type));
    r = m_programmer->ProgramData(address, data, length);
    if (Failed(r)) return r;
    DebugPrint(kInfoText, "Verifying %s firmware to hub...", ComponentName(type));
    return CompareFlashData(address, data, length);
}

// ---- the plan ----

Result KvHubCtrl::PlanUpdateTargets(const KvDevice* device, const IspItem* item, UpdatePlan& plan, bool askHub) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    const HubChipProfile& profile = device->Profile();
    plan.clear();
    // Without recovery the host-bridge image of series 3 sits right behind the hub's image.
    if (HostBridgeBehindHub(profile, item->Type)) {
        plan = {{HostBridgeBehindHubPlace(profile).address, UpdateTargetKind::WriteBankA}};
        return kOk;
    }
    int32_t mode = 0;
    Result r = ResolveMode(*device, *item, mode, askHub);
    if (Failed(r)) return r;
    const uint32_t a = profile.BankAddressOf(kBankA, item->Type);
    const uint32_t b = profile.BankAddressOf(kBankB, item->Type);
    switch (mode) {
        case kChooseBankA:
        case kModeAsGiven:
            plan = {{a, UpdateTargetKind::WriteBankA}};
            return kOk;
        case kChooseBankB:
            plan = {{b, UpdateTargetKind::WriteBankB}};
            return kOk;
        case kChooseBothBanks:
            plan = {{a, UpdateTargetKind::WriteBankA}, {b, UpdateTargetKind::WriteBankB}};
            return kOk;
        case kChooseCopyThenBankA:
            plan = {{b, UpdateTargetKind::CopyBankAToB}, {a, UpdateTargetKind::WriteBankA}};
            return kOk;
        default:
            return kModeNotTaken;
    }
}

Result KvHubCtrl::ResolveMode(const KvDevice& device, const IspItem& item, int32_t& mode, bool askHub) {
    if (RuleOfMode(device, item) != ModeRule::Taken) return kModeNotTaken;
    const HubChipProfile& profile = device.Profile();
    const bool recovery = profile.DualBank && HubIniSetting::GetInstance()->FWRecovery;
    switch (item.Mode) {
        case kModeAuto:
            if (!recovery) {
                mode = kChooseBankA;
            } else if (profile.MaskRom || !askHub) {
                // Without the hub's answer, every bank the choice may take.
                mode = kChooseBothBanks;
            } else {
                const Result choice = QueryUpdateBank(&device, &item);
                if (Failed(choice)) return choice;
                mode = choice;
            }
            return kOk;
        case kModeBankA:
        case kModeAsGiven:
            mode = item.Mode;
            return kOk;
        case kModeBankB:
        case kModeBothBanks:
            mode = item.Mode;
            return kOk;
        default:
            // Modes 6 to 8 have roads of their own.
            return kModeNotTaken;
    }
}

// ---- the bank choice ----

Result KvHubCtrl::QueryUpdateBank(const KvDevice* device, const IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    std::optional<uint16_t> a;
    std::optional<uint16_t> b;
    Result r = ReadBankVersion(*device, item->Type, kBankA, a);
    if (Failed(r)) return LogStepFailure(kQueryName, __LINE__, r);
    r = ReadBankVersion(*device, item->Type, kBankB, b);
    if (Failed(r)) return LogStepFailure(kQueryName, __LINE__, r);
    int32_t choice = kChooseBankA;
    if (!a && !b) {
        choice = kChooseBothBanks;
    } else if (a && !b) {
        choice = kChooseBankB;
    } else if (a && b && *b < *a) {
        choice = kChooseBankB;
    }
    if (choice == kChooseBankB && device->Profile().Series == kSeriesCopiesBeforeWrite) choice = kChooseCopyThenBankA;
    return choice;
}

Result KvHubCtrl::ReadBankVersion(const KvDevice& device, ComponentType type, FlashBank bank,
                                  std::optional<uint16_t>& version) {
    version.reset();
    const HubChipProfile& profile = device.Profile();
    if (profile.ImageSizeOf(type) == 0) return kRegionMissing;
    return ReadImageVersionAt(device, type, profile.BankAddressOf(bank, type), version, kBankChoiceReads);
}

Result KvHubCtrl::ReadImageVersionAt(const KvDevice& device, ComponentType type, uint32_t base,
                                     std::optional<uint16_t>& version, const ReadRule& rule, int32_t* family) {
    // A bank judged invalid is rewritten, so that judgement must not rest on one misread reply: a
    // reply that the hub swallowed or that came back corrupted would make the bank the hub runs
    // look invalid.
    return ReadUntilSure<BankContents>(
        rule, [&](BankContents& contents) { return ReadBankContents(device, type, base, contents); },
        [&](const BankContents& contents) {
            const std::optional<uint16_t> valid = ValidBankVersion(device, type, contents);
            if (valid && family != nullptr) *family = HubImageView(contents.image).Family();
            return valid;
        },
        version);
}

Result KvHubCtrl::ReadBankContents(const KvDevice& device, ComponentType type, uint32_t base,
                                   BankContents& contents) {
    Result r = ReadFlash(base + kHeaderFieldsOffset, contents.fields.data(), kHeaderFieldsLength);
    if (Failed(r)) return r;
    contents.image.clear();
    if (!HeaderNamesComponent(contents.fields, type, device.Profile().Series)) return kOk;
    // A header whose size is 0 or claims more than the component's region marks the bank invalid,
    // as a wrong checksum does, so the choice rewrites it. Failing the update on it instead (with
    // kImageTooLarge) would leave a dock whose bank was torn or holds a foreign image beyond the
    // tool's mending.
    const std::optional<uint32_t> length = BankImageLength(device, type, contents.fields.data());
    if (!length) return kOk;
    contents.image.resize(*length);
    return ReadFlash(base, contents.image.data(), *length);
}

std::optional<uint16_t> KvHubCtrl::ValidBankVersion(const KvDevice& device, ComponentType type,
                                                    const BankContents& contents) {
    if (contents.image.empty() || !HeaderNamesComponent(contents.fields, type, device.Profile().Series)) {
        return std::nullopt;
    }
    const HubImageView view(contents.image);
    bool matches = false;
    uint16_t found = 0;
    const uint32_t length = static_cast<uint32_t>(contents.image.size());
    if (Failed(view.ChecksumMatches(length, matches)) || Failed(view.Version(found)) || !matches) return std::nullopt;
    return found;
}

std::optional<uint32_t> KvHubCtrl::BankImageLength(const KvDevice& device, ComponentType type, const uint8_t* header) {
    const HubChipProfile& profile = device.Profile();
    const uint32_t region = profile.ImageSizeOf(type);
    if (!profile.SizeInHeader) return region;
    const uint32_t length = header[1] * HubImageFormat::kSizeUnit;
    if (length == 0 || length > region) return std::nullopt;
    return length;
}

}  // namespace kvi

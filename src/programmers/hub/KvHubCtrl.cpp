// The hub programmer: dispatch, image version, reset and the flash helpers of every operation.
#include "programmers/hub/KvHubCtrl.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/Log.h"
#include "programmers/hub/HubFlashOwnerOf.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubImageFormat.h"
#include "programmers/hub/HubImageView.h"
#include "programmers/hub/HubVendorCommand.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

// The function name that LogStepFailure reports for IspNormalHub's failed steps.
constexpr const char* kNormalName = "kvi::KvHubCtrl::IspNormalHub";

}  // namespace

KvHubCtrl::KvHubCtrl() : IspCtrl(ProgrammerKind::KvHub) {}

KvHubCtrl::~KvHubCtrl() = default;

// ---- image version ----

Result KvHubCtrl::GetBinFwVersion(const KvDevice* device, IspItem* item) {
    if (item == nullptr) return kNoImage;
    HubFwParser& parser = *HubFwParser::GetInstance();
    Result r = LoadImage(device, *item);
    if (Failed(r)) return r;
    if (item->HasImage()) {
        uint16_t version = 0;
        // The version is a two-byte field at kVersionOffset, so the loaded bytes must reach past
        // kVersionOffset + 1 before HubImageView reads it.
        if (item->Length <= HubImageFormat::kVersionOffset + 1) return kImageTooShort;
        r = HubImageView(item->FileBytes()).Version(version);
        if (Failed(r)) return r;
        item->Version = version;
        return kOk;
    }
    // The item holds no image bytes, so the parser reads the version from the file instead. A
    // non-failure Result carries the version itself, which the next lines store.
    r = parser.ReadFwVersionFromFile(item);
    if (Failed(r)) return r;
    item->Version = static_cast<uint32_t>(r);
    return kOk;
}

// ---- update dispatch ----

Result KvHubCtrl::Isp(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    // The mode is judged first. Modes 6 and 7 then leave before GuardOtherImages, because they
    // write the slave hub's flash and nothing of this one.
    Result r = JudgeMode(*device, *item);
    if (Failed(r)) return r;
    if (item->Mode == kModeSlave) return IspSlave(item);
    if (item->Mode == kModeSlaveHub) return IspSlaveHub(device, item);
    // Runs before either road, so a write that would cover another component's image is refused
    // before this hub's flash is erased.
    r = GuardOtherImages(device, item);
    if (Failed(r)) return r;
    if (TakesNewerPath(*device, *item)) return IspNormalHub(device, item);
    return IspOlderHub(device, item);
}

Result KvHubCtrl::ReachInHubFlash(const KvDevice& device, const IspItem& item, bool, HubFlashReach& reach) {
    // Cleared first, so a failed ReachOf leaves an empty reach. The unnamed ask flag is ignored,
    // and no request is sent.
    reach = {};
    if (item.Mode == kModeSlave || item.Mode == kModeSlaveHub) return kOk;
    std::vector<WriteReach> writes;
    const Result r = ReachOf(device, item, writes);
    if (Failed(r)) return r;
    // Only the region and the component are copied; the elsewhere advice of each WriteReach is
    // dropped.
    for (const WriteReach& write : writes) reach.writes.push_back({write.region, write.component});
    return kOk;
}

Result KvHubCtrl::IspNormalHub(const KvDevice* device, const IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    DebugPrint(kInfoText, "Preparing to update hub...");
    // The copy is loaded and patched, so the caller's const item stays as it was.
    IspItem local;
    Result r = LoadNewerImage(*device, *item, local);
    if (Failed(r)) return LogStepFailure(kNormalName, __LINE__, r);
    r = UpdateFw(device, &local);
    if (Failed(r)) return LogStepFailure(kNormalName, __LINE__, r);
    // On success the new image runs only after a reset, which the caller must still request.
    return kDoneResetDue;
}

Result KvHubCtrl::LoadNewerImage(const KvDevice& device, const IspItem& item, IspItem& local) {
    local.Type = item.Type;
    local.FwPath = item.FwPath;
    // A mode-8 request is written as mode 1 (bank A); every other mode passes through unchanged.
    local.Mode = item.Mode == kModeNewerBankA ? kModeBankA : item.Mode;
    local.AlterFlags = kAlterDefault;
    local.Version = item.Version;
    const Result r = LoadImage(&device, local);
    // The parser patches the image only once the load and its checks have succeeded.
    return Failed(r) ? r : HubFwParser::GetInstance()->AlterFwContent(&device, &local);
}

Result KvHubCtrl::LoadImage(const KvDevice* device, IspItem& item) {
    HubFwParser& parser = *HubFwParser::GetInstance();
    Result r = parser.Load(device, &item);
    // The parser's refusal is turned into one logged line that names what is wrong with the file,
    // and it is returned as it came.
    if (Failed(r)) return SayWhyLoadRefused(device, item, r);
    // A non-failure Result is the bank image's size, which is cast below.
    const Result size = parser.GetFwSize(device, &item);
    if (Failed(size)) return size;
    const uint32_t imageSize = static_cast<uint32_t>(size);
    // The whole image must be present before its checksum is checked. Both checks run before
    // anything patches the bytes.
    r = RequireWholeImage(BoardOrFamilySizedByHeader(device, item), item.Length, imageSize);
    return Failed(r) ? r : RefuseDamagedImage(item.FileBytes(), imageSize);
}

bool KvHubCtrl::BoardOrFamilySizedByHeader(const KvDevice* device, const IspItem& item) {
    // With a board, its profile's flag decides. Without one, the image counts as sized by its
    // header when GetBankSize succeeds and reports no fixed bank size.
    if (device != nullptr) return device->Profile().SizeInHeader;
    std::optional<uint32_t> fixed;
    return Succeeded(HubFwParser::GetInstance()->GetBankSize(&item, fixed)) && !fixed;
}

bool KvHubCtrl::TakesNewerPath(const KvDevice& device, const IspItem& item) {
    // Modes 5 and 8 take the newer path on any chip; newer series take it in every mode.
    return item.Mode == kModeAsGiven || item.Mode == kModeNewerBankA || device.Profile().NewerSeries();
}

// ---- reset ----

Result KvHubCtrl::Reset(const KvDevice*, IspItem*) {
    const Result r = HubVendorCommand().AutoHotPlug();
    // Any success code, kDoneResetDue among them, is reported as kOk.
    return Failed(r) ? r : kOk;
}

// ---- the operation's programmer ----

const char* KvHubCtrl::ComponentName(ComponentType type) {
    const std::string_view name = ComponentDisplayName(type);
    return name.empty() ? "" : name.data();
}

Result KvHubCtrl::CreateProgramer(const KvDevice& device) {
    // The previous programmer is dropped first, so a failure below leaves no programmer behind.
    m_programmer.reset();
    const HubFlashOwner owner = HubFlashOwnerOf(device);
    std::vector<FlashId> unknownPart;
    m_programmer = HubFlashProgramer::Create(&owner, &unknownPart);
    // Remembered so that callers know a retry would find the same unknown part.
    m_partUnknown = !unknownPart.empty();
    if (!m_programmer) {
        // Create has sent the hub out of ISP mode again.
        if (m_partUnknown) SayUnknownFlashPart(unknownPart);
        return kProgrammerCreateFailed;
    }
    // The programmer reports progress and messages through the controller's callback record.
    m_programmer->SetCallbackRecord(&Record());
    const Result r = m_programmer->EnterIspMode();
    if (Failed(r)) {
        // Nothing was erased: the hub goes back to its firmware.
        m_programmer->ExitIspMode();
        m_programmer.reset();
    }
    return r;
}

Result KvHubCtrl::LeaveIspMode(const char* function) {
    // Without a programmer there is no ISP mode to leave, so kProgrammerCreateFailed is returned.
    // A failure is logged under the caller's function name.
    const Result r = m_programmer ? m_programmer->ExitIspMode() : kProgrammerCreateFailed;
    return Failed(r) ? LogStepFailure(function, __LINE__, r) : kOk;
}

// ---- flash helpers ----

Result KvHubCtrl::EraseRange(uint32_t address, uint32_t length) {
    if (!m_programmer) return kProgrammerCreateFailed;
    // An empty range erases nothing; it never stands for the whole chip.
    if (length == 0) return LogStepFailure("kvi::KvHubCtrl::EraseRange", __LINE__, kFail);
    // The sum is widened to 64 bits so that a large address cannot wrap. For example, 0xFFFFF000 +
    // 0x2000 would wrap to 0x1000 in 32 bits and pass the check.
    if (uint64_t{address} + length > m_programmer->GetFlashSize()) return kAddressBeyondFlash;
    return m_programmer->Erase_Sector(address, length);
}

Result KvHubCtrl::ReadFlash(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (!m_programmer) return kProgrammerCreateFailed;
    return m_programmer->ReadData(address, buffer, length);
}

Result KvHubCtrl::CompareFlashData(uint32_t address, const uint8_t* reference, uint32_t length) {
    if (!m_programmer) return kProgrammerCreateFailed;
    // Nothing compared proves nothing.
    if (length == 0) return LogStepFailure("kvi::KvHubCtrl::CompareFlashData", __LINE__, kDataMismatch);
    const Result r = m_programmer->VerifyData(address, reference, length);
    // Verification failures are logged under this method's name; any success is reported as kOk.
    return Failed(r) ? LogStepFailure("kvi::KvHubCtrl::CompareFlashData", __LINE__, r) : kOk;
}

}  // namespace kvi

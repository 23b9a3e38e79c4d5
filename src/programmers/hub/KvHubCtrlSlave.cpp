// The hub programmer's slave-hub modes: a hub behind the dock hub's I2C bridge, reached once the
// bridge check found it. Mode 6 programs its flash with the versioned flash table's slave part;
// mode 7 updates it through the newer path. The file is judged before the bridge check, the first
// request.
#include <memory>
#include <vector>

#include "core/Log.h"
#include "programmers/hub/FlashTable.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubVendorCommand.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr int32_t kSlavePartRecord = 28;
constexpr const char* kSlaveName = "kvi::KvHubCtrl::IspSlave";
constexpr const char* kSlaveHubName = "kvi::KvHubCtrl::IspSlaveHub";

// The slave hub's image as a hub item of mode 1 with every alteration.
IspItem SlaveItem(const IspItem& item) {
    IspItem local;
    local.Type = ComponentType::Hub;
    local.Mode = KvHubCtrl::kModeBankA;
    local.AlterFlags = kAlterDefault;
    local.FwPath = item.FwPath;
    local.Version = item.Version;
    return local;
}

}  // namespace

Result KvHubCtrl::IspSlave(const IspItem* item) {
    // The file is judged before anything is asked of the hub.
    IspItem local = SlaveItem(*item);
    Result r = LoadImage(nullptr, local);
    if (Failed(r)) return LogStepFailure(kSlaveName, __LINE__, r);
    r = FindSlaveHub();
    if (Failed(r)) return LogStepFailure(kSlaveName, __LINE__, r);
    DebugPrint(kInfoText, "Preparing to update slave hub...");
    uint32_t length = 0;
    r = SealSlaveImage(local, length);
    if (Failed(r)) return LogStepFailure(kSlaveName, __LINE__, r);
    DebugPrint(kInfoText, "Updating firmware to slave hub...");
    FlashRecord part;
    if (Failed(FlashTable::GetInstance()->GetRecord(kSlavePartRecord, part))) return LogStepFailure(kSlaveName, __LINE__, kFail);
    HubFlashProgramer programmer;
    r = programmer.Init(nullptr, part);
    if (Failed(r)) return LogStepFailure(kSlaveName, __LINE__, r);
    programmer.SetCallbackRecord(&Record());
    const uint8_t* image = local.Image.Data();
    // What is programmed is erased first and read back after.
    r = programmer.EnterIspMode();
    if (Succeeded(r)) r = programmer.Erase_Sector(0, length);
    if (Succeeded(r)) r = programmer.ProgramData(0, image, length);
    if (Succeeded(r)) r = programmer.VerifyData(0, image, length);
    if (Succeeded(r)) r = programmer.ExitIspMode();
    if (Failed(r)) return LogStepFailure(kSlaveName, __LINE__, r);
    DebugPrint(kInfoText, "Update done.");
    return kDoneResetDue;
}

// Mode 6 writes the slave's bank image (loaded and judged) and nothing else: a file shorter than a
// bank of fixed size padded with 0xFF and sealed with its checksum (as the other hub roads write
// it, so the slave's bank holds a valid image), one sized by its header only whole, and what
// follows the image left out.
Result KvHubCtrl::SealSlaveImage(IspItem& local, uint32_t& length) {
    HubFwParser& parser = *HubFwParser::GetInstance();
    const Result size = parser.GetFwSize(nullptr, &local);
    if (Failed(size)) return size;
    length = static_cast<uint32_t>(size);
    if (local.Length >= length) {
        NoteIgnoredTail(TailAfter(local.FileBytes(), length), length);
        return kOk;
    }
    NotePaddedImage(local.Length, length);
    return parser.WriteChecksum(nullptr, &local);
}

Result KvHubCtrl::IspSlaveHub(const KvDevice* device, const IspItem* item) {
    if (device == nullptr) return kNoDevice;
    IspItem local;
    Result r = LoadSlaveHubImage(*device, *item, local);
    if (Succeeded(r)) r = FindSlaveHub();
    if (Succeeded(r)) {
        DebugPrint(kInfoText, "Preparing to update slave hub...");
        r = UpdateFw(device, &local);
    }
    if (Failed(r)) return LogStepFailure(kSlaveHubName, __LINE__, r);
    return kDoneResetDue;
}

Result KvHubCtrl::LoadSlaveHubImage(const KvDevice& device, const IspItem& item, IspItem& local) {
    local = SlaveItem(item);
    Result r = LoadImage(nullptr, local);
    if (Succeeded(r)) r = HubFwParser::GetInstance()->AlterFwContent(nullptr, &local);
    std::vector<FlashRegion> slices;
    return Failed(r) ? r : WriteSlices(device, local, slices);
}

Result KvHubCtrl::CheckSlaveImage(const KvDevice& device, const IspItem& item) {
    IspItem local;
    if (item.Mode == kModeSlaveHub) return LoadSlaveHubImage(device, item, local);
    local = SlaveItem(item);
    return LoadImage(nullptr, local);
}

Result KvHubCtrl::FindSlaveHub() {
    const Result r = HubVendorCommand().BridgeI2cSlaveKvHub();
    if (r == kNoController)
        DebugPrint(kErrorText,
                   "No slave hub found: none answers behind this hub's I2C bridge; this item wrote nothing.");
    return r;
}

}  // namespace kvi

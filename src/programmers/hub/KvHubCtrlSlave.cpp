// The hub programmer's slave-hub modes: a hub behind the dock hub's I2C bridge, reached once the
// bridge check found it. Mode 6 programs its flash with the versioned flash table's slave part;
// mode 7 updates it through the newer path.
#include <memory>

#include "programmers/hub/FlashTable.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubVendorCommand.h"
#include "programmers/hub/KvHubCtrl.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr uint32_t kInfoText = 0x10001u;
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
    Result r = HubVendorCommand().BridgeI2cSlaveKvHub();
    if (Failed(r)) return LogStepFailure(kSlaveName, __LINE__, r);
    DebugPrint(kInfoText, "Preparing to update slave hub...");
    IspItem local = SlaveItem(*item);
    uint32_t length = 0;
    r = LoadSlaveImage(local, length);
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

// Mode 6 writes the slave's bank image and nothing else: a file shorter than a bank of fixed size
// padded with 0xFF and sealed with its checksum (as the other hub roads write it, so the slave's
// bank holds a valid image), one sized by its header only whole, and what follows the image left
// out.
Result KvHubCtrl::LoadSlaveImage(IspItem& local, uint32_t& length) {
    Result r = LoadImage(nullptr, local);
    if (Failed(r)) return r;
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
    Result r = HubVendorCommand().BridgeI2cSlaveKvHub();
    if (Failed(r)) return LogStepFailure(kSlaveHubName, __LINE__, r);
    DebugPrint(kInfoText, "Preparing to update slave hub...");
    IspItem local = SlaveItem(*item);
    r = LoadImage(nullptr, local);
    if (Succeeded(r)) r = HubFwParser::GetInstance()->AlterFwContent(nullptr, &local);
    if (Succeeded(r)) r = UpdateFw(device, &local);
    if (Failed(r)) return LogStepFailure(kSlaveHubName, __LINE__, r);
    return kDoneResetDue;
}

}  // namespace kvi

// The hub programmer's checks of an image before the flash is touched: everything an update
// refuses before its first erase, asked on its own, so that an erase made ahead of the update
// never costs a hub its firmware for an image that will not be written; and, of that, what the
// file alone tells, asked before anything is sent. The older road's own check stands with that
// road (KvHubCtrlOlder.cpp).
#include <vector>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "programmers/hub/KvHubCtrl.h"

namespace kvi {

Result KvHubCtrl::CheckImage(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    Result r = JudgeMode(*device, *item);
    if (Failed(r)) return r;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return CheckSlaveImage(*device, *item);
    if (TakesNewerPath(*device, *item)) {
        r = CheckNewerImage(*device, *item);
        return Failed(r) ? r : GuardOtherImages(device, item);
    }
    // The older road's match leaves the hub in ISP mode for the update that follows: what lies
    // where the write would land is looked at first, so that its refusal never leaves the hub there.
    r = GuardOtherImages(device, item);
    return Failed(r) ? r : CheckOlderImage(*device, *item);
}

Result KvHubCtrl::JudgeImageFile(const KvDevice* device, IspItem* item) {
    Result r = GetBinFwVersion(device, item);
    if (r != kOk) return r;
    if (device == nullptr) return kNoDevice;
    r = JudgeMode(*device, *item);
    if (Failed(r)) return r;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return CheckSlaveImage(*device, *item);
    KvBinInfo info;
    return TakesNewerPath(*device, *item) ? CheckNewerImage(*device, *item) : DescribeOlderFile(*item, info);
}

Result KvHubCtrl::JudgeMode(const KvDevice& device, const IspItem& item) {
    switch (item.Mode) {
        case kModeAuto:
        case kModeBankA:
        case kModeAsGiven:
        case kModeSlave:
        case kModeSlaveHub:
        case kModeNewerBankA:
            return kOk;
        case kModeBankB:
        case kModeBothBanks: {
            const char* writes = item.Mode == kModeBankB ? "bank B" : "both banks";
            if (!device.Profile().DualBank) {
                DebugPrint(kErrorText,
                           "Mode refused: mode %d writes %s, and this hub keeps one bank; mode 1 writes it. Nothing "
                           "was written.",
                           item.Mode, writes);
                return kModeNotTaken;
            }
            if (TakesNewerPath(device, item) && !HubIniSetting::GetInstance()->FWRecovery) {
                DebugPrint(kErrorText,
                           "Mode refused: mode %d writes %s, which this hub's update writes only with \"FWRecovery\" "
                           "set in the settings file. Nothing was written.",
                           item.Mode, writes);
                return kModeNotTaken;
            }
            return kOk;
        }
        default:
            DebugPrint(kErrorText,
                       "Mode refused: mode %d is no mode of the hub's update: 0 lets the hub's banks choose, 1 writes "
                       "bank A, 2 bank B and 3 both (where the hub keeps two), 5 the file as given, 6 and 7 the slave "
                       "hub, 8 bank A through the flash programmer. Nothing was written.",
                       item.Mode);
            return kModeNotTaken;
    }
}

Result KvHubCtrl::CheckNewerImage(const KvDevice& device, const IspItem& item) {
    IspItem local;
    const Result r = LoadNewerImage(device, item, local);
    if (Failed(r)) return r;
    std::vector<FlashRegion> slices;
    return WriteSlices(device, local, slices);
}

}  // namespace kvi

// The hub programmer's checks of an image before the flash is touched: everything an update
// refuses before its first erase, asked on its own, so that an erase made ahead of the update
// never costs a hub its firmware for an image that will not be written; and, of that, what the
// file alone tells, asked before anything is sent. The older road's own check stands with that
// road (KvHubCtrlOlder.cpp).
#include <vector>

#include "core/HubIniSetting.h"
#include "core/Log.h"
#include "engine/IspEx.h"
#include "programmers/hub/KvHubCtrl.h"

namespace kvi {

Result KvHubCtrl::CheckImage(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    Result r = JudgeMode(*device, *item);
    if (Failed(r)) return r;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return CheckSlaveImage(*device, *item);
    // In Isp's order: what lies where the write lands first, then the road's own check. The older
    // road's match puts the hub into ISP mode, and only a refusal of its own takes it out: no later
    // step of the check may refuse the item after it.
    r = GuardOtherImages(device, item);
    if (Failed(r)) return r;
    return TakesNewerPath(*device, *item) ? CheckNewerImage(*device, *item) : CheckOlderImage(*device, *item);
}

Result KvHubCtrl::EndCheckWithoutUpdate(const KvDevice* device, IspItem* item) {
    if (device == nullptr || item == nullptr) return kOk;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub || TakesNewerPath(*device, *item)) return kOk;
    return LeaveIspModeRefused(CIspEx::GetInstance()->CurrentHubIndex(), kOk);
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

KvHubCtrl::ModeRule KvHubCtrl::RuleOfMode(const KvDevice& device, const IspItem& item) {
    switch (item.Mode) {
        case kModeAuto:
        case kModeBankA:
        case kModeAsGiven:
        case kModeSlave:
        case kModeSlaveHub:
        case kModeNewerBankA:
            return ModeRule::Taken;
        case kModeBankB:
        case kModeBothBanks:
            if (!device.Profile().DualBank) return ModeRule::OneBank;
            if (TakesNewerPath(device, item) && !HubIniSetting::GetInstance()->FWRecovery) return ModeRule::NeedsRecovery;
            return ModeRule::Taken;
        default:
            return ModeRule::NoMode;
    }
}

Result KvHubCtrl::JudgeMode(const KvDevice& device, const IspItem& item) {
    const char* writes = item.Mode == kModeBankB ? "bank B" : "both banks";
    switch (RuleOfMode(device, item)) {
        case ModeRule::Taken:
            return kOk;
        case ModeRule::OneBank:
            DebugPrint(kErrorText,
                       "Mode refused: mode %d writes %s, and this hub keeps one bank; mode 1 writes it. Nothing was "
                       "written.",
                       item.Mode, writes);
            return kModeNotTaken;
        case ModeRule::NeedsRecovery:
            DebugPrint(kErrorText,
                       "Mode refused: mode %d writes %s, which this hub's update writes only with \"FWRecovery\" set "
                       "in the settings file. Nothing was written.",
                       item.Mode, writes);
            return kModeNotTaken;
        case ModeRule::NoMode:
            break;
    }
    DebugPrint(kErrorText,
               "Mode refused: mode %d is no mode of the hub's update: 0 lets the hub's banks choose, 1 writes bank A, 2 "
               "bank B and 3 both (where the hub keeps two), 5 the file as given, 6 and 7 the slave hub, 8 bank A "
               "through the flash programmer. Nothing was written.",
               item.Mode);
    return kModeNotTaken;
}

Result KvHubCtrl::CheckNewerImage(const KvDevice& device, const IspItem& item) {
    IspItem local;
    const Result r = LoadNewerImage(device, item, local);
    if (Failed(r)) return r;
    std::vector<FlashRegion> slices;
    return WriteSlices(device, local, slices);
}

}  // namespace kvi

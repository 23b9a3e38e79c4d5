// The hub programmer's checks of an image before the flash is touched: everything an update
// refuses before its first erase, asked on its own, so that an erase made ahead of the update
// never costs a hub its firmware for an image that will not be written; and, of that, what the
// file alone tells, asked before anything is sent. The older road's own check stands with that
// road (KvHubCtrlOlder.cpp).
#include <vector>

#include "programmers/hub/KvHubCtrl.h"

namespace kvi {

Result KvHubCtrl::CheckImage(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return CheckSlaveImage(*device, *item);
    return TakesNewerPath(*device, *item) ? CheckNewerImage(*device, *item) : CheckOlderImage(*device, *item);
}

Result KvHubCtrl::JudgeImageFile(const KvDevice* device, IspItem* item) {
    const Result r = GetBinFwVersion(device, item);
    if (r != kOk) return r;
    if (device == nullptr) return kNoDevice;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return CheckSlaveImage(*device, *item);
    KvBinInfo info;
    return TakesNewerPath(*device, *item) ? CheckNewerImage(*device, *item) : DescribeOlderFile(*item, info);
}

Result KvHubCtrl::CheckNewerImage(const KvDevice& device, const IspItem& item) {
    IspItem local;
    const Result r = LoadNewerImage(device, item, local);
    if (Failed(r)) return r;
    std::vector<FlashRegion> slices;
    return WriteSlices(device, local, slices);
}

}  // namespace kvi

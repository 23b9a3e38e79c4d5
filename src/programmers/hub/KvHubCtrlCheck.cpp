// The hub programmer's checks of an image before the flash is touched: everything an update
// refuses before its first erase, asked on its own, so that an erase made ahead of the update
// never costs a hub its firmware for an image that will not be written.
#include <algorithm>
#include <vector>

#include "engine/IspEx.h"
#include "programmers/hub/KvHubCtrl.h"

namespace kvi {
namespace {

constexpr uint32_t kSpiImageLength = 0x6000;

}  // namespace

Result KvHubCtrl::CheckImage(const KvDevice* device, IspItem* item) {
    if (device == nullptr) return kNoDevice;
    if (item == nullptr) return kNoImage;
    if (item->Mode == kModeSlave || item->Mode == kModeSlaveHub) return kOk;
    return TakesNewerPath(*device, *item) ? CheckNewerImage(*device, *item) : CheckOlderImage(*device, *item);
}

Result KvHubCtrl::CheckNewerImage(const KvDevice& device, const IspItem& item) {
    IspItem local;
    Result r = LoadNewerImage(device, item, local);
    if (Failed(r)) return r;
    std::vector<FlashRegion> slices;
    r = WriteSlices(device, local, slices);
    if (Failed(r)) return r;
    // The automatic choice reads the banks; every other mode is refused or not by the board alone.
    if (HostBridgeBehindHub(device.Profile(), local) || local.Mode == kModeAuto) return kOk;
    int32_t mode = 0;
    return ResolveMode(device, local, mode);
}

Result KvHubCtrl::CheckOlderImage(const KvDevice& device, const IspItem& item) {
    CIspEx& engine = *CIspEx::GetInstance();
    const int h = engine.CurrentHubIndex();
    KvBinInfo info;
    Result r = DescribeOlderImage(item, h, info);
    if (Failed(r)) return r;
    const int kind = info.chipKind;
    if (WritesXromBanks(device, kind)) return kOk;
    if (kind == 7 || kind == 9) {
        std::vector<uint8_t> copy(kSpiImageLength, 0xFF);
        const std::span<const uint8_t> file = FileData();
        std::copy_n(file.begin(), std::min<size_t>(file.size(), copy.size()), copy.begin());
        return engine.FirmwareImageFits(h, kind, copy.data(), kSpiImageLength) ? kOk : kHubWriteFailed;
    }
    IspItem local;
    r = LoadOlderImage(device, item, local);
    if (Failed(r)) return r;
    int32_t mode = local.Mode;
    if (mode != kModeAuto) {
        r = ResolveOlderMode(device, h, mode);
        if (Failed(r)) return r;
    }
    return engine.FirmwareImageFits(h, kind, local.FileBytes().data(), local.Length) ? kOk : kHubWriteFailed;
}

}  // namespace kvi

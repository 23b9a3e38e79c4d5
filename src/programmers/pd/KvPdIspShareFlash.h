#pragma once
// The Power Delivery update of a dock whose hub and controller share one SPI flash: the hub writes
// the controller's image into its own flash, from 64 KB on (the hub's firmware lies below). The
// device manager has already switched the controller to sink, into its ISP code and handed the
// flash to the hub. The range the image fills is erased in 4 KB sectors, written in blocks of at
// most 32 KB and read back whole.
#include <cstdint>

#include "core/ResultCodes.h"
#include "programmers/HubFlashReach.h"
#include "programmers/IspCtrl.h"

class CIspEx;

namespace kvi {

class KvPdIspShareFlash : public IspCtrl {
public:
    // Where the controllers' image lies in the shared flash, and the largest block one request moves.
    static constexpr uint32_t kImageAddress = 0x10000;
    static constexpr uint32_t kMaxImageSize = 0x10000;
    static constexpr uint32_t kBlockSize = 0x8000;

    KvPdIspShareFlash();

    // Where an image of `length` bytes lands in the shared flash: the 4 KB sectors that its erase
    // takes from kImageAddress on, which its write and read-back stay inside.
    static FlashRegion ImageRegion(uint32_t length);

    // Erases, writes and verifies the item's image: kDoneSharedFlashPd when written.
    Result Isp(const KvDevice* device, IspItem* item) override;

private:
    // The flash part behind the hub, identified in ISP mode (`part`: its entry of the engine's
    // table); any refusal leaves ISP mode again, and a part the table does not know is said with
    // the IDs it answered (kFlashReadFailed).
    Result IdentifyFlashPart(int hub, uint8_t& part);
    Result EraseFlash(int hub, uint32_t length);
    Result WriteFlash(int hub, uint32_t length);
    Result VerifyFlash(int hub, uint32_t length);

    CIspEx* m_engine;
};

}  // namespace kvi

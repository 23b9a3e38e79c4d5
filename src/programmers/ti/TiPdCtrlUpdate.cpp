// The TI programmer's update: a full image in one erase from address 0, or a region image into
// both regions in the order the boot flags call for; then the controller restarts.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/ProgrammerLog.h"
#include "programmers/ti/TiPdCtrl.h"

namespace kvi {
namespace {

constexpr uint32_t kBusyRetryMs = 1;
// What the codes mean here.
constexpr Result kNoRegionOrder = kImageTooLarge;         // the boot flags offer no region to write
constexpr Result kWriteAddressFailed = kEnterIspFailed;   // FLad's status
constexpr Result kRestartFailed = kLeaveIspFailed;        // GPsl's status

// Boot-flag bits.
constexpr uint32_t kFlagInvalid = 1u << 0;
constexpr uint32_t kFlagRegion1First = 1u << 3;
constexpr uint32_t kFlagRegion0Allowed = 1u << 4;
constexpr uint32_t kFlagOrderGiven = 1u << 5;
constexpr uint32_t kFlagsBlockingRegion0 = (1u << 7) | (1u << 9) | (1u << 13);

struct RegionOrder {
    uint8_t first;
    uint8_t second;
};

// The order in which the regions are written, by the controller's boot flags.
Result OrderOf(uint32_t flags, RegionOrder& order) {
    order = {1, 0};
    if ((flags & kFlagOrderGiven) == 0) return kOk;
    if ((flags & kFlagRegion0Allowed) != 0 && (flags & kFlagsBlockingRegion0) == 0) {
        order = {0, 1};
        return kOk;
    }
    return (flags & kFlagRegion1First) != 0 ? kOk : kNoRegionOrder;
}

}  // namespace

Result TiPdCtrl::ParseRegionHeader(TiRegionRecord& record, std::span<const uint8_t> image) {
    Log(kTraceText, "%s\n", "kvi::TiPdCtrl::ParseRegionHeader");
    std::string why;
    return TiPdImage::Parse(image, record, why) == kOk ? kOk : RefuseImage(*this, "%s", why.c_str());
}

Result TiPdCtrl::LoadRegionImage(const IspItem& item, TiRegionRecord& record) {
    const Result r = LoadFile(item.FwPath, 0);
    return r == kOk ? ParseRegionHeader(record, FileData()) : r;
}

Result TiPdCtrl::JudgeImageFile(const KvDevice* device, IspItem* item) {
    const Result r = GetBinFwVersion(device, item);
    TiRegionRecord record;
    return r == kOk ? LoadRegionImage(*item, record) : r;
}

Result TiPdCtrl::Isp(const KvDevice*, IspItem* item) {
    Log(kTraceText, "%s\n", "kvi::TiPdCtrl::Isp");
    if (item == nullptr) return kNoImage;
    TiRegionRecord record;
    Result r = LoadRegionImage(*item, record);
    if (r != kOk) return r;
    const std::span<const uint8_t> image = FileData();
    r = VerifyMode();
    if (r != kOk) return r;
    uint32_t flags = 0;
    r = ReadBootFlags(flags);
    if (r != kOk) return r;
    if (flags & kFlagInvalid) return kVerifyFailed;
    RegionOrder order{};
    r = OrderOf(flags, order);
    if (r != kOk) return r;
    if (record.IsFullImage()) {
        r = IspFull(record, image);
    } else {
        r = IspRegions(order.first, order.second, image.first(static_cast<size_t>(record.WrittenLength())));
    }
    if (r != kOk) return r;
    r = Restart();
    return r == kOk ? kDoneChipRestarted : r;
}

Result TiPdCtrl::Reset(const KvDevice*, IspItem*) { return Restart(); }

Result TiPdCtrl::Restart() {
    uint8_t status = 0;
    const Result r = Send4cc_GPsl(1, status);
    if (r != kOk) return r;
    return status == 0 ? kOk : kRestartFailed;
}

Result TiPdCtrl::IspFull(const TiRegionRecord& record, std::span<const uint8_t> image) {
    Log(kTraceText, "%s\n", "kvi::TiPdCtrl::IspFull");
    Result r = EraseAndWrite(0, image, {"Erase PD block...", "Erase block done.", "Writing PD FW data..."});
    if (r != kOk) return r;
    r = Verify(record.region0Pointer);
    return r == kOk ? Verify(record.region1Pointer) : r;
}

// Both regions' addresses are asked for before the first erase: a region longer than the space
// between them would have the second region's erase and write run over the start of the first,
// already written and verified, and leave the controller one valid region short.
//
// An address query that the hub acknowledged without passing it on reads what the DATA register
// held before: the zeros of a controller just started, a status, or the other region's address.
// Such an address would have the erase and write land on the flash header (which names the
// regions the controller boots) or on the other region, and the verification there could pass:
// two addresses that do not name two regions past the flash header end the update before
// anything is erased.
Result TiPdCtrl::IspRegions(uint8_t first, uint8_t second, std::span<const uint8_t> data) {
    uint32_t firstAddress = 0;
    uint32_t secondAddress = 0;
    Result r = Send4cc_FLrr(first, firstAddress);
    if (r == kOk) r = Send4cc_FLrr(second, secondAddress);
    if (r != kOk) return r;
    if (!TiPdImage::NamesTwoRegions(firstAddress, secondAddress)) return kRegionMissing;
    if (!TiPdImage::FitsBetween(data.size(), firstAddress, secondAddress)) {
        return RefuseImage(*this,
                           "the region image writes 0x%zX bytes (0x%llX in whole 4 KB blocks), more than the 0x%X "
                           "between the controller's regions at 0x%X and 0x%X",
                           data.size(), static_cast<unsigned long long>(TiPdImage::ErasedLength(data.size())),
                           TiPdImage::SpaceBetween(firstAddress, secondAddress), firstAddress, secondAddress);
    }
    r = IspRegion(first, firstAddress, data);
    return r == kOk ? IspRegion(second, secondAddress, data) : r;
}

Result TiPdCtrl::IspRegion(uint8_t region, uint32_t address, std::span<const uint8_t> data) {
    Log(kTraceText, "%s\n", "kvi::TiPdCtrl::IspRegion");
    char erasing[48];
    char writing[48];
    std::snprintf(erasing, sizeof erasing, "Erase PD region %hhu...", region);
    std::snprintf(writing, sizeof writing, "Writing PD region %hhu FW data...", region);
    const Result r = EraseAndWrite(address, data, {erasing, "Erase region done.", writing});
    return r == kOk ? Verify(address) : r;
}

Result TiPdCtrl::EraseAndWrite(uint32_t address, std::span<const uint8_t> data, const WriteTexts& texts) {
    // The image checks bound what one erase task can cover.
    if (data.empty() || data.size() > TiPdImage::kMaxWriteLength) return kImageInvalid;
    DebugPrint(kInfoText, "%s", texts.erasing);
    uint8_t status = 0;
    Result r = Send4cc_FLem(address, static_cast<uint8_t>(TiPdImage::BlocksOf(data.size())), status);
    if (r != kOk) return r;
    if (status != 0) return kEraseFailed;
    DebugPrint(kInfoText, "%s", texts.erased);
    platform::Clock().Sleep(kEraseSettleMs);
    r = Send4cc_FLad(address, status);
    if (r != kOk) return r;
    if (status != 0) return kWriteAddressFailed;
    DebugPrint(kInfoText, "%s", texts.writing);
    ResetProgress();
    r = WriteChunks(address, data);
    if (r != kOk) return r;
    DebugPrint(kInfoText, "Write done.");
    return kOk;
}

// A chunk answered with the busy status is sent again at its own address: the busy answer may be
// a status byte misread after a write the controller did carry out, and a chunk sent again
// without its address would land one chunk further on.
Result TiPdCtrl::WriteChunks(uint32_t address, std::span<const uint8_t> data) {
    for (size_t offset = 0; offset < data.size();) {
        std::array<uint8_t, kChunkSize> chunk{};
        const size_t n = std::min<size_t>(kChunkSize, data.size() - offset);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, chunk.begin());
        uint8_t status = kBusyStatus;
        for (uint32_t attempt = 0; status == kBusyStatus; ++attempt) {
            if (attempt > kMaxBusyRetries) return LogStepFailure("kvi::TiPdCtrl::WriteChunks", __LINE__, kWriteFailed);
            if (attempt > 0) {
                platform::Clock().Sleep(kBusyRetryMs);
                const Result r = Send4cc_FLad(address + static_cast<uint32_t>(offset), status);
                if (r != kOk) return r;
                if (status != 0) return kWriteAddressFailed;
            }
            const Result r = Send4cc_FLwd(chunk, status);
            if (r != kOk) return r;
        }
        offset += n;
        Progress(offset, data.size(), "Write data");
    }
    return kOk;
}

Result TiPdCtrl::Verify(uint32_t address) {
    uint8_t status = 0;
    const Result r = Send4cc_FLvy(address, status);
    if (r != kOk) return r;
    return status == 0 ? kOk : kVerifyFailed;
}

}  // namespace kvi

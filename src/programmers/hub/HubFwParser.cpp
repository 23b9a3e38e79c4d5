// The hub image parser: loading, sizes, version and header checks.
#include "programmers/hub/HubFwParser.h"

#include <algorithm>

#include "programmers/hub/HubImageView.h"
#include "programmers/ImageFile.h"

namespace kvi {

namespace {

// A family 2 image whose chip tag equals this string takes its size from its header; any other
// family 2 image has a fixed size.
constexpr std::string_view kSizeFromHeaderTag = "KVI5917";

// The size the header announces, checked against the component's region on the board (0: none
// known). A size of 0 is no image at all.
Result CheckedHeaderSize(uint32_t size, uint32_t region, uint32_t& out) {
    if (size == 0) return kImageInvalid;
    // Region 0x10000 with a header size of 0x12000 gives kImageTooLarge; region 0 skips the
    // comparison.
    if (region != 0 && size > region) return kImageTooLarge;
    out = size;
    return kOk;
}

}  // namespace

// ---- loading ----

Result HubFwParser::Load(const KvDevice* device, IspItem* item) {
    if (item == nullptr || item->FwPath.empty()) return kFail;
    Result r = ReadFileIntoItem(device, *item);
    return Failed(r) ? r : CheckAgainstDevice(device, item);
}

Result HubFwParser::ReadFileIntoItem(const KvDevice* device, IspItem& item) {
    // The item is emptied first, so a failed open or read leaves no stale image behind.
    item.Image.Release();
    item.Length = 0;
    ImageFile file;
    Result r = file.Open(item.FwPath);
    if (Failed(r)) return r;
    uint32_t length = 0;
    r = file.Size(length);
    if (Failed(r)) return r;
    // An empty file is refused before any buffer is allocated.
    if (length == 0) return kImageTooShort;
    // The whole file first: a header or size refused below leaves it in the item, so that the
    // caller can say what is wrong with it.
    if (!item.Image.Allocate(length, 0xFF)) return kFail;
    r = file.ReadAt(0, item.Image.Bytes());
    if (Failed(r)) {
        item.Image.Release();
        return r;
    }
    item.Length = length;
    // An item of type None keeps the raw file with no header or size checks.
    if (item.Type == ComponentType::None) return kOk;
    if (length < HubImageFormat::kHeaderEnd) return kImageTooShort;
    // The tag before the size: a file of another component or chip is no image of this one,
    // whatever its size byte says.
    r = CheckHeader(device, &item);
    if (Failed(r)) return r;
    uint32_t size = 0;
    r = BankImageSize(device, item, size);
    // A failed size keeps the file as read and returns the failure. A bank size at or below the
    // file length keeps the length; a larger one pads with 0xFF, so a 0x5800-byte file in a 0x6000
    // bank gains 0x800 bytes.
    if (Failed(r) || size <= length) return r;
    return item.Image.Grow(size, 0xFF) ? kOk : kFail;
}

// ---- version ----

Result HubFwParser::GetFwVersion(const KvDevice*, const IspItem* item) {
    if (item == nullptr) return kNoImage;
    // With no image loaded, only the two version bytes are read from the file.
    if (!item->HasImage()) return item->FwPath.empty() ? kNoImage : ReadFwVersionFromFile(item);
    uint16_t version = 0;
    Result r = HubImageView(item->FileBytes()).Version(version);
    return Failed(r) ? r : Result{version};
}

Result HubFwParser::ReadFwVersionFromFile(const IspItem* item) {
    if (item == nullptr || item->FwPath.empty()) return kNoImage;
    ImageFile file;
    Result r = file.Open(item->FwPath);
    if (Failed(r)) return r;
    uint8_t bytes[2] = {};
    r = file.ReadAt(HubImageFormat::kVersionOffset, bytes);
    if (Failed(r)) return r;
    // Little-endian: bytes 0x34, 0x12 give version 0x1234.
    return Result{static_cast<uint16_t>(bytes[0] | bytes[1] << 8)};
}

// ---- sizes ----

Result HubFwParser::GetFwSize(const KvDevice* device, const IspItem* item) {
    if (item == nullptr) return kNoImage;
    uint32_t size = 0;
    Result r = BankImageSize(device, *item, size);
    return Failed(r) ? r : static_cast<Result>(size);
}

Result HubFwParser::BankImageSize(const KvDevice* device, const IspItem& item, uint32_t& size) {
    // With a device, the profile's region decides, and a profile without SizeInHeader takes the
    // whole region as the size. Without a device, a hub image first tries its family's fixed size;
    // everything else falls to the header.
    if (!IsRealComponent(item.Type)) return kNoImage;
    uint32_t region = 0;
    if (device != nullptr) {
        region = device->Profile().ImageSizeOf(item.Type);
        if (region == 0) return kRegionMissing;
        if (!device->Profile().SizeInHeader) {
            size = region;
            return kOk;
        }
    } else if (item.Type == ComponentType::Hub) {
        std::optional<uint32_t> fixed;
        Result r = GetBankSize(&item, fixed);
        if (Failed(r)) return r;
        if (fixed) {
            size = *fixed;
            return kOk;
        }
    }
    uint32_t header = 0;
    Result r = SizeFromHeader(item, header);
    return Failed(r) ? r : CheckedHeaderSize(header, region, size);
}

Result HubFwParser::GetFwSizeFromHeader(const IspItem* item) {
    if (item == nullptr) return kNoImage;
    uint32_t size = 0;
    Result r = SizeFromHeader(*item, size);
    return Failed(r) ? r : static_cast<Result>(size);
}

Result HubFwParser::SizeFromHeader(const IspItem& item, uint32_t& size) {
    if (item.HasImage()) return HubImageView(item.FileBytes()).SizeFromHeader(size);
    if (item.FwPath.empty()) return kNoImage;
    ImageFile file;
    Result r = file.Open(item.FwPath);
    if (Failed(r)) return r;
    uint8_t kb = 0;
    r = file.ReadAt(HubImageFormat::kSizeOffset, std::span<uint8_t>(&kb, 1));
    if (Failed(r)) return r;
    // The single header byte counts units of kSizeUnit, so a byte of 0 gives size 0, which
    // CheckedHeaderSize refuses.
    size = kb * HubImageFormat::kSizeUnit;
    return kOk;
}

Result HubFwParser::GetBankSize(const IspItem* item, std::optional<uint32_t>& fixedSize) {
    if (item == nullptr) return kNoImage;
    std::vector<uint8_t> head;
    Result r = ReadHead(*item, head);
    if (Failed(r)) return r;
    HubImageView view(head);
    fixedSize.reset();
    // Family 0 gives 0x6000 and family 1 gives 0x5000. Family 2 gives 0x6000 unless its tag
    // matches. Families 3 to 5 have no fixed size and use the header; any other family is invalid.
    switch (view.Family()) {
        case 0:
            fixedSize = 0x6000;
            return kOk;
        case 1:
            fixedSize = 0x5000;
            return kOk;
        case 2: {
            std::string tag;
            if (Failed(view.ChipTag(HubImageFormat::kChipTagOffset, tag)) || tag != kSizeFromHeaderTag)
                fixedSize = 0x6000;
            return kOk;
        }
        case 3:
        case 4:
        case 5:
            return kOk;
        default:
            return kImageInvalid;
    }
}

Result HubFwParser::ReadHead(const IspItem& item, std::vector<uint8_t>& head) {
    if (item.HasImage()) {
        std::span<const uint8_t> bytes = item.FileBytes();
        // A loaded image shorter than kHeadLength gives a head of its own length.
        head.assign(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kHeadLength));
        return kOk;
    }
    if (item.FwPath.empty()) return kNoImage;
    ImageFile file;
    Result r = file.Open(item.FwPath);
    if (Failed(r)) return r;
    head.assign(kHeadLength, 0);
    size_t done = 0;
    r = file.ReadSomeAt(0, head, done);
    // After a short read the head holds only the bytes actually read.
    head.resize(done);
    return r;
}

// ---- header ----

int32_t HubFwParser::GetChipType(const KvDevice* device, const IspItem* item) {
    // A device's series takes precedence over the family named in the image.
    if (device != nullptr) return device->Profile().Series;
    std::vector<uint8_t> head;
    // No item, or an unreadable head, gives the unknown family.
    if (item == nullptr || Failed(ReadHead(*item, head))) return kHubFamilyUnknown;
    return HubImageView(head).Family();
}

Result HubFwParser::CheckHeader(const KvDevice* device, const IspItem* item) {
    if (item == nullptr || !item->HasImage()) return kNoImage;
    // Requires a loaded image; the component type goes in as an integer, with the chip series from
    // the device or else from the image.
    return HubImageView(item->FileBytes()).CheckHeader(static_cast<int32_t>(item->Type), GetChipType(device, item));
}

}  // namespace kvi

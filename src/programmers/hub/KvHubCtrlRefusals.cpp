// The hub programmer's judgement of an image file before anything is sent to the hub, and the one
// line each refusal prints to say what is wrong with the file: its length, its header, the size
// it declares, the chip it is for, and what follows its bank image. A road writes after its bank
// image only what it can judge: 0xFF padding (what the erased flash holds anyway) and, on the
// older road of chip kind 11, a whole host-bridge image with its own header and checksum; any
// other bytes there are refused, or, where a road writes only the bank image, said to be left out.
#include <algorithm>
#include <string>

#include "core/Log.h"
#include "programmers/hub/HubFwParser.h"
#include "programmers/hub/HubImageView.h"
#include "programmers/hub/KvHubCtrl.h"

namespace kvi {
namespace {

// The first bytes of a tail that a line shows.
constexpr size_t kPreviewLength = 16;
// The chip series of kind 11, the older road's kind that writes a host-bridge image after its own.
constexpr int32_t kHostTailSeries = 3;
constexpr std::string_view kHostTag = "HOST";
constexpr const char* kHostImage = "host-bridge image";

// The first bytes as text: printable characters as they are, any other byte as '.'.
std::string Preview(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t b : bytes.first(std::min(bytes.size(), kPreviewLength))) {
        text += b >= 0x20 && b < 0x7F && b != '"' ? static_cast<char>(b) : '.';
    }
    return text;
}

std::string TextOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// How a tail begins, as its lines say it: 'they begin "<html>"'; past 0xFF padding, where the
// bytes that are not padding begin.
std::string TailStart(std::span<const uint8_t> tail) {
    const auto other = std::find_if(tail.begin(), tail.end(), [](uint8_t b) { return b != 0xFF; });
    const size_t padding = static_cast<size_t>(other - tail.begin());
    if (padding == 0) return "they begin \"" + Preview(tail) + "\"";
    if (padding == tail.size()) return "they are 0xFF padding, every byte";
    return "they begin with " + std::to_string(padding) + " bytes of 0xFF padding, then \"" +
           Preview(tail.subspan(padding)) + "\"";
}

}  // namespace

bool KvHubCtrl::IsPadding(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

std::span<const uint8_t> KvHubCtrl::TailAfter(std::span<const uint8_t> file, uint32_t imageSize) {
    return file.size() > imageSize ? file.subspan(imageSize) : std::span<const uint8_t>{};
}

Result KvHubCtrl::RequireWholeImage(bool sizedByHeader, uint32_t fileLength, uint32_t imageSize) {
    if (!sizedByHeader || fileLength >= imageSize) return kOk;
    DebugPrint(kErrorText, "Image refused: the file holds %u bytes, its header declares a bank image of %u bytes.",
               fileLength, imageSize);
    return kImageTooShort;
}

// ---- a file the parser did not load ----

Result KvHubCtrl::SayWhyLoadRefused(const KvDevice* device, const IspItem& item, Result r) {
    const std::span<const uint8_t> bytes = item.FileBytes();
    if (bytes.empty()) return r;  // not read: the code says why
    if (bytes.size() < HubImageFormat::kHeaderEnd) {
        DebugPrint(kErrorText, "Image refused: the file holds %u bytes, fewer than the %u bytes of a bank header.",
                   item.Length, HubImageFormat::kHeaderEnd);
        return r;
    }
    if (SayHeaderRefused(bytes, item.Type, "its", r)) return r;
    const int32_t family = HubImageView(bytes).Family();
    const uint32_t declared = bytes[HubImageFormat::kSizeOffset] * HubImageFormat::kSizeUnit;
    if ((r == kImageInvalid && declared == 0) || r == kImageTooLarge) {
        const uint32_t region = device != nullptr ? device->Profile().ImageSizeOf(item.Type) : 0;
        RefuseDeclaredSize("its", declared, region, std::string(ComponentName(item.Type)) + " region of this hub");
    } else if (Failed(RequireWholeImage(BoardOrFamilySizedByHeader(device, item), item.Length, declared))) {
        // The checks after the load read fields the cut file no longer holds; the cut is the reason.
        return kImageTooShort;
    } else if (r == kBondingIncompatible && device != nullptr && family != device->Profile().Series) {
        DebugPrint(kErrorText, "Image refused: it is an image for a hub of chip series %d, this hub is of series %d.",
                   family, device->Profile().Series);
    } else if (r == kBondingIncompatible || r == kBondingRefused || r == kPackageMismatch) {
        DebugPrint(kErrorText, "Image refused: it is an image for another IC bonding or package of this hub's chip.");
    }
    return r;
}

bool KvHubCtrl::SayHeaderRefused(std::span<const uint8_t> image, ComponentType type, const char* whose, Result r) {
    const auto header = image.subspan(HubImageFormat::kCheckByteOffset);
    if (Failed(HubImageView(image).CheckTag(static_cast<int32_t>(type)))) {
        DebugPrint(kErrorText, "Image refused: %s bank tag reads \"%s\" where a %s image carries \"%s\".", whose,
                   Preview(header.subspan(2, HubImageFormat::kTagLength)).c_str(), ComponentName(type),
                   std::string(HubImageFormat::BankTag(static_cast<int32_t>(type))).c_str());
        return true;
    }
    if (r != kImageCheckByteWrong) return false;
    DebugPrint(kErrorText,
               "Image refused: %s header check byte reads 0x%02X where its size byte and tag make 0x%02X: the header "
               "is damaged.",
               whose, header[0], HubImageFormat::CheckByte(header[1], header.subspan<2, HubImageFormat::kTagLength>()));
    return true;
}

// ---- what follows the bank image ----

Result KvHubCtrl::RefuseDeclaredSize(const char* whose, uint32_t size, uint32_t limit, const std::string& holder) {
    if (size == 0) {
        DebugPrint(kErrorText, "Image refused: %s header declares no bank image (its size byte is 0).", whose);
        return kImageTooLarge;
    }
    if (size <= limit) return kOk;
    DebugPrint(kErrorText, "Image refused: %s header declares a bank image of %u bytes, which the %u-byte %s cannot hold.",
               whose, size, limit, holder.c_str());
    return kImageTooLarge;
}

Result KvHubCtrl::RefuseTail(std::span<const uint8_t> tail, const char* image, uint32_t imageSize, Result code,
                             const char* why) {
    DebugPrint(kErrorText, "Image refused: the file holds %u bytes after its %u-byte %s (%s): %s.",
               static_cast<uint32_t>(tail.size()), imageSize, image, TailStart(tail).c_str(), why);
    return code;
}

Result KvHubCtrl::RequirePadding(std::span<const uint8_t> tail, const char* image, uint32_t imageSize) {
    if (IsPadding(tail)) return kOk;
    return RefuseTail(tail, image, imageSize, kImageTooLarge, "they are neither part of it nor 0xFF padding");
}

void KvHubCtrl::NoteIgnoredTail(std::span<const uint8_t> tail, uint32_t imageSize) {
    if (IsPadding(tail)) return;
    DebugPrint(kInfoText,
               "Image tail not written: the file holds %u bytes after its %u-byte bank image (%s); only the bank "
               "image is written.",
               static_cast<uint32_t>(tail.size()), imageSize, TailStart(tail).c_str());
}

Result KvHubCtrl::JudgeHostImage(std::span<const uint8_t> tail, uint32_t imageSize) {
    if (tail.empty()) return kOk;
    const auto refuse = [&](Result code, const char* why) { return RefuseTail(tail, kBankImage, imageSize, code, why); };
    if (tail.size() < HubImageFormat::kHeaderEnd)
        return refuse(kImageInvalid, "they are too few to hold a host-bridge image's header");
    if (TextOf(tail.subspan(HubImageFormat::kTagOffset, HubImageFormat::kTagLength)) != kHostTag)
        return refuse(kImageInvalid, "they are no host-bridge image, which carries \"HOST\" at its byte 252");
    // The host-bridge region that chip series keeps, as its profile gives it.
    const uint32_t regionSize = HubChipProfile::FromSeries(kHostTailSeries).ImageSizeOf(ComponentType::Dev);
    const std::string region = std::to_string(regionSize) + "-byte";
    if (tail.size() > regionSize)
        return refuse(kImageTooLarge, ("they are more than the " + region + " host-bridge region holds").c_str());
    const uint32_t declared = tail[HubImageFormat::kSizeOffset] * HubImageFormat::kSizeUnit;
    if (declared == 0) return refuse(kImageInvalid, "their header declares no host-bridge image (its size byte is 0)");
    if (declared > regionSize) {
        return refuse(kImageInvalid,
                      ("their header declares a host-bridge image that its " + region + " region cannot hold").c_str());
    }
    if (tail.size() < declared) {
        DebugPrint(kErrorText,
                   "Image refused: the host-bridge image after the %u-byte bank image holds %u bytes, its header "
                   "declares %u bytes.",
                   imageSize, static_cast<uint32_t>(tail.size()), declared);
        return kImageTooShort;
    }
    const Result r = RequirePadding(tail.subspan(declared), kHostImage, declared);
    return Failed(r) ? r : RefuseDamagedImage(tail, declared, kHostImage);
}

}  // namespace kvi

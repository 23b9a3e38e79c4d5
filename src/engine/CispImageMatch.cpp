// What a hub image was built for, read from its chip tag and string blocks (KvBinInfo), and
// whether it fits the hub on the board: the part-code and bonding rules of the older chips (kinds
// 7, 9, 12) and the mask-ID and bonding-option rules of kind 11. Refusals are result values; the
// caller fails the item.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/IcBonding.h"
#include "usb/HubChipNames.h"

using namespace engine_error;

namespace {

// ---- The chip tag ----

constexpr size_t kTagOffset = 464;
// The 10-byte window at offset 464 is searched for the 7-character tag texts. kNoMatch fills
// places that no text may match.
constexpr size_t kTagSpan = 10;
constexpr size_t kTagLength = 7;
constexpr size_t kKind12TagOffset = 435;
constexpr size_t kKind16TagOffset = 496;
constexpr char kNoMatch = 0x7F;
constexpr size_t kTypeOffset = 285;
constexpr size_t kBondingOffset = 280;
constexpr size_t kSizeOffset = 251;
constexpr size_t kMarkerOffset = 256;
constexpr uint8_t kAlternativeMarker = 0xA5;
constexpr uint8_t kTypeCBit = 0x80;

struct TagRule {
    std::array<const char*, 4> texts;  // null after the last
    int kind;
    int typeCKind;  // the kind when bit 7 of byte 285 is set
    const char* line;
    const char* typeCLine;
};

// Rules are tried in order and the first text found decides. For example, KVI5826 gives kind 7, or
// kind 9 when bit 7 of byte 285 is set.
constexpr TagRule kTagRules[] = {
    {{"KVI5801", "KVI5813"}, 2, 2, "bin file type: CHIP_ID_KV5801_SPI\n", "bin file type: CHIP_ID_KV5801_SPI\n"},
    {{"KVI5826", "KVI5839", "KVI5842", "KVI5857"}, 7, 9, "bin file type: CHIP_ID_KV5826_SPI\n",
     "bin file type: CHIP_ID_KV5826_TYPE_C\n"},
    {{"KVI6869", "QRB6869", "KVI5869", "QRB5869"}, 11, 11, nullptr, nullptr},
    {{"KVI5906"}, 13, 13, nullptr, nullptr},
    {{"KVI5917"}, 14, 15, "bin file type: CHIP_ID_KV5917_SPI\n", "bin file type: CHIP_ID_KV5917_TYPE_C\n"},
    {{"KVI5924"}, 16, 16, nullptr, nullptr},
};

// The `count` image bytes from `offset`; bytes past the image, and NULs, never match a text.
std::string TagWindow(const uint8_t* image, size_t length, size_t offset, size_t count) {
    std::string window(count, kNoMatch);
    // The loop stops at the image end, so a short image leaves the rest of the window as kNoMatch.
    for (size_t i = 0; i < count && offset + i < length; ++i)
        if (image[offset + i] != 0) window[i] = static_cast<char>(image[offset + i]);
    return window;
}

// Offsets past the image read as 0.
uint8_t ByteAt(const uint8_t* image, size_t length, size_t offset) { return offset < length ? image[offset] : 0; }

// ---- The string blocks ----

struct BlockPlaces {
    size_t staticBlock;    // S
    size_t firmwareBlock;  // T
    size_t vendorBlock;    // F; 0 when the image has none
};

constexpr size_t kBlockLength = 32;
// Only the first 28 of the 32 static-block bytes are checked for printable range.
constexpr size_t kCheckedLength = 28;
constexpr size_t kVendorEnd = 15;  // F + 1 to F + 14

// Kind 16 has two layouts, and byte 256 equal to 0xA5 picks the earlier one. Kind 12 has no vendor
// block. Every other kind, unknown included, uses 544, 576 and 608.
BlockPlaces PlacesOf(int kind, const uint8_t* image, size_t length) {
    if (kind == 16 && ByteAt(image, length, kMarkerOffset) == kAlternativeMarker) return {480, 512, 544};
    if (kind == 16) return {592, 624, 656};
    if (kind == 11) return {576, 608, 706};
    if (kind == 12) return {506, 538, 0};
    return {544, 576, 608};
}

// The image must hold every block its kind places, and the fixed bytes up to 285.
size_t BlocksEnd(const BlockPlaces& p) {
    // For kind 11 this is the maximum of 608, 640, 721 and 286, so the image needs at least 721
    // bytes.
    return std::max({p.staticBlock + kBlockLength, p.firmwareBlock + kBlockLength,
                     p.vendorBlock != 0 ? p.vendorBlock + kVendorEnd : size_t{0}, kTypeOffset + 1});
}

bool AllIn(const uint8_t* bytes, size_t n, uint8_t low, uint8_t high) {
    // An empty range counts as all in range.
    return std::all_of(bytes, bytes + n, [&](uint8_t b) { return b >= low && b <= high; });
}

// Byte 0 is skipped and byte 1 is the version. Bytes 2 to 31 fill the five fields of 7, 6, 7, 6
// and 4 bytes with no terminator added.
void FillStaticString(const uint8_t* s, KvToolString& out) {
    out.Version = static_cast<char>(s[1]);
    std::memcpy(out.StaticStr.MaskID, s + 2, 7);
    std::memcpy(out.StaticStr.MaskType, s + 9, 6);
    std::memcpy(out.StaticStr.RunningHubID, s + 15, 7);
    std::memcpy(out.StaticStr.Field5, s + 22, 6);
    std::memcpy(out.StaticStr.Field6, s + 28, 4);
}

// ---- Part codes of the kind-7/9/12 rules ----

struct PartCode {
    int code;
    std::array<const char*, 2> board;  // texts found in the board's MaskID (null after the last)
    const char* image;                 // found in the image's RunningHubID
};

// Codes 2 and 11 each accept two board texts but only one image text.
constexpr PartCode kPartCodes[] = {
    {1, {"5826001"}, "5826001"},  {2, {"5826102", "5842001"}, "5826102"}, {3, {"5826203"}, "5826203"},
    {4, {"5871001"}, "5871001"},  {5, {"5871101"}, "5871101"},            {6, {"5871202"}, "5871202"},
    {7, {"5871303"}, "5871303"},  {8, {"5839001"}, "5839001"},            {9, {"5839102"}, "5839102"},
    {10, {"5839203"}, "5839203"}, {11, {"5839304", "5857001"}, "5839304"},
};

bool Contains(const char* field, size_t size, const char* text) {
    return std::string_view(field, strnlen(field, size)).find(text) != std::string_view::npos;
}

template <size_t N>
int BoardCode(const char (&maskId)[N]) {
    for (const PartCode& p : kPartCodes)
        for (const char* text : p.board)
            if (text != nullptr && Contains(maskId, N, text)) return p.code;
    return 0;
}

template <size_t N>
int ImageCode(const char (&runningId)[N]) {
    for (const PartCode& p : kPartCodes)
        if (Contains(runningId, N, p.image)) return p.code;
    return 0;
}

bool OneOf(int value, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), value) != set.end(); }

// The kind-5826 part-code rules: 3 refused, 0 accepted, -1 no decision.
int PartCodeRule(int board, int image, bool boardTypeC) {
    // Board 2 with image 9 is refused (3). Board 4 with image 5 is accepted (0). Board 8 with
    // image 2 is refused only on a type-C board; otherwise -1 hands the decision to the package
    // rules.
    if (board == 1 && image != 1) return 3;
    if (board == 2 && OneOf(image, {1, 8, 9, 10, 11})) return 3;
    if (board == 3 && OneOf(image, {1, 2, 8, 9, 10, 11})) return 3;
    if ((board == 4 && OneOf(image, {4, 5})) || (board == 6 && image == 6) || (board == 7 && image == 7)) return 0;
    if (OneOf(board, {8, 9, 10, 11}) && OneOf(image, {1, 2, 3}) && boardTypeC) return 3;
    return -1;
}

constexpr uint8_t kNoBonding = 0xFF;
constexpr uint8_t kPackageBit = 0x40;
constexpr uint8_t kBondingBits = 0x7F;

}  // namespace

// ---- Describing an image ----

int CISP::GetBinChipType(const uint8_t* image, size_t length) {
    // A null image is unknown. The kind-12 and kind-16 windows are tried only when no rule text is
    // found at offset 464.
    if (image == nullptr) return CHIP_ID_UNKNOWN;
    const std::string window = TagWindow(image, length, kTagOffset, kTagSpan);
    const bool typeC = (ByteAt(image, length, kTypeOffset) & kTypeCBit) != 0;
    for (const TagRule& rule : kTagRules) {
        const bool hit = std::any_of(rule.texts.begin(), rule.texts.end(), [&](const char* t) {
            return t != nullptr && window.find(t) != std::string::npos;
        });
        if (!hit) continue;
        const char* line = typeC ? rule.typeCLine : rule.line;
        if (line != nullptr) Log(kLogInfo, "%s", line);
        return typeC ? rule.typeCKind : rule.kind;
    }
    const std::string kind12 = TagWindow(image, length, kKind12TagOffset, kTagLength);
    if (kind12 == "KVI5871" || kind12 == "KVI5895") return 12;
    if (TagWindow(image, length, kKind16TagOffset, kTagLength) == "KVI5924") return 16;
    return CHIP_ID_UNKNOWN;
}

int CISP::GetBinInfo(const uint8_t* image, size_t length, KvBinInfo* info) {
    // The info is reset before any check, so a 0 return can still leave chipKind filled in.
    if (image == nullptr || info == nullptr) return 0;
    *info = KvBinInfo{};
    info->chipKind = GetBinChipType(image, length);
    const BlockPlaces places = PlacesOf(info->chipKind, image, length);
    if (length < BlocksEnd(places)) return 0;
    const uint8_t* s = image + places.staticBlock;
    // Static bytes outside 0x20 to 0x40 still return 1, but stringInfoValid stays 0 and no fields
    // are filled.
    if (!AllIn(s, kCheckedLength, 0x20, 0x40)) return 1;
    info->stringInfoValid = 1;
    FillStaticString(s, info->StringInfo);
    const uint8_t* t = image + places.firmwareBlock;
    // The firmware string is copied from block offset 1 only when bytes 8 to 19 of the block are
    // decimal digits.
    if (AllIn(t + 8, 12, '0', '9'))
        std::memcpy(info->StringInfo.FirmwareStr, t + 1, sizeof info->StringInfo.FirmwareStr);
    // The vendor string is taken only when the kind has a vendor block and the version character
    // is above '2'.
    if (places.vendorBlock != 0 && info->StringInfo.Version > '2')
        std::memcpy(info->StringInfo.VendorStr, image + places.vendorBlock + 1, sizeof info->StringInfo.VendorStr);
    info->typeByte = image[kTypeOffset];
    info->BondingOption = image[kBondingOffset];
    info->sizeKb = image[kSizeOffset];
    return 1;
}

// ---- Kinds 7, 9, 12 ----

int CISP::MatchBondingBinFile(int hub, int hubKind, int imageKind, const KvBinInfo& info) {
    // Whatever the result, ClosedAfter is called, which closes the driver in open-per-command
    // mode. 0 means a match, 1 to 4 are the refusal kinds.
    const int result = MatchBondingSelected(hub, hubKind, imageKind, info);
    ClosedAfter(true);
    return result;
}

int CISP::MatchBondingSelected(int hub, int hubKind, int imageKind, const KvBinInfo& info) {
    // A hub that cannot be reached is never a match.
    if (m_openPerCommand && !OpenDevice()) {
        SetLastError(kOpenDeviceUnknownChip);
        return 4;
    }
    if (!SetHubIndex(hub)) {
        SetLastError(kSetIndexUnknownChip);
        return 4;
    }
    KvToolString board;
    GetKVString(hub, board);
    int b = HexDigitValue(board.Bonding1());
    // For board version '1' or lower the bonding digit is doubled, so digit 3 becomes 6.
    if (board.Version <= '1') b *= 2;
    // An image with version below '1' passes 0xFF for both the type byte and the bonding byte.
    const bool imageBonding = info.StringInfo.Version >= '1';
    const uint8_t c = imageBonding ? info.typeByte : kNoBonding;
    const uint8_t d = imageBonding ? info.BondingOption : kNoBonding;
    const kvi::Result r = CheckIcBonding(IsHubMaskRom(hub) ? 1 : 0, board.StaticStr.MaskType, static_cast<uint8_t>(b),
                                         info.StringInfo.StaticStr.MaskType, c, d);
    if (r == kvi::kOk) return 0;
    if (r == kvi::kBondingIncompatible) return 1;
    if (r == kvi::kImageInvalid) return 2;
    if (r == kvi::kBondingRefused) return 3;
    // Only a not-supported answer falls through to the part-code rules. Every other unlisted
    // result gives 4.
    if (r == kvi::kNotSupported) return MatchByPartCodes(hub, hubKind, imageKind, info, board);
    return 4;
}

int CISP::MatchByPartCodes(int hub, int hubKind, int imageKind, const KvBinInfo& info, const KvToolString& board) {
    // An image without valid string info gives 2.
    if (!info.stringInfoValid) return 2;
    const int boardCode = BoardCode(board.StaticStr.MaskID);
    const int imageCode = ImageCode(info.StringInfo.StaticStr.RunningHubID);
    Log(kLogInfo, "kv6443Bonding = %d. kv6443BinBonding = %d \n", boardCode, imageCode);
    // When notCheckKV5826Bonding is set, the part-code table is skipped and only the package rules
    // decide.
    if (!m_settings.notCheckKV5826Bonding) {
        const int rule = PartCodeRule(boardCode, imageCode, board.DynamicStr[0] == 'C');
        if (rule >= 0) return rule;
    }
    // The image package class is 2 when bit 0x40 of its bonding option is set, otherwise 4. It is
    // compared with the board's class.
    const bool samePackage = GetBondingClass(board) == ((info.BondingOption & kPackageBit) != 0 ? 2 : 4);
    // On a hub that is not mask ROM, different kinds give 1. The same kind gives 0 with the same
    // package and 4 otherwise.
    if (!IsHubMaskRom(hub)) return hubKind != imageKind ? 1 : samePackage ? 0 : 4;
    if (boardCode == 1) return OneOf(imageKind, {7, 9, 12}) ? 0 : 3;
    // On a mask-ROM kind-9 hub, a kind-7 image in the same package gives 3, and in another package
    // it gives 4.
    if (hubKind == 9) return imageKind == 9 ? 0 : samePackage ? 3 : 4;
    return hubKind == imageKind ? 0 : samePackage ? 1 : 4;
}

// ---- Kind 11 ----

int CISP::Match5869ChipBinFile(int hub, const KvBinInfo& info) {
    KvToolString board;
    // Without the board's tool string the result is 2.
    if (!GetKVStringOfHub(hub, board)) return 2;
    const char* boardId = board.StaticStr.MaskID;
    const char* imageId = info.StringInfo.StaticStr.MaskID;
    // The mask-ID check runs when "DisableCheckMaskID" is set.
    if (m_settings.disableCheckMaskId != 0 && std::strncmp(boardId, "6869", 4) == 0 &&
        std::memcmp(boardId, imageId, 7) != 0) {
        Log(kLogError, "BinChipID is not match flashMaskID!!");
        return 3;
    }
    Log(kLogInfo,
        "Match5869ChipBinFile. pKvBinInfo->StringInfo.StaticStr.MaskID[4] = %x\nflashMaskID[hub_index][4] = %x\n",
        imageId[4], boardId[4]);
    // Only which side of '4' the fifth mask-ID character falls on must agree, so '3' against '5'
    // gives 5.
    if ((imageId[4] >= '4') != (boardId[4] >= '4')) {
        Log(kLogError, "Mask ID Version not match!!");
        return 5;
    }
    const bool allPackages = m_settings.bondingOptionAllPackages != 0;
    // An image mask type below the board's at index 4 is refused, unless all packages are allowed.
    if (!allPackages && info.StringInfo.StaticStr.MaskType[4] < board.StaticStr.MaskType[4]) {
        Log(kLogError, "Mask revision not match!!");
        return 5;
    }
    // A mask-ROM hub is accepted once the mask checks pass, with no bonding check.
    if (IsHubMaskRom(hub)) return 0;
    const uint8_t boardBonding = static_cast<uint8_t>(board.Bonding1());
    Log(kLogInfo, "kvStr.DynamicStr.Bonding1 = %x\n pKvBinInfo->BondingOption = %x\n", boardBonding,
        info.BondingOption);
    if (!allPackages) {
        // Only the low seven bits are compared, so 0x85 matches 0x05.
        if (((boardBonding ^ info.BondingOption) & kBondingBits) == 0) return 0;
        Log(kLogError, "Bonding Option not match!!");
        return 4;
    }
    // With all packages allowed, the variant names are compared first, and ConfirmIcBonding
    // decides when they differ.
    const std::string boardName = kvi::GetHubVariantName(board.StaticStr.MaskType, boardBonding & kBondingBits);
    const std::string imageName =
        kvi::GetHubVariantName(info.StringInfo.StaticStr.MaskType, info.BondingOption & kBondingBits);
    if (boardName == imageName || kvi::ConfirmIcBonding(boardName, imageName)) return 0;
    Log(kLogError, "Bonding Option not match!!");
    return 4;
}

// ---- The match as one step ----

int CISP::MatchBinFile(int hub, const KvBinInfo& info, int& hubKind) {
    // For kinds 11 and 13 to 16 the image size comes from byte 251 in KB, so 64 sets 65536 bytes.
    if (info.chipKind == 11 || (info.chipKind >= 13 && info.chipKind <= 16)) SetImageSize(info.sizeKb * 1024);
    // hubKind is set for the caller even when the match is refused.
    hubKind = HubInitial(hub);
    switch (hubKind) {
        case 2:
        case 13:
        case 14:
        case 15:
        case 16: return hubKind == info.chipKind ? 0 : 1;
        case 7:
        case 9:
        case 12: return MatchBondingBinFile(hub, hubKind, info.chipKind, info);
        case 11:
            // A kind-11 hub whose mask code is 0600 refuses every image.
            if (IsMaskCode0600(hub)) return 1;
            if (info.chipKind == 11) return Match5869ChipBinFile(hub, info);
            Log(kLogError, "BinChipID is not match fwChipID!!");
            return 1;
        default:
            Log(kLogError, "GetFwChipID ERROR!%s", LastError().c_str());
            return 1;
    }
}

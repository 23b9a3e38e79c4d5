/*
 * Gives each chip kind a header size, field sizes and field offsets in the 768-byte configuration
 * block, and copies bytes between that block and one buffer per field. SetChipKind must follow any
 * change of chipKind: it drops the buffers and loads the sizes that PiecesOf reads. PiecesOf turns
 * a field into byte runs for the layout that the valid byte chooses. Unpacking copies those runs
 * into the buffers, and packing copies them back at a page's offset.
 */
#include "engine/HubConfigBlock.h"

#include <algorithm>
#include <cstring>

namespace kvi {
namespace {

constexpr int32_t kHeaderSize = 144;
constexpr int32_t kHeaderSize16 = 176;
constexpr size_t kErasedHeaderBytes = 8;
constexpr size_t kNone = static_cast<size_t>(-1);

using Sizes = std::array<int32_t, HubConfigBlock::kFieldCount>;

// Sizes of A to G in order. A size of 0 means the kind lacks that field, so it gets no pieces.
// Kind 13 and unlisted kinds get all zeros.
Sizes SizesOf(int kind) {
    switch (kind) {
        case 2: case 12: return {14, 41, 0, 0, 0, 0, 0};
        case 7: case 9: case 14: case 15: return {14, 41, 0, 7, 0, 0, 0};
        case 11: return {22, 62, 46, 7, 4, 0, 0};
        case 16: return {28, 41, 0, 7, 8, 32, 64};
        default: return {};
    }
}

using Places = std::array<size_t, HubConfigBlock::kFieldCount>;

// Field places by layout (kNone: no place). Kind 11's field E is split and placed apart.
Places PlacesOf(int kind, bool validLayout) {
    // Offsets are from the start of the page being packed. Kind 11's fields lie back to back: A's
    // 22 bytes from 224 end at 246, E's first 3 bytes fill 246 to 249, and D's 7 bytes end at 256,
    // where B starts.
    switch (kind) {
        case 2: case 7: case 9: case 14: case 15: return {224, 240, kNone, 281, kNone, kNone, kNone};
        case 12: return {195, 209, kNone, kNone, kNone, kNone, kNone};
        case 11: return {224, 256, 396, 249, kNone, kNone, kNone};
        case 16:
            if (validLayout) return {320, 352, kNone, 393, 512, 400, 432};
            return {256, 288, kNone, 329, 191, kNone, kNone};
        default: return {kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    }
}

struct KindCode {
    const char* code;
    int kind;
};
constexpr KindCode kCodes[] = {{"5801", 2},  {"5813", 2},  {"5826", 7},  {"5839", 7},  {"5842", 7},
                               {"5857", 7},  {"5869", 11}, {"6869", 11}, {"5871", 12}, {"5895", 12},
                               {"5906", 13}, {"5917", 14}, {"5924", 16}};
// One code per kind, so kinds 7 and 9 both give "5826", and kinds 14 and 15 both give "5917".
constexpr KindCode kKindNames[] = {{"5801", 2},  {"5826", 7},  {"5826", 9},  {"5869", 11}, {"5871", 12},
                                   {"5906", 13}, {"5917", 14}, {"5917", 15}, {"5924", 16}};

}  // namespace

// Clear runs first so that no buffer sized for the previous kind survives; it also drops the raw
// block.
void HubConfigBlock::SetChipKind() {
    Clear();
    m_headerSize = chipKind == 16 ? kHeaderSize16 : kHeaderSize;
    m_sizes = SizesOf(chipKind);
}

void HubConfigBlock::Clear() {
    m_header.clear();
    for (auto& field : m_fields) field.clear();
    m_raw.clear();
    m_headerSize = 0;
    m_sizes.fill(0);
    m_rawSize = 0;
}

// SetChipKind runs only on a kind change, so otherwise the buffers survive. Each buffer is
// replaced only where other's is non-empty, and the rest keep their old bytes. The raw block is
// not copied.
void HubConfigBlock::Assign(const HubConfigBlock& other) {
    if (other.chipKind != chipKind) {
        chipKind = other.chipKind;
        SetChipKind();
    }
    valid = other.valid;
    for (int f = kHeader; f < static_cast<int>(kFieldCount); ++f) {
        if (!other.BufferOf(f).empty()) BufferOf(f) = other.BufferOf(f);
    }
}

bool HubConfigBlock::IsErased() const {
    if (m_header.empty() || m_headerSize == 0) return true;
    const size_t n = std::min(kErasedHeaderBytes, m_header.size());
    return std::all_of(m_header.begin(), m_header.begin() + static_cast<long>(n), [](uint8_t b) { return b == 0xFF; });
}

// A longer input is cut to kBlockSize bytes. A null or short one leaves the raw block and its size
// as they were.
Result HubConfigBlock::SetRawBlock(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < kBlockSize) return kImageTooShort;
    m_raw.assign(bytes, bytes + kBlockSize);
    m_rawSize = static_cast<int32_t>(kBlockSize);
    return kOk;
}

// Any value other than kHeader indexes m_fields unchecked, so only A to G may be passed.
std::vector<uint8_t>& HubConfigBlock::BufferOf(int f) { return f == kHeader ? m_header : m_fields[static_cast<size_t>(f)]; }
const std::vector<uint8_t>& HubConfigBlock::BufferOf(int f) const {
    return f == kHeader ? m_header : m_fields[static_cast<size_t>(f)];
}

std::vector<HubConfigBlock::Piece> HubConfigBlock::PiecesOf(int f, bool validLayout) const {
    if (f == kHeader) return m_headerSize > 0 ? std::vector<Piece>{{0, static_cast<size_t>(m_headerSize), 0}} : std::vector<Piece>{};
    const size_t size = static_cast<size_t>(m_sizes[static_cast<size_t>(f)]);
    if (size == 0) return {};
    // Kind 11's 4-byte E is split: buffer bytes 0 to 2 come from offset 246, and byte 3 comes from
    // offset 187.
    if (chipKind == 11 && f == E) return {{0, 3, 246}, {3, 1, 187}};
    const size_t place = PlacesOf(chipKind, validLayout)[static_cast<size_t>(f)];
    if (place == kNone) return {};
    return {{0, size, place}};
}

bool HubConfigBlock::UnpackFields(std::span<const uint8_t> block, std::initializer_list<int> fields, bool validLayout) {
    if (block.size() < kBlockSize) return false;
    for (int f : fields) {
        const std::vector<Piece> pieces = PiecesOf(f, validLayout);
        if (pieces.empty()) continue;
        std::vector<uint8_t>& buffer = BufferOf(f);
        const size_t size = f == kHeader ? static_cast<size_t>(m_headerSize) : static_cast<size_t>(m_sizes[static_cast<size_t>(f)]);
        // A buffer of another size, such as the empty one SetChipKind leaves, is recreated filled
        // with 0xFF before the copy.
        if (buffer.size() != size) buffer.assign(size, 0xFF);
        for (const Piece& p : pieces) std::memcpy(buffer.data() + p.from, block.data() + p.offset, p.length);
    }
    return true;
}

bool HubConfigBlock::PackFields(std::span<uint8_t> block, int page, std::initializer_list<int> fields,
                                bool validLayout) const {
    if (block.size() < kBlockSize || page < 0) return false;
    const size_t base = static_cast<size_t>(page) * kPageSize;
    // Every field of the kind must end inside the block, whether this call packs it or not.
    for (int f = kHeader; f < static_cast<int>(kFieldCount); ++f) {
        // Kind 16 in the valid layout ends E at 512 + 8 = 520. On page 1 that gives 256 + 520 =
        // 776, past 768, so nothing is packed.
        for (const Piece& p : PiecesOf(f, validLayout)) {
            if (base + p.offset + p.length > kBlockSize) return false;
        }
    }
    for (int f : fields) {
        const std::vector<uint8_t>& buffer = BufferOf(f);
        if (buffer.empty()) continue;
        for (const Piece& p : PiecesOf(f, validLayout)) std::memcpy(block.data() + base + p.offset, buffer.data() + p.from, p.length);
    }
    return true;
}

// The valid byte is read first because it picks the layout of every field; it always comes from
// block byte 0.
bool HubConfigBlock::Unpack(std::span<const uint8_t> block) {
    if (block.size() < kBlockSize) return false;
    valid = block[0] == kValidMark ? 1 : 0;
    const bool validLayout = valid != 0;
    if (!UnpackFields(block, {kHeader, A, B, C, D, E}, validLayout)) return false;
    return chipKind != 16 || !validLayout || UnpackFields(block, {F, G}, true);
}

// These reuse the stored valid byte instead of reading it, so Unpack or Assign must have set it
// first.
bool HubConfigBlock::UnpackHeader(std::span<const uint8_t> block) { return UnpackFields(block, {kHeader}, valid != 0); }
bool HubConfigBlock::UnpackABC(std::span<const uint8_t> block) { return UnpackFields(block, {A, B, C}, valid != 0); }
bool HubConfigBlock::UnpackD(std::span<const uint8_t> block) { return UnpackFields(block, {D}, valid != 0); }
bool HubConfigBlock::UnpackE(std::span<const uint8_t> block) { return UnpackFields(block, {E}, valid != 0); }
// F and G are always read in the valid layout. Only kind 16 gives them a size, so other kinds read
// nothing here.
bool HubConfigBlock::UnpackFG(std::span<const uint8_t> block) { return UnpackFields(block, {F, G}, true); }

bool HubConfigBlock::Pack(std::span<uint8_t> block, int page) const {
    const bool validLayout = valid != 0;
    if (!PackFields(block, page, {kHeader, A, B, C, D, E}, validLayout)) return false;
    return chipKind != 16 || !validLayout || PackFields(block, page, {F, G}, true);
}

bool HubConfigBlock::PackHeader(std::span<uint8_t> block, int page) const {
    return PackFields(block, page, {kHeader}, valid != 0);
}
bool HubConfigBlock::PackABC(std::span<uint8_t> block, int page) const {
    return PackFields(block, page, {A, B, C}, valid != 0);
}
bool HubConfigBlock::PackD(std::span<uint8_t> block, int page) const { return PackFields(block, page, {D}, valid != 0); }
bool HubConfigBlock::PackE(std::span<uint8_t> block, int page) const { return PackFields(block, page, {E}, valid != 0); }
bool HubConfigBlock::PackFG(std::span<uint8_t> block, int page) const { return PackFields(block, page, {F, G}, true); }

bool IsConfigPageValid(const uint8_t* block, size_t length, int page) {
    if (block == nullptr || length == 0 || page < 0) return false;
    const size_t at = static_cast<size_t>(page) * HubConfigBlock::kPageSize;
    return at < length && block[at] == HubConfigBlock::kValidMark;
}

int ChipKindOfCode(const std::string& code) {
    for (const KindCode& c : kCodes) {
        if (code == c.code) return c.kind;
    }
    return 255;
}

std::string ChipCodeOfKind(int kind) {
    for (const KindCode& c : kKindNames) {
        if (kind == c.kind) return c.code;
    }
    return "XXXX";
}

}  // namespace kvi

#pragma once
// The configuration block of a hub's flash: its first 768 bytes, three pages of 256 bytes (a page
// is valid when its first byte is 0xA5). The codec unpacks a block into separately held fields
// whose sizes and places depend on the chip kind, and packs them back into a chosen page. The
// fields are moved as bytes; what they mean inside the hub's configuration is the hub's affair.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/ResultCodes.h"

namespace kvi {

class HubConfigBlock {
public:
    static constexpr size_t kBlockSize = 768;
    static constexpr size_t kPageSize = 256;
    static constexpr uint8_t kValidMark = 0xA5;
    // Fields A to G.
    static constexpr size_t kFieldCount = 7;
    enum Field { A, B, C, D, E, F, G };

    int32_t chipKind = 0;
    uint8_t valid = 0;

    // Frees every buffer, clears the raw size, and takes the header size and the field sizes of
    // `chipKind`.
    void SetChipKind();
    // Frees every buffer and sets every size to 0.
    void Clear();
    // Takes `other`'s chip kind, valid byte and the contents of the buffers it holds.
    void Assign(const HubConfigBlock& other);
    // True when there is no header, its size is 0, or its first 8 bytes are all 0xFF.
    bool IsErased() const;
    // Copies 768 bytes into the raw block; fewer bytes: 0xE0000204 and the raw block is unchanged.
    Result SetRawBlock(const uint8_t* bytes, size_t length);

    // Unpacking reads the fields of the kind from `block` (768 bytes; a shorter block unpacks
    // nothing and gives false). Unpack takes the valid byte from byte 0, the header, A to E, and
    // F and G for kind 16 in the valid layout.
    bool Unpack(std::span<const uint8_t> block);
    bool UnpackHeader(std::span<const uint8_t> block);
    bool UnpackABC(std::span<const uint8_t> block);
    bool UnpackD(std::span<const uint8_t> block);
    bool UnpackE(std::span<const uint8_t> block);
    bool UnpackFG(std::span<const uint8_t> block);
    // Packing writes the buffers it holds into `block` at page x 256 + their places; it is refused
    // (false, the block untouched) when a field of the kind would end past the 768 bytes, or the
    // block is shorter than that.
    bool Pack(std::span<uint8_t> block, int page) const;
    bool PackHeader(std::span<uint8_t> block, int page) const;
    bool PackABC(std::span<uint8_t> block, int page) const;
    bool PackD(std::span<uint8_t> block, int page) const;
    bool PackE(std::span<uint8_t> block, int page) const;
    bool PackFG(std::span<uint8_t> block, int page) const;

    int32_t HeaderSize() const { return m_headerSize; }
    int32_t FieldSize(Field f) const { return m_sizes[f]; }
    int32_t RawSize() const { return m_rawSize; }
    // Empty while the buffer does not exist.
    const std::vector<uint8_t>& Header() const { return m_header; }
    const std::vector<uint8_t>& FieldBytes(Field f) const { return m_fields[f]; }
    const std::vector<uint8_t>& RawBlock() const { return m_raw; }

private:
    // Where a part of a field lies: `length` bytes of the field from `from` at `offset`.
    struct Piece {
        size_t from = 0;
        size_t length = 0;
        size_t offset = 0;
    };
    // The pieces of field `f` (or of the header when f is -1) in the layout that `validLayout`
    // names; none for a field the kind has not.
    std::vector<Piece> PiecesOf(int f, bool validLayout) const;
    std::vector<uint8_t>& BufferOf(int f);
    const std::vector<uint8_t>& BufferOf(int f) const;
    bool UnpackFields(std::span<const uint8_t> block, std::initializer_list<int> fields, bool validLayout);
    bool PackFields(std::span<uint8_t> block, int page, std::initializer_list<int> fields, bool validLayout) const;

    static constexpr int kHeader = -1;
    int32_t m_headerSize = 0;
    std::array<int32_t, kFieldCount> m_sizes{};
    int32_t m_rawSize = 0;
    std::vector<uint8_t> m_header;
    std::array<std::vector<uint8_t>, kFieldCount> m_fields;
    std::vector<uint8_t> m_raw;
};

// True when `length` is not 0 and byte page x 256 of `block` is 0xA5 (and lies within it).
bool IsConfigPageValid(const uint8_t* block, size_t length, int page);
// The chip kind of a hub's 4-digit chip code; 255 for any other text.
int ChipKindOfCode(const std::string& code);
// The chip code of a chip kind; "XXXX" for a kind without one.
std::string ChipCodeOfKind(int kind);

}  // namespace kvi

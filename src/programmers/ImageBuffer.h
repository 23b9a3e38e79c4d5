#pragma once
// An owned block of image bytes. It has one owner at a time: it moves, it is never copied, and a
// failed allocation leaves it empty instead of ending the process.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kvi {

class ImageBuffer {
public:
    ImageBuffer() = default;
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;
    ImageBuffer(ImageBuffer&& other) noexcept;
    ImageBuffer& operator=(ImageBuffer&& other) noexcept;
    ~ImageBuffer() = default;

    // Replaces the block by a new one of exactly `size` bytes, filled with `fill`. False, with the
    // buffer left empty, when `size` is 0 or the memory cannot be had.
    bool Allocate(std::size_t size, uint8_t fill);
    // Makes the block `size` bytes long, its bytes kept and the new ones `fill`; a size not above
    // the current one changes nothing. False, with the block as it was, when the memory cannot be
    // had.
    bool Grow(std::size_t size, uint8_t fill);
    void Release();
    void Fill(uint8_t value);

    bool Empty() const { return m_size == 0; }
    std::size_t Size() const { return m_size; }
    uint8_t* Data() { return m_bytes.get(); }
    const uint8_t* Data() const { return m_bytes.get(); }
    std::span<uint8_t> Bytes() { return {m_bytes.get(), m_size}; }
    std::span<const uint8_t> Bytes() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    std::size_t m_size = 0;
};

}  // namespace kvi

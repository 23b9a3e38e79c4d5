/*
 * Keeps one heap block allocated with nothrow new, so a failed allocation returns false instead of
 * throwing; moves hand the block over and leave the source at size 0.
 */
#include "programmers/ImageBuffer.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kvi {

ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0)) {}

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept {
    if (this != &other) {
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool ImageBuffer::Allocate(std::size_t size, uint8_t fill) {
    // Releasing first is why a zero size or a failed allocation leaves the buffer empty.
    Release();
    if (size == 0) return false;
    m_bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!m_bytes) return false;
    m_size = size;
    Fill(fill);
    return true;
}

bool ImageBuffer::Grow(std::size_t size, uint8_t fill) {
    if (size <= m_size) return true;
    // The new block is built beside the old one, so a failed allocation leaves the old block and
    // size as they were.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size]);
    if (!grown) return false;
    std::copy_n(m_bytes.get(), m_size, grown.get());
    std::fill_n(grown.get() + m_size, size - m_size, fill);
    m_bytes = std::move(grown);
    m_size = size;
    return true;
}

void ImageBuffer::Release() {
    m_bytes.reset();
    m_size = 0;
}

void ImageBuffer::Fill(uint8_t value) { std::fill_n(m_bytes.get(), m_size, value); }

}  // namespace kvi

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
    Release();
    if (size == 0) return false;
    m_bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!m_bytes) return false;
    m_size = size;
    Fill(fill);
    return true;
}

void ImageBuffer::Release() {
    m_bytes.reset();
    m_size = 0;
}

void ImageBuffer::Fill(uint8_t value) { std::fill_n(m_bytes.get(), m_size, value); }

}  // namespace kvi

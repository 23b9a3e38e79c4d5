#pragma once
// Scaler firmware images for the scaler programmers' tests: bytes of a fixed pattern with a
// version field, and optional runs of 0xFF.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

class ScalerImageBuilder {
public:
    explicit ScalerImageBuilder(size_t size, uint8_t seed = 1) : m_bytes(size) {
        uint32_t state = 0x9E3779B9u * (seed + 1u);
        for (uint8_t& b : m_bytes) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(state >> 24);
        }
    }
    // The version bytes at `offset`.
    ScalerImageBuilder& Version(size_t offset, const std::vector<uint8_t>& bytes) { return Put(offset, bytes); }
    // `length` bytes of 0xFF at `offset`.
    ScalerImageBuilder& Erased(size_t offset, size_t length) { return Put(offset, std::vector<uint8_t>(length, 0xFF)); }
    ScalerImageBuilder& Put(size_t offset, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size() && offset + i < m_bytes.size(); ++i) m_bytes[offset + i] = bytes[i];
        return *this;
    }
    std::vector<uint8_t> Build() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace testing_support

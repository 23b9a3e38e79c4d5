#include "app/HostBridgeVersion.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "programmers/ImageFile.h"

namespace app {
namespace {

constexpr uint32_t kSizeKbOffset = 251;
constexpr uint32_t kTagOffset = 252;
constexpr uint32_t kVersionLowOffset = 270;
constexpr uint32_t kHeaderEnd = 272;

}  // namespace

std::optional<std::string> HostBridgeVersionOfFile(const std::wstring& path) {
    kvi::ImageFile file;
    uint32_t size = 0;
    if (file.Open(path) != kvi::kOk || file.Size(size) != kvi::kOk) return std::nullopt;
    std::array<uint8_t, 1> sizeKb{};
    if (size <= kSizeKbOffset || file.ReadAt(kSizeKbOffset, sizeKb) != kvi::kOk) return std::nullopt;
    const uint32_t offset = uint32_t{sizeKb[0]} * 1024;
    if (size < offset + kHeaderEnd) return std::nullopt;
    std::array<uint8_t, kHeaderEnd - kTagOffset> header{};
    if (file.ReadAt(offset + kTagOffset, header) != kvi::kOk) return std::nullopt;
    if (std::memcmp(header.data(), "HOST", 4) != 0) return std::nullopt;
    const size_t low = kVersionLowOffset - kTagOffset;
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", header[low + 1], header[low]);
    return std::string(text);
}

}  // namespace app

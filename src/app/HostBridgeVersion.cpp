/*
 * Reads the version in four checked steps: open and size the file, read the hub size byte, confirm
 * the file reaches the header behind it, then read the header and match its tag. Each failure sets
 * missing and returns nothing.
 */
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
constexpr const char* kUnreadable = "cannot be read for its host-bridge image";

// The tag as text: its printable characters, a dot for each other byte.
std::string Printable(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return text;
}

std::string NoneBehind(uint32_t sizeKb) {
    return "holds no host-bridge image behind its " + std::to_string(sizeKb) + " KB hub image: ";
}

}  // namespace

std::optional<std::string> HostBridgeVersionOfFile(const std::wstring& path, std::string& missing) {
    missing.clear();
    kvi::ImageFile file;
    uint32_t size = 0;
    if (file.Open(path) != kvi::kOk || file.Size(size) != kvi::kOk) {
        missing = kUnreadable;
        return std::nullopt;
    }
    std::array<uint8_t, 1> sizeKb{};
    // Byte 251 exists only when the file holds at least 252 bytes, so a size of 251 or less fails
    // before the read.
    if (size <= kSizeKbOffset || file.ReadAt(kSizeKbOffset, sizeKb) != kvi::kOk) {
        missing = "holds " + std::to_string(size) + " bytes, too few for the hub image's size (byte " +
                  std::to_string(kSizeKbOffset) + "), which places the host-bridge image behind it";
        return std::nullopt;
    }
    // A hub size byte of 64 puts the host-bridge part at 65536, so the file needs 65536 + 272 =
    // 65808 bytes. The largest sum, 255 * 1024 + 272, cannot overflow.
    const uint32_t offset = uint32_t{sizeKb[0]} * 1024;
    if (size < offset + kHeaderEnd) {
        missing = NoneBehind(sizeKb[0]) + "the file holds " + std::to_string(size) + " bytes, fewer than the " +
                  std::to_string(offset + kHeaderEnd) + " a host-bridge image's header there needs";
        return std::nullopt;
    }
    std::array<uint8_t, kHeaderEnd - kTagOffset> header{};
    if (file.ReadAt(offset + kTagOffset, header) != kvi::kOk) {
        missing = kUnreadable;
        return std::nullopt;
    }
    if (std::memcmp(header.data(), "HOST", 4) != 0) {
        missing = NoneBehind(sizeKb[0]) + "its bytes " + std::to_string(offset + kTagOffset) + " to " +
                  std::to_string(offset + kTagOffset + 3) + " read \"" + Printable(header.data(), 4) +
                  "\" where a host-bridge image carries \"HOST\"";
        return std::nullopt;
    }
    // The 20-byte header starts at offset 252, so the low version byte at 270 is index 18 and the
    // high byte is index 19. High is printed first: bytes 0x34 then 0x12 give "1234", four
    // characters plus the terminator.
    const size_t low = kVersionLowOffset - kTagOffset;
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", header[low + 1], header[low]);
    return std::string(text);
}

}  // namespace app

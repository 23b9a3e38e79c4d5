#pragma once
// The version word of a hub image file, read without loading the image.
#include <cstdint>
#include <string>

namespace kvi {

// The 16-bit little-endian value at byte 270 of the file (a hub image's version word); 0 when
// the file cannot be opened or is too short.
uint16_t ReadImageFileVersion(const std::string& path);

}  // namespace kvi

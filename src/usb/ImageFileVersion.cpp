#include "usb/ImageFileVersion.h"

#include "platform/Files.h"
#include "platform/Host.h"

namespace kvi {
namespace {

constexpr int64_t kVersionOffset = 270;

}  // namespace

uint16_t ReadImageFileVersion(const std::string& path) {
    std::unique_ptr<platform::IFile> file = platform::Files().Open(path, platform::OpenMode::Read);
    uint8_t bytes[2] = {};
    size_t done = 0;
    if (!file || !file->Seek(kVersionOffset, platform::SeekFrom::Begin) || !file->Read(bytes, sizeof bytes, done) ||
        done != sizeof bytes)
        return 0;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace kvi

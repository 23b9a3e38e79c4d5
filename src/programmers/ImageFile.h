#pragma once
// An image file opened for reading through the platform's files, each step with its own result
// code: the file cannot be opened 0xE0000003, reading failed 0xE0000004, seeking failed
// 0xE0000006. The file is closed when the object goes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/ResultCodes.h"
#include "platform/Files.h"

namespace kvi {

class ImageFile {
public:
    // No image file of the tool comes near this; a larger file is refused (kImageTooLarge) instead
    // of being loaded into memory.
    static constexpr uint32_t kMaxSize = 64u << 20;

    // kFileOpenFailed when the path cannot be converted to the platform's text or the file
    // cannot be opened for reading.
    Result Open(const std::wstring& path);
    // The file's length; kReadFailed when it cannot be had, kImageTooLarge above kMaxSize.
    Result Size(uint32_t& size);
    // Exactly out.size() bytes at `offset`; kReadFailed also when the file ends first.
    Result ReadAt(uint32_t offset, std::span<uint8_t> out);
    // Up to out.size() bytes at `offset`; `done` receives the count read before the file ended.
    Result ReadSomeAt(uint32_t offset, std::span<uint8_t> out, std::size_t& done);

    // Why no image can be read from `path`, whatever the chip: kFolder, kEmpty, or nothing.
    static constexpr const char* kFolder = "is a folder, not a file";
    static constexpr const char* kEmpty = "is empty";
    static std::string FaultOf(const std::string& path);

private:
    std::unique_ptr<platform::IFile> m_file;
};

}  // namespace kvi

/*
 * Wraps one platform file for reading: Open converts the wide path, Size caps the length, and
 * ReadAt demands a full span from ReadSomeAt's looped reads.
 */
#include "programmers/ImageFile.h"

#include "core/TextUtil.h"
#include "platform/Host.h"

namespace kvi {

Result ImageFile::Open(const std::wstring& path) {
    // Dropping the old file first means a failed Open leaves none, so later calls return
    // kReadFailed.
    m_file.reset();
    std::string narrow;
    if (path.empty() || !WideToNarrow(path, narrow)) return kFileOpenFailed;
    m_file = platform::Files().Open(narrow, platform::OpenMode::Read);
    return m_file ? kOk : kFileOpenFailed;
}

Result ImageFile::Size(uint32_t& size) {
    uint64_t length = 0;
    if (!m_file || !m_file->Size(length)) return kReadFailed;
    // Checked before the cast, so a length above 64 MiB is refused, never truncated to 32 bits.
    if (length > kMaxSize) return kImageTooLarge;
    size = static_cast<uint32_t>(length);
    return kOk;
}

std::string ImageFile::FaultOf(const std::string& path) {
    if (platform::Files().IsFolder(path)) return kFolder;
    const std::unique_ptr<platform::IFile> file = platform::Files().Open(path, platform::OpenMode::Read);
    uint64_t size = 0;
    // An empty string also when the file cannot be opened or its size cannot be had.
    return file && file->Size(size) && size == 0 ? kEmpty : "";
}

Result ImageFile::ReadAt(uint32_t offset, std::span<uint8_t> out) {
    std::size_t done = 0;
    Result r = ReadSomeAt(offset, out, done);
    if (Failed(r)) return r;
    return done == out.size() ? kOk : kReadFailed;
}

Result ImageFile::ReadSomeAt(uint32_t offset, std::span<uint8_t> out, std::size_t& done) {
    done = 0;
    if (!m_file) return kReadFailed;
    if (!m_file->Seek(offset, platform::SeekFrom::Begin)) return kSeekFailed;
    while (done < out.size()) {
        std::size_t n = 0;
        if (!m_file->Read(out.data() + done, out.size() - done, n)) return kReadFailed;
        // A read of zero bytes is taken as the file's end: the loop stops and kOk comes back with
        // a short count.
        if (n == 0) break;
        done += n;
    }
    return kOk;
}

}  // namespace kvi

/*
 * Reads or writes a whole text file through the installed Files(), opening it once per call.
 */
#include "platform/FileText.h"

#include "platform/Files.h"
#include "platform/Host.h"

namespace platform {

bool ReadFileText(const std::string& path, std::string& text) {
    text.clear();
    std::unique_ptr<IFile> file = Files().Open(path, OpenMode::Read);
    uint64_t size = 0;
    // A size above kMaxTextFileSize fails before any buffer is allocated.
    if (!file || !file->Size(size) || size > kMaxTextFileSize) return false;
    text.resize(static_cast<size_t>(size));
    size_t done = 0;
    if (!file->Read(text.data(), text.size(), done)) {
        text.clear();
        return false;
    }
    // A short read keeps only the bytes actually returned.
    text.resize(done);
    return true;
}

bool WriteFileText(const std::string& path, const std::string& text) {
    std::unique_ptr<IFile> file = Files().Open(path, OpenMode::CreateAlways);
    size_t done = 0;
    // A partial write counts as failure.
    return file && file->Write(text.data(), text.size(), done) && done == text.size();
}

}  // namespace platform

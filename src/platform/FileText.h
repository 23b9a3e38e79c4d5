#pragma once
// Whole-file reads and writes through platform::Files(), for the small text files the system
// keeps its settings in.
#include <cstddef>
#include <string>

namespace platform {

// Files larger than this are not read as settings text.
constexpr size_t kMaxTextFileSize = 16u * 1024u * 1024u;

// The file's bytes in `text`. False (and `text` empty) when it cannot be opened or read, or when
// it is larger than kMaxTextFileSize.
bool ReadFileText(const std::string& path, std::string& text);

// Creates or truncates the file and writes `text`. False when any of it could not be written.
bool WriteFileText(const std::string& path, const std::string& text);

}  // namespace platform

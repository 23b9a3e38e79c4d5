#pragma once
// The running program's version and files' product versions.
#include <cstddef>
#include <string>
#include <string_view>

// A four-part version {major, minor, build, revision}, ordered part by part.
struct FileVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;

    FileVersion() = default;
    FileVersion(int majorPart, int minorPart, int buildPart, int revisionPart)
        : major{majorPart}, minor{minorPart}, build{buildPart}, revision{revisionPart} {}

    // Splits `text` at '.' and converts up to four decimal parts; missing parts stay 0. Each part
    // is read as a decimal integer conversion would (leading blanks, an optional sign, digits up
    // to the first other character). A part without digits, or out of the range of a 32-bit int,
    // fails: false, and `out` is untouched.
    static bool Parse(std::string_view text, FileVersion& out);

    auto operator<=>(const FileVersion&) const = default;
};

// The product version of the running program's file as its four numbers written one after the
// other ("%d%d%d%d"): 1.6.12.0 gives "16120". True with an empty text when the file has no
// version information; false (logged) when the program's path is unavailable.
bool GetProgramVersion(std::string& text);
// GetProgramVersion into `buffer` of `size` bytes, zero-terminated. False for a null buffer, a
// failed GetProgramVersion, or a text that does not fit (the buffer then holds an empty text).
bool GetProgramVersionString(char* buffer, size_t size);
// The product version of a file: 0, or kReadFailed when it has no version information.
int GetFileProductVersion(const std::string& path, FileVersion& version);

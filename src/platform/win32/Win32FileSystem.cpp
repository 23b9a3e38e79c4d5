/*
 * Gives the program's file and folder operations through the Windows ANSI calls. Open maps an
 * OpenMode to an access mask and a creation rule, and hands back a Win32File that owns the handle;
 * reads and writes through it loop in pieces until the count is met or the file stops moving
 * bytes. The other calls are single queries on paths: the existence and folder tests share one
 * attribute lookup, Find lists names matching a pattern, and two calls return the program's own
 * path and the working folder.
 */
#include "platform/win32/Win32FileSystem.h"

#include <windows.h>

namespace platform {
namespace {

// Owns one open handle and closes it in its destructor; copying is deleted so only one object ever
// holds it.
class Win32File : public IFile {
public:
    explicit Win32File(HANDLE handle) : m_handle(handle) {}
    ~Win32File() override { CloseHandle(m_handle); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    bool Size(uint64_t& size) override {
        LARGE_INTEGER value;
        if (!GetFileSizeEx(m_handle, &value)) return false;
        size = static_cast<uint64_t>(value.QuadPart);
        return true;
    }

    bool Seek(int64_t offset, SeekFrom from) override {
        // Indexed by the enumerator's value, so SeekFrom must list its start, current and end
        // members in that order.
        static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        return SetFilePointerEx(m_handle, distance, nullptr, kMethods[static_cast<int>(from)]) != 0;
    }

    // Large transfers go in pieces that a DWORD counts.
    bool Read(void* data, size_t size, size_t& done) override {
        done = 0;
        while (done < size) {
            DWORD moved = 0;
            if (!ReadFile(m_handle, static_cast<char*>(data) + done, Piece(size - done), &moved, nullptr)) return false;
            // Zero bytes read means the end of the file: the call still succeeds, with `done`
            // below `size`.
            if (moved == 0) break;
            done += moved;
        }
        return true;
    }

    bool Write(const void* data, size_t size, size_t& done) override {
        done = 0;
        while (done < size) {
            DWORD moved = 0;
            if (!WriteFile(m_handle, static_cast<const char*>(data) + done, Piece(size - done), &moved, nullptr)) {
                return false;
            }
            if (moved == 0) break;
            done += moved;
        }
        return true;
    }

private:
    // Caps each transfer at 0x40000000 bytes (1 GiB), so a 3 GiB read goes as three such pieces.
    static DWORD Piece(size_t left) { return static_cast<DWORD>(left < 0x40000000u ? left : 0x40000000u); }

    HANDLE m_handle;
};

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

}  // namespace

std::unique_ptr<IFile> Win32FileSystem::Open(const std::string& path, OpenMode mode) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // Any other mode opens an existing file for reading only; ReadWriteAlways creates the file if
    // absent and keeps its contents, while CreateAlways creates or empties it.
    if (mode == OpenMode::ReadWriteAlways) {
        access |= GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
    } else if (mode == OpenMode::CreateAlways) {
        access |= GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    }
    // Shared for reading and writing: a log being written can still be read, and opened again.
    HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
}

bool Win32FileSystem::CreateFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool Win32FileSystem::Delete(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool Win32FileSystem::Exists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool Win32FileSystem::IsFolder(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> Win32FileSystem::Find(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Only the bare name is kept, without the pattern's folder part.
        names.emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

std::string Win32FileSystem::ProgramPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the path was cut, so the buffer doubles, 260 to
        // 520 and so on, until it fits.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string Win32FileSystem::CurrentDirectory() {
    const DWORD needed = GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) return {};
    std::string path(needed, '\0');
    const DWORD n = GetCurrentDirectoryA(needed, path.data());
    // The sizing call counts the ending zero and the second call does not, so n is one less and
    // the zero is dropped; if the folder grew in between, n is not below `needed` and the result
    // is empty.
    path.resize(n < needed ? n : 0);
    return path;
}

}  // namespace platform

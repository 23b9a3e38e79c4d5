/*
 * Maps the platform file interface onto POSIX calls. Each path goes through ToNative before its
 * system call, and paths handed back go through FromNative. Open hands out a LinuxFile that owns
 * its descriptor until destroyed. Find lists the matching names of one folder in case-insensitive
 * order.
 */
#include "platform/linux/LinuxFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/Wildcard.h"

namespace platform {
namespace {

// Owns m_fd from construction and closes it in the destructor, so each descriptor is closed
// exactly once.
class LinuxFile : public IFile {
public:
    explicit LinuxFile(int fd) : m_fd(fd) {}
    ~LinuxFile() override { ::close(m_fd); }

    bool Size(uint64_t& size) override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) return false;
        size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    // Any SeekFrom other than Begin or Current maps to SEEK_END; a negative lseek result means the
    // move failed.
    bool Seek(int64_t offset, SeekFrom from) override {
        int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
        return ::lseek(m_fd, static_cast<off_t>(offset), whence) >= 0;
    }

    // Repeats read until size bytes arrive or end of file. A short count with true means end of
    // file; false leaves done at the bytes read before the error.
    bool Read(void* data, size_t size, size_t& done) override {
        done = 0;
        while (done < size) {
            ssize_t n = ::read(m_fd, static_cast<char*>(data) + done, size - done);
            if (n < 0) return false;
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool Write(const void* data, size_t size, size_t& done) override {
        done = 0;
        while (done < size) {
            ssize_t n = ::write(m_fd, static_cast<const char*>(data) + done, size - done);
            // A write that moves zero bytes counts as failure, which keeps the loop from repeating
            // forever.
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

// Case-insensitive order, as NTFS lists a folder.
bool NameBefore(const std::string& a, const std::string& b) {
    // Compares upper-cased bytes, so "b.txt" sorts before "C.txt" although 'C' precedes 'b' in
    // plain byte order.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

// Only separators change: dir\sub\a.txt becomes dir/sub/a.txt, and FromNative does the reverse.
std::string LinuxFileSystem::ToNative(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string LinuxFileSystem::FromNative(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// ReadWriteAlways opens or creates without truncating, CreateAlways truncates, and any other mode
// opens read-only. 0644 applies only when a file is created. O_CLOEXEC keeps spawned children from
// inheriting the descriptor.
std::unique_ptr<IFile> LinuxFileSystem::Open(const std::string& path, OpenMode mode) {
    int flags = O_RDONLY;
    if (mode == OpenMode::ReadWriteAlways) flags = O_RDWR | O_CREAT;
    if (mode == OpenMode::CreateAlways) flags = O_RDWR | O_CREAT | O_TRUNC;
    int fd = ::open(ToNative(path).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    // A read-only open succeeds on a folder, so folders are rejected here and their descriptor
    // closed.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LinuxFile>(fd);
}

// Trailing slashes are trimmed but a lone "/" is kept; mkdir makes one level and fails if the
// folder already exists.
bool LinuxFileSystem::CreateFolder(const std::string& path) {
    std::string native = ToNative(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return ::mkdir(native.c_str(), 0755) == 0;
}

bool LinuxFileSystem::Delete(const std::string& path) { return ::unlink(ToNative(path).c_str()) == 0; }

bool LinuxFileSystem::Exists(const std::string& path) {
    struct stat st {};
    return ::stat(ToNative(path).c_str(), &st) == 0;
}

bool LinuxFileSystem::IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(ToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> LinuxFileSystem::Find(const std::string& pattern) {
    std::string_view folder, mask;
    SplitWildcardPath(pattern, folder, mask);
    // An empty folder part searches the current directory; the returned names carry no folder
    // part.
    std::string dir = folder.empty() ? std::string(".") : ToNative(std::string(folder));
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (WildcardMatch(mask, name)) names.push_back(name);
    }
    ::closedir(d);
    // readdir returns entries in no set order, so the list is sorted with NameBefore.
    std::sort(names.begin(), names.end(), NameBefore);
    return names;
}

std::string LinuxFileSystem::ProgramPath() {
    char buffer[PATH_MAX];
    // readlink does not terminate the buffer, so the string is built from its length n; failure
    // gives an empty path.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return {};
    return FromNative(std::string(buffer, static_cast<size_t>(n)));
}

std::string LinuxFileSystem::CurrentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) return {};
    return FromNative(buffer);
}

}  // namespace platform

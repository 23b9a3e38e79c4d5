#include "core/Log.h"

#include "core/IniFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/CriticalSection.h"
#include "platform/Files.h"
#include "platform/Host.h"

namespace {

constexpr size_t kTextBuffer = 1024;  // formatted text of one Log call
constexpr size_t kLineBuffer = 512;   // one file line with its time stamp
constexpr size_t kPathBuffer = 260;   // a log file name or search pattern
constexpr int32_t kMaxIndex = 0x7FFFFFFF;

struct LogState {
    platform::CriticalSection lock;
    LogSettings settings;
    std::string folder;  // empty while logging is off
    int32_t index = 0;
    std::unique_ptr<platform::IFile> file;
};

// Never destroyed: objects torn down at process exit may still log.
LogState& State() {
    static LogState* state = new LogState;
    return *state;
}

class LogGuard {
public:
    LogGuard() { State().lock.Enter(); }
    ~LogGuard() { State().lock.Leave(); }
    LogGuard(const LogGuard&) = delete;
    LogGuard& operator=(const LogGuard&) = delete;
};

// After a truncating snprintf (`needed` characters wanted), keeps the line end of a line that had one.
void KeepLineEnd(char* buffer, size_t size, int needed, bool hadLineEnd) {
    if (needed < 0) {
        buffer[0] = '\0';
        return;
    }
    if (static_cast<size_t>(needed) >= size && hadLineEnd) buffer[size - 2] = '\n';
}

bool EndsWithLineEnd(const char* text) {
    size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == '\n';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameText(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// True for "<prefix>...txt" (letters compared without regard to case, as Windows names are).
bool IsPrefixFile(const std::string& name, const std::string& prefix) {
    static const char kExtension[] = ".txt";
    const size_t ext = sizeof(kExtension) - 1;
    return name.size() >= prefix.size() + ext && SameText(name.c_str(), prefix.c_str(), prefix.size()) &&
           SameText(name.c_str() + name.size() - ext, kExtension, ext);
}

// "%s%s%d.txt": false when the name does not fit its buffer.
bool FileNameOf(const LogState& s, int32_t index, std::string& name) {
    name = s.folder + s.settings.fileName + std::to_string(index) + ".txt";
    return name.size() < kPathBuffer;
}

void DeleteIndex(const LogState& s, int32_t index) {
    std::string name;
    if (FileNameOf(s, index, name)) platform::Files().Delete(name);
}

void DeletePrefixFiles(const LogState& s) {
    if (s.folder.empty()) return;
    std::string pattern = s.folder + s.settings.fileName + "*.txt";
    if (pattern.size() >= kPathBuffer) return;
    // The search matches wildcards and short names as well; only names that really carry the
    // prefix are deleted, so a prefix holding '?' or a folder part touches nothing else.
    for (const std::string& name : platform::Files().Find(pattern)) {
        if (IsPrefixFile(name, s.settings.fileName)) platform::Files().Delete(s.folder + name);
    }
}

// Deletion by RecycleOption. Without a log folder (logging off) there is nothing of ours to delete.
void LogRecycle() {
    LogState& s = State();
    if (s.folder.empty()) return;
    const uint32_t option = s.settings.recycleOption;
    if ((option & kRecycleCurrent) != 0) {
        DeleteIndex(s, s.index);
    } else if ((option & kRecyclePrevious) != 0) {
        if (s.index >= 1) DeleteIndex(s, s.index - 1);
    } else if ((option & kRecycleAll) != 0) {
        DeletePrefixFiles(s);
    }
}

bool OpenCurrentFile(LogState& s) {
    std::string name;
    if (!FileNameOf(s, s.index, name)) return false;
    s.file = platform::Files().Open(name, platform::OpenMode::ReadWriteAlways);
    return s.file != nullptr;
}

// A rollover must make progress: either the index advances, or (bit 0) a recycle at rollover
// empties the file, once per line. Otherwise the oversized file is kept and appended to.
bool MayRollOver(const LogState& s, bool sameIndexRolled) {
    const uint32_t option = s.settings.recycleOption;
    if ((option & kRecycleCurrent) == 0) return s.index < kMaxIndex;
    return (option & kRecycleAtRollover) != 0 && !sameIndexRolled;
}

void RollOver(LogState& s, bool& sameIndexRolled) {
    s.file.reset();
    if ((s.settings.recycleOption & kRecycleAtRollover) != 0) LogRecycle();
    if ((s.settings.recycleOption & kRecycleCurrent) != 0) {
        sameIndexRolled = true;
    } else {
        ++s.index;
    }
}

void WriteStamped(LogState& s, const char* text) {
    if (!s.file->Seek(0, platform::SeekFrom::End)) return;
    const platform::LocalTime t = platform::Clock().Now();
    char line[kLineBuffer];
    int needed = std::snprintf(line, sizeof(line), "%04d-%02d-%02d %02d:%02d:%02d %s", t.year, t.month, t.day,
                               t.hour, t.minute, t.second, text);
    KeepLineEnd(line, sizeof(line), needed, EndsWithLineEnd(text));
    size_t done = 0;
    s.file->Write(line, std::strlen(line), done);
}

// The file writer: opens the file of the current index, rolls over past FileSize, appends the
// time-stamped text. A file that cannot be opened or sized drops the line.
void LogWriteLine(const char* text) {
    LogState& s = State();
    bool sameIndexRolled = false;
    for (;;) {
        if (!s.file && !OpenCurrentFile(s)) return;
        uint64_t size = 0;
        if (!s.file->Size(size)) return;
        if (size <= s.settings.fileSize || !MayRollOver(s, sameIndexRolled)) break;
        RollOver(s, sameIndexRolled);
    }
    WriteStamped(s, text);
}

// Standard output shows "%%" as "%", as a second printf pass would, and every other character as
// it stands; no argument is ever read.
void Echo(const char* text) {
    std::string out;
    out.reserve(std::strlen(text));
    for (const char* p = text; *p != '\0'; ++p) {
        out += *p;
        if (p[0] == '%' && p[1] == '%') ++p;
    }
    platform::Console().Write(out);
    platform::Console().Flush();
}

}  // namespace

void Log(uint32_t flags, const char* format, ...) {
    LogGuard guard;
    LogState& s = State();
    const uint32_t enabled = flags & s.settings.debugLevel;
    if (enabled == 0 || format == nullptr) return;

    char text[kTextBuffer] = {};
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    KeepLineEnd(text, sizeof(text), needed, EndsWithLineEnd(format));

    if (s.settings.enableLog != 0) LogWriteLine(text);
    if (enabled == flags && (flags & kLogEcho) != 0) Echo(text);
}

void LogHexDump(uint32_t flags, const void* bytes, size_t length) {
    LogGuard guard;  // the rows of one dump stay together
    if ((flags & State().settings.debugLevel) == 0 || bytes == nullptr) return;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const uint8_t* r = b + i;
        Log(flags, "%03x: %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x\n",
            static_cast<unsigned>(i), r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11],
            r[12], r[13], r[14], r[15]);
    }
    if (i == length) return;
    char part[16];
    std::snprintf(part, sizeof(part), "%03x: ", static_cast<unsigned>(i));
    std::string row = part;
    for (size_t k = 0; i + k < length; ++k) {
        std::snprintf(part, sizeof(part), "%02x", b[i + k]);
        row += part;
        if (k % 4 == 3) row += ' ';
    }
    Log(flags, "%s\n", row.c_str());
}

void LogDeleteAll() {
    LogGuard guard;
    LogState& s = State();
    s.file.reset();  // the next line starts the current file afresh
    DeletePrefixFiles(s);
}

void LogConfigure(const LogSettings& settings, const char* settingsPath) {
    LogGuard guard;
    LogState& s = State();
    s.settings = settings;
    s.file.reset();
    s.folder.clear();
    if (settings.enableLog != 0) {
        s.folder = ProgramFolder() + settings.fileFolder;
        platform::Files().CreateFolder(s.folder);  // one level; an existing folder is fine
    }
    if ((settings.recycleOption & kRecycleAtStart) != 0) LogRecycle();
    Log(kLogError, "%s DebugLevel = 0x%X\n", settingsPath != nullptr ? settingsPath : "", settings.debugLevel);
}

LogSettings LogCurrentSettings() {
    LogGuard guard;
    return State().settings;
}

void LogResetForTest() {
    LogGuard guard;
    LogState& s = State();
    s.file.reset();
    s.index = 0;
    s.settings = LogSettings{};
    s.folder.clear();
}

#pragma once
// The process-wide log. Every subsystem calls Log with a flag word and a printf-style format; the
// configured mask ("DebugLevel") decides whether the line is produced at all, whether it goes to
// the rotating log file and whether it is echoed on standard output. The state is process-wide
// and guarded by one lock, so lines from several threads never interleave.
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__MINGW32__)
#define LOG_FORMAT_CHECK(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#elif defined(__GNUC__)
#define LOG_FORMAT_CHECK(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define LOG_FORMAT_CHECK(fmt, args)
#endif

// Flag bits of Log and LogHexDump.
constexpr uint32_t kLogError = 0x80000000u;   // errors; always wanted
constexpr uint32_t kLogInfo = 0x00010000u;    // information
constexpr uint32_t kLogTrace = 0x00020000u;   // step trace (an operation's own name on entry)
constexpr uint32_t kLogResult = 0x00000004u;  // result line
constexpr uint32_t kLogUsb = 0x00000002u;     // USB transfer hex dumps
constexpr uint32_t kLogEcho = 0x00000001u;    // echo on standard output; progress text

// The kinds of a text that a programmer, the agent or a flow shows its client and echoes: an
// error, a piece of information, a step's trace.
constexpr uint32_t kErrorText = kLogError | kLogEcho;
constexpr uint32_t kInfoText = kLogInfo | kLogEcho;
constexpr uint32_t kTraceText = kLogTrace | kLogEcho;

// RecycleOption bits. Of bits 0, 1 and 2 the lowest one set decides what a recycle deletes.
constexpr uint32_t kRecycleAtStart = 0x00010000u;
constexpr uint32_t kRecycleAtRollover = 0x00020000u;
constexpr uint32_t kRecycleCurrent = 0x00000001u;   // the current file; the index never advances
constexpr uint32_t kRecyclePrevious = 0x00000002u;  // the file of index - 1
constexpr uint32_t kRecycleAll = 0x00000004u;       // every file of the prefix in the log folder

// The six values of settings section "Log", with their defaults.
struct LogSettings {
    int enableLog = 0;                  // "EnableLog": nonzero writes the log file
    std::string fileFolder = "Log\\";   // "FileFolder": below the program's folder
    std::string fileName = "Test_Log_";  // "FileName": file-name prefix
    uint32_t fileSize = 0x3200000u;     // "FileSize": bytes beyond which a file is rolled over
    uint32_t debugLevel = 0x80010001u;  // "DebugLevel": the flag mask
    uint32_t recycleOption = 0x10004u;  // "RecycleOption"

    bool operator==(const LogSettings&) const = default;
};

// Formats one line (at most 1023 characters) when `flags` meets the mask; writes it to the log
// file when logging is enabled and echoes it when every flag bit is in the mask and bit 0 is set.
void Log(uint32_t flags, const char* format, ...) LOG_FORMAT_CHECK(2, 3);

// Logs `length` bytes, 16 a line, each line prefixed with its offset.
void LogHexDump(uint32_t flags, const void* bytes, size_t length);

// Deletes every file of the prefix in the log folder.
void LogDeleteAll();

// Takes the settings of section "Log" (read from the settings file `settingsPath`): sets the log
// folder and creates it when logging is enabled, recycles when asked to at start, and logs the
// settings path with the mask.
void LogConfigure(const LogSettings& settings, const char* settingsPath);

// The settings in force.
LogSettings LogCurrentSettings();

// Restores the state of a fresh process: file closed, index 0, default settings, no log folder.
void LogResetForTest();

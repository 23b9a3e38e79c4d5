/*
 * Checks the global logger against the real file system in a temporary folder, seen through fakes
 * that count calls and inject faults. LogConfigure creates the log folder beside the program,
 * applies the start recycle and writes a stamped start line. Log and LogHexDump then write lines
 * that match the mask to the current numbered file, echo some of them to the console, and roll
 * over once the file is larger than FileSize. LogResetForTest returns the logger to its
 * unconfigured state, which every test relies on.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "sim/host/VirtualClock.h"

namespace {

namespace fs = std::filesystem;

// The real file system of the running process; the fakes below pass their work on to it.
platform::IFileSystem& RealFiles() { return *platform::SystemHost().files; }

// Turns separators into backslashes, the form of the other paths the tests hand to the logger,
// such as Traces\.
std::string WindowsPath(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// A file whose size query can be made to fail.
class SizeFaultFile : public platform::IFile {
public:
    // Holds a reference to the flag, not a copy, so switching failSize on FakeFiles affects files
    // that are already open; the real file is owned and dropped with this wrapper.
    SizeFaultFile(std::unique_ptr<platform::IFile> real, const bool& failSize)
        : m_real(std::move(real)), m_failSize(failSize) {}
    bool Size(uint64_t& size) override { return !m_failSize && m_real->Size(size); }
    bool Seek(int64_t offset, platform::SeekFrom from) override { return m_real->Seek(offset, from); }
    bool Read(void* data, size_t size, size_t& done) override { return m_real->Read(data, size, done); }
    bool Write(const void* data, size_t size, size_t& done) override { return m_real->Write(data, size, done); }

private:
    std::unique_ptr<platform::IFile> m_real;
    const bool& m_failSize;
};

// The real file system with the program placed in the test's folder, call counts and faults.
class FakeFiles : public platform::IFileSystem {
public:
    explicit FakeFiles(std::string programPath) : m_programPath(std::move(programPath)) {}

    std::unique_ptr<platform::IFile> Open(const std::string& path, platform::OpenMode mode) override {
        // A writer that reopens without end fails here instead of hanging the test.
        if (++opens > kOpenLimit || failOpen) return nullptr;
        auto file = RealFiles().Open(path, mode);
        if (!file) return nullptr;
        // Each opened file is wrapped so failSize can make its size query fail.
        return std::make_unique<SizeFaultFile>(std::move(file), failSize);
    }
    bool CreateFolder(const std::string& path) override {
        ++folderCreates;
        return RealFiles().CreateFolder(path);
    }
    bool Delete(const std::string& path) override {
        deleted.push_back(path);
        // The path is recorded before the fault check, so refused deletions are listed too.
        return !failDelete && RealFiles().Delete(path);
    }
    bool Exists(const std::string& path) override { return RealFiles().Exists(path); }
    bool IsFolder(const std::string& path) override { return RealFiles().IsFolder(path); }
    std::vector<std::string> Find(const std::string& pattern) override {
        ++finds;
        return RealFiles().Find(pattern);
    }
    std::string ProgramPath() override { return m_programPath; }
    std::string CurrentDirectory() override { return RealFiles().CurrentDirectory(); }

    static constexpr int kOpenLimit = 100;
    // Counts every open attempt, refused ones included, which the open counts asserted below
    // depend on.
    int opens = 0;
    int folderCreates = 0;
    int finds = 0;
    std::vector<std::string> deleted;
    bool failOpen = false;
    bool failSize = false;
    bool failDelete = false;

private:
    std::string m_programPath;
};

class FakeConsole : public platform::IConsole {
public:
    // Several threads log at once in ConcurrentLinesNeverInterleave, so appends take the lock.
    void Write(std::string_view text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        output += text;
    }
    void WriteError(std::string_view) override {}
    void Flush() override {}
    std::string output;

private:
    std::mutex m_mutex;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        // Tries random names until create_directory reports a folder it made itself, so an
        // existing folder is never reused.
        do {
            m_path = fs::temp_directory_path() / ("log-test-" + std::to_string(random()));
        } while (!fs::create_directory(m_path));
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

constexpr const char* kSettingsPath = "C:\\Tool\\KVHub.ini";
// The virtual clock starts at this instant; with its trailing space the stamp takes 20 characters.
constexpr const char* kStamp = "2026-03-04 05:06:07 ";

std::string Stamped(const std::string& text) { return kStamp + text; }

// The line LogConfigure writes first: the settings path and the mask in upper-case hex, stamped.
// 0x80010001 is the mask of default settings, as the start line written for Enabled() shows.
std::string StartLine(uint32_t mask = 0x80010001u) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s DebugLevel = 0x%X\n", kSettingsPath, mask);
    return Stamped(text);
}

// Default settings with logging switched on; every other field keeps its default.
LogSettings Enabled() {
    LogSettings settings;
    settings.enableLog = 1;
    return settings;
}

class LogTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the temporary folder first, so its path can name the
    // program, then the clock, files and console, and last the host that installs them.
    LogTest()
        : m_files(WindowsPath(m_temp.Path() / "prog.exe")), m_host(MakeHost()) {}

    // The logger's state is global, so it is reset before and after each test.
    void SetUp() override { LogResetForTest(); }
    void TearDown() override { LogResetForTest(); }

    platform::Host MakeHost() {
        platform::Host host;
        host.clock = &m_clock;
        host.files = &m_files;
        host.console = &m_console;
        return host;
    }

    fs::path LogFolder() const { return m_temp.Path() / "Log"; }

    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Name and contents of every entry of the log folder.
    std::map<std::string, std::string> LogFiles() const {
        std::map<std::string, std::string> files;
        if (!fs::exists(LogFolder())) return files;
        for (const auto& entry : fs::directory_iterator(LogFolder())) {
            files[entry.path().filename().string()] = Read(entry.path());
        }
        return files;
    }

    TempFolder m_temp;
    sim::VirtualClock m_clock{{2026, 3, 4, 5, 6, 7, 0}};
    FakeFiles m_files;
    FakeConsole m_console;
    platform::ScopedHost m_host;
};

TEST_F(LogTest, ConfigureCreatesTheFolderAndLogsTheSettingsPath) {
    LogSettings settings = Enabled();
    settings.fileFolder = "Traces\\";
    LogConfigure(settings, kSettingsPath);

    EXPECT_TRUE(fs::is_directory(m_temp.Path() / "Traces"));
    // With the default settings, files are named Test_Log_<index>.txt in a Log folder beside the
    // program, starting at index 0.
    EXPECT_EQ(Read(m_temp.Path() / "Traces" / "Test_Log_0.txt"), StartLine());
    EXPECT_EQ(m_console.output, "");  // an error-level line is not echoed
    EXPECT_EQ(LogCurrentSettings(), settings);
}

TEST_F(LogTest, MaskDecidesFileAndEcho) {
    struct Case {
        uint32_t mask;
        uint32_t flags;
        bool written;
        bool echoed;
    };
    // The rows imply that a line is written when its flags share any bit with the mask. It is
    // echoed only when its flags include bit 0 and every one of their bits is also in the mask.
    const Case cases[] = {
        {0x80010001u, 0x80000001u, true, true},
        {0x80010001u, 0x00010001u, true, true},
        {0x80010001u, 0x00000001u, true, true},
        {0x80010001u, 0x00020001u, true, false},  // shares only bit 0 with the mask
        {0x80010001u, 0x80000000u, true, false},
        {0x80010001u, 0x00010000u, true, false},
        {0x80010001u, 0x00020000u, false, false},
        {0x80010001u, 0x00000002u, false, false},
        {0x80010001u, 0x00000004u, false, false},
        {0x80030001u, 0x00020001u, true, true},
        {0x00010000u, 0x00010001u, true, false},  // bit 0 not in the mask
        {0xFFFFFFFFu, 0x00000006u, true, false},  // no bit 0
        {0x00000000u, 0x80000001u, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "mask 0x" << c.mask << " flags 0x" << c.flags);
        // Each case starts unconfigured, so the file holds only the start line and this line.
        LogResetForTest();
        m_console.output.clear();
        LogSettings settings = Enabled();
        settings.debugLevel = c.mask;
        LogConfigure(settings, kSettingsPath);

        Log(c.flags, "line %d\n", 7);

        const std::string file = Read(LogFolder() / "Test_Log_0.txt");
        EXPECT_EQ(file.find("line 7\n") != std::string::npos, c.written) << file;
        EXPECT_EQ(m_console.output, c.echoed ? "line 7\n" : "");
    }
}

TEST_F(LogTest, WithoutSettingsEchoesButWritesNoFile) {
    // Without LogConfigure the default mask still decides the echo, as in the first rows of
    // MaskDecidesFileAndEcho, but no folder or file is touched.
    Log(0x80000001u, "a\n");
    Log(0x10001u, "b\n");
    Log(0x20001u, "c\n");
    Log(0x80000000u, "d\n");

    EXPECT_EQ(m_console.output, "a\nb\n");
    EXPECT_EQ(m_files.opens, 0);
    EXPECT_EQ(m_files.folderCreates, 0);
    EXPECT_TRUE(fs::is_empty(m_temp.Path()));
}

TEST_F(LogTest, EchoShowsDoublePercentAsOneAndReadsNoArguments) {
    LogConfigure(Enabled(), kSettingsPath);
    const struct {
        const char* text;
        const char* echoed;
    } cases[] = {
        {"(50%%)\n", "(50%)\n"},
        {"%s %d %n %x\n", "%s %d %n %x\n"},
        {"100%\n", "100%\n"},
        {"%%%\n", "%%\n"},
        {"%", "%"},
    };
    // The file receives the text as formatted; only the echo turns each %% into one % and leaves
    // any other sequence as it is, so in %%% the pair becomes one sign and the last stays.
    std::string file = StartLine();
    for (const auto& c : cases) {
        m_console.output.clear();
        // Passed as an argument, so the case text is never itself read as a format.
        Log(0x10001u, "%s", c.text);
        EXPECT_EQ(m_console.output, c.echoed) << c.text;
        file += Stamped(c.text);
    }
    EXPECT_EQ(Read(LogFolder() / "Test_Log_0.txt"), file);

    // The progress form: two percent signs in the file, one on the console.
    m_console.output.clear();
    // Formatting turns %%%% into %%, which the file stores; the echo then shows one %.
    Log(0x10001u, "(%u%%%%)\n", 42u);
    EXPECT_EQ(m_console.output, "(42%)\n");
    EXPECT_NE(Read(LogFolder() / "Test_Log_0.txt").find(Stamped("(42%%)\n")), std::string::npos);
}

TEST_F(LogTest, EachLineCarriesTheLocalTime) {
    LogConfigure(Enabled(), kSettingsPath);
    Log(0x10000u, "first\n");
    // 20 h 1 min 1 s after 05:06:07 is 01:07:08 the next day.
    m_clock.Advance((20 * 3600 + 61) * 1000ull);  // into the next day
    Log(0x10000u, "second\n");

    EXPECT_EQ(Read(LogFolder() / "Test_Log_0.txt"),
              StartLine() + "2026-03-04 05:06:07 first\n" + "2026-03-05 01:07:08 second\n");
}

TEST_F(LogTest, SizeTestIsStrictlyGreater) {
    // FileSize 0: every line after the first starts a new file.
    LogSettings settings = Enabled();
    // The start line already makes file 0 larger than 0, so a goes to file 1, and file 1 is then
    // larger than 0 when b comes.
    settings.fileSize = 0;
    LogConfigure(settings, kSettingsPath);
    Log(0x10000u, "a\n");
    Log(0x10000u, "b\n");
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Test_Log_0.txt", StartLine()},
                                                               {"Test_Log_1.txt", Stamped("a\n")},
                                                               {"Test_Log_2.txt", Stamped("b\n")}}));

    // A file exactly at FileSize still takes the next line.
    LogResetForTest();
    // File 0 then holds exactly FileSize bytes, which is not larger, so a is appended; after that
    // it is larger, and b starts file 1.
    settings.fileSize = static_cast<uint32_t>(StartLine().size());
    LogConfigure(settings, kSettingsPath);
    Log(0x10000u, "a\n");
    Log(0x10000u, "b\n");
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Test_Log_0.txt", StartLine() + Stamped("a\n")},
                                                               {"Test_Log_1.txt", Stamped("b\n")}}));
}

TEST_F(LogTest, DefaultStartRecycleDeletesOnlyPrefixFilesOfTheLogFolder) {
    fs::create_directory(LogFolder());
    for (const char* name : {"Test_Log_3.txt", "test_log_old.TXT", "Test_Log_.txt", "Other.txt", "Test_Log_3.log",
                             "Test_Lo.txt", "Test_Log_9.txt.bak"}) {
        Write(LogFolder() / name, "old\n");
    }
    Write(m_temp.Path() / "Test_Log_5.txt", "outside\n");

    LogConfigure(Enabled(), kSettingsPath);

    // Deleted: every .txt of the Log folder whose name starts with the prefix, in any case,
    // Test_Log_.txt and test_log_old.TXT included. Kept: other extensions, a shorter name,
    // .txt.bak and the file outside the folder.
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Test_Log_0.txt", StartLine()},
                                                               {"Other.txt", "old\n"},
                                                               {"Test_Log_3.log", "old\n"},
                                                               {"Test_Lo.txt", "old\n"},
                                                               {"Test_Log_9.txt.bak", "old\n"}}));
    EXPECT_TRUE(fs::exists(m_temp.Path() / "Test_Log_5.txt"));
}

TEST_F(LogTest, StartRecycleOfTheCurrentFileDeletesOnlyIndexZero) {
    fs::create_directory(LogFolder());
    Write(LogFolder() / "Test_Log_0.txt", "old\n");
    Write(LogFolder() / "Test_Log_1.txt", "old\n");
    LogSettings settings = Enabled();
    settings.recycleOption = 0x10001u;

    // This start recycle removes only the old file 0 before the start line is written there; file
    // 1 stays.
    LogConfigure(settings, kSettingsPath);

    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Test_Log_0.txt", StartLine()},
                                                               {"Test_Log_1.txt", "old\n"}}));
}

TEST_F(LogTest, StartRecycleIsSkippedWhileLoggingIsOff) {
    fs::create_directory(LogFolder());
    Write(LogFolder() / "Test_Log_0.txt", "old\n");
    Write(m_temp.Path() / "Test_Log_0.txt", "old\n");
    for (uint32_t option : {0x10001u, 0x10002u, 0x10004u}) {
        LogResetForTest();
        LogSettings settings;
        settings.recycleOption = option;
        // enableLog stays off here, so none of the start recycles searches, deletes or creates the
        // folder.
        LogConfigure(settings, kSettingsPath);
    }
    EXPECT_TRUE(m_files.deleted.empty());
    EXPECT_EQ(m_files.finds, 0);
    EXPECT_EQ(m_files.folderCreates, 0);
    EXPECT_TRUE(fs::exists(LogFolder() / "Test_Log_0.txt"));
    EXPECT_TRUE(fs::exists(m_temp.Path() / "Test_Log_0.txt"));
}

TEST_F(LogTest, WildcardsInThePrefixMatchNothingButThePrefix) {
    fs::create_directory(LogFolder());
    Write(LogFolder() / "TestA1.txt", "old\n");
    LogSettings settings = Enabled();
    // The ? is a literal character of the prefix, so TestA1.txt does not match and survives
    // LogDeleteAll.
    settings.fileName = "Test?";

    LogConfigure(settings, kSettingsPath);
    LogDeleteAll();

    EXPECT_TRUE(fs::exists(LogFolder() / "TestA1.txt"));
}

TEST_F(LogTest, RolloverVariants) {
    using Files = std::map<std::string, std::string>;
    const struct {
        uint32_t option;
        Files files;
    } cases[] = {
        // The file before the one just filled goes: at most two remain.
        {0x20002u, {{"Test_Log_2.txt", Stamped("b\n")}, {"Test_Log_3.txt", Stamped("c\n")}}},
        // Every file of the prefix goes, the one just filled included; the index still advances.
        {0x20004u, {{"Test_Log_3.txt", Stamped("c\n")}}},
        // The current file is deleted and started again under the same index.
        {0x20001u, {{"Test_Log_0.txt", Stamped("c\n")}}},
        // Bit 0 without recycle at rollover: the oversized file is kept and appended to.
        {0x00001u, {{"Test_Log_0.txt", StartLine() + Stamped("a\n") + Stamped("b\n") + Stamped("c\n")}}},
        // No recycle at rollover: the index advances and every file stays.
        {0x00004u,
         {{"Test_Log_0.txt", StartLine()},
          {"Test_Log_1.txt", Stamped("a\n")},
          {"Test_Log_2.txt", Stamped("b\n")},
          {"Test_Log_3.txt", Stamped("c\n")}}},
    };
    // With FileSize 0 every line rolls over: the start line fills file 0, so a, b and c land in
    // files 1, 2 and 3 unless the recycle option changes that.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "RecycleOption 0x" << c.option);
        LogResetForTest();
        // The folder is removed between cases so the files of one option do not count for the
        // next.
        fs::remove_all(LogFolder());
        LogSettings settings = Enabled();
        settings.fileSize = 0;
        settings.recycleOption = c.option;
        LogConfigure(settings, kSettingsPath);
        for (const char* line : {"a\n", "b\n", "c\n"}) Log(0x10000u, "%s", line);
        EXPECT_EQ(LogFiles(), c.files);
    }
}

TEST_F(LogTest, FailedRecycleOfTheCurrentFileKeepsAppending) {
    LogSettings settings = Enabled();
    settings.fileSize = 0;
    settings.recycleOption = 0x20001u;
    LogConfigure(settings, kSettingsPath);
    // Set after LogConfigure, so only the deletions at rollover fail.
    m_files.failDelete = true;

    Log(0x10000u, "a\n");
    Log(0x10000u, "b\n");

    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{
                              {"Test_Log_0.txt", StartLine() + Stamped("a\n") + Stamped("b\n")}}));
    EXPECT_EQ(m_files.opens, 3);  // the first open, then one reopen per line
}

TEST_F(LogTest, UnopenableFileDropsTheLine) {
    m_files.failOpen = true;
    // The start line written by LogConfigure makes the first failed open and a makes the second;
    // the echo does not depend on the file.
    LogConfigure(Enabled(), kSettingsPath);
    Log(0x10001u, "a\n");
    EXPECT_EQ(m_files.opens, 2);  // one attempt per line
    EXPECT_EQ(m_console.output, "a\n");

    m_files.failOpen = false;
    Log(0x10000u, "b\n");
    // The start line was lost with its failed open, so file 0 holds only b.
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Test_Log_0.txt", Stamped("b\n")}}));
}

TEST_F(LogTest, FailedSizeQueryDropsTheLineAndKeepsTheFile) {
    LogConfigure(Enabled(), kSettingsPath);
    // The file is already open: the failed size query drops a without closing it or opening
    // another, and b goes to the same file.
    m_files.failSize = true;
    Log(0x10000u, "a\n");
    m_files.failSize = false;
    Log(0x10000u, "b\n");

    EXPECT_EQ(Read(LogFolder() / "Test_Log_0.txt"), StartLine() + Stamped("b\n"));
    EXPECT_EQ(m_files.opens, 1);
}

TEST_F(LogTest, HexDumpRows) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    const struct {
        size_t length;
        const char* text;
    } cases[] = {
        {0, ""},
        {3, "000: 000102\n"},
        {8, "000: 00010203 04050607 \n"},
        {16, "000: 00010203 04050607 08090a0b 0c0d0e0f\n"},
        {20, "000: 00010203 04050607 08090a0b 0c0d0e0f\n010: 10111213 \n"},
        {35,
         "000: 00010203 04050607 08090a0b 0c0d0e0f\n010: 10111213 14151617 18191a1b 1c1d1e1f\n020: 202122\n"},
    };
    // Rows hold 16 bytes after a three-digit hex offset, in groups of four. A row that ends early
    // closes its last full group with a space: 8 bytes end in "04050607 ", while 3 bytes leave no
    // trailing space.
    for (const auto& c : cases) {
        m_console.output.clear();
        LogHexDump(0x10001u, bytes.data(), c.length);
        EXPECT_EQ(m_console.output, c.text) << c.length;
    }
    m_console.output.clear();
    LogHexDump(0x3u, bytes.data(), 20);  // USB dumps are off in the default mask
    // A null buffer prints nothing, even with flags that would echo.
    LogHexDump(0x10001u, nullptr, 20);
    EXPECT_EQ(m_console.output, "");
}

TEST_F(LogTest, HexDumpGoesToTheFile) {
    LogSettings settings = Enabled();
    // The mask includes bit 1, so the dump with flags 0x2 is written to the file.
    settings.debugLevel = 0x80000002u;
    LogConfigure(settings, kSettingsPath);
    const uint8_t bytes[] = {0xde, 0xad, 0xbe, 0xef, 0x01};
    LogHexDump(0x2u, bytes, sizeof(bytes));
    EXPECT_EQ(Read(LogFolder() / "Test_Log_0.txt"), StartLine(0x80000002u) + Stamped("000: deadbeef 01\n"));
}

TEST_F(LogTest, LongTextIsTruncatedWithItsLineEnd) {
    LogConfigure(Enabled(), kSettingsPath);
    const std::string longText(2000, 'x');
    Log(0x10001u, "%s\n", longText.c_str());

    // The echo keeps 1022 characters of the text and its line end.
    EXPECT_EQ(m_console.output, std::string(1022, 'x') + "\n");
    const std::string file = Read(LogFolder() / "Test_Log_0.txt");
    // A file line is cut to 511 characters including its stamp and line end: 20 stamp characters,
    // 490 x and the newline.
    EXPECT_EQ(file, StartLine() + kStamp + std::string(511 - 21, 'x') + "\n");
}

TEST_F(LogTest, OverlongFileNameWritesNothing) {
    LogSettings settings = Enabled();
    // A 300-character prefix means nothing is opened; the echo still works, and LogDeleteAll
    // deletes nothing.
    settings.fileName = std::string(300, 'n');
    LogConfigure(settings, kSettingsPath);
    Log(0x10001u, "a\n");
    LogDeleteAll();

    EXPECT_EQ(m_console.output, "a\n");
    EXPECT_EQ(m_files.opens, 0);
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(LogTest, DeleteAllRemovesPrefixFilesAndStartsAfresh) {
    fs::create_directory(LogFolder());
    Write(LogFolder() / "Test_Log_5.txt", "old\n");
    Write(LogFolder() / "Keep.txt", "old\n");
    LogSettings settings = Enabled();
    // Recycle option 0, so starting does not delete Test_Log_5.txt; LogDeleteAll has to.
    settings.recycleOption = 0;
    LogConfigure(settings, kSettingsPath);
    Log(0x10000u, "a\n");

    LogDeleteAll();
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Keep.txt", "old\n"}}));

    // Logging starts again at index 0 after the deletion, without a new start line.
    Log(0x10000u, "b\n");
    EXPECT_EQ(Read(LogFolder() / "Test_Log_0.txt"), Stamped("b\n"));
}

TEST_F(LogTest, ConcurrentLinesNeverInterleave) {
    LogSettings settings = Enabled();
    // FileSize 300 forces several rollovers, and option 0 keeps every file, so all lines can be
    // found.
    settings.fileSize = 300;
    settings.recycleOption = 0;
    LogConfigure(settings, kSettingsPath);

    constexpr int kThreads = 8;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Log(0x10000u, "thread %d line %d\n", t, i);
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<std::string> seen;
    const auto files = LogFiles();
    // Files must be numbered without gaps from 0, since each index below the count is looked up.
    for (size_t index = 0; index < files.size(); ++index) {
        const std::string name = "Test_Log_" + std::to_string(index) + ".txt";
        ASSERT_EQ(files.count(name), 1u) << name;
        const std::string& text = files.at(name);
        // A file may pass FileSize by one line, since the size is checked before a line is added;
        // the thread lines are at most 37 characters with the stamp.
        EXPECT_LE(text.size(), settings.fileSize + 40) << name;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // The first 20 characters are the stamp; the rest is kept.
            ASSERT_EQ(line.compare(0, 20, kStamp), 0) << line;
            seen.insert(line.substr(20));
        }
    }
    // Every thread's lines once each, plus the start line.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines + 1));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i)), 1u);
        }
    }
}

TEST_F(LogTest, ResetRestoresTheStateOfAFreshProcess) {
    LogSettings settings = Enabled();
    settings.fileSize = 0;
    settings.debugLevel = 0xFFFFFFFFu;
    LogConfigure(settings, kSettingsPath);
    Log(0x10000u, "a\n");
    Log(0x10000u, "b\n");  // now at index 2

    LogResetForTest();
    EXPECT_EQ(LogCurrentSettings(), LogSettings{});
    const int opens = m_files.opens;
    // After the reset the default mask applies again: 0x20001 has a bit outside it, so nothing is
    // echoed, and with no settings no file is opened.
    Log(0x20001u, "trace\n");
    EXPECT_EQ(m_files.opens, opens);
    EXPECT_EQ(m_console.output, "");

    LogConfigure(Enabled(), kSettingsPath);
    // The new configuration starts again at index 0, and its start recycle removes files 1 and 2
    // left from before.
    EXPECT_EQ(LogFiles(), (std::map<std::string, std::string>{{"Test_Log_0.txt", StartLine()}}));
}

}  // namespace

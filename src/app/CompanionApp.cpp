/*
 * Finds a running companion program by its executable name and records its module path in state
 * guarded by one mutex. After the user agrees, it saves that path in a value under the current
 * user's registry key and terminates every process of that name, noting the path if any ended. At
 * the end of the run, RestoreCompanionApp reads the value back and deletes it. It then starts the
 * program as the signed-in desktop user, only when the value equals the path this run terminated
 * and names an existing .exe. The call order is CloseCompanionApp first, then RestoreCompanionApp.
 */
#include "app/CompanionApp.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/MessageTables.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/RunningProcesses.h"
#include "platform/TopLevelWindows.h"
#include "platform/UserInterface.h"
#include "platform/Wildcard.h"

namespace app {
namespace {

// A process matches by one of these exact, case-sensitive names, or by containing
// kCompanionNamePart anywhere in its name.
constexpr const char* kCompanionNames[] = {"TALVE Q.exe", "PxApp.exe", "PxApp_Zq.exe"};
constexpr const char* kCompanionNamePart = "Orvalith";
constexpr const char* kSettingArea = "Environment";
constexpr uint32_t kBroadcastTimeoutMs = 100;
constexpr int kWindowChecks = 6;
constexpr uint32_t kWindowCheckPauseMs = 500;
constexpr int kCompanionQuestion = 64;

// Both paths are read and written only through SetPath and PathOf, under lock; readers get a copy.
struct CompanionState {
    std::mutex lock;
    std::string path;        // found last
    std::string terminated;  // the path of the companion this run terminated
};

// Constructed on first use, so every caller shares one state.
CompanionState& State() {
    static CompanionState state;
    return state;
}

// The member pointer picks which path is set; one lock guards both.
void SetPath(std::string CompanionState::*which, const std::string& value) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().*which = value;
}

std::string PathOf(std::string CompanionState::*which) {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().*which;
}

bool IsCompanionName(const std::string& name) {
    for (const char* known : kCompanionNames) {
        if (name == known) return true;
    }
    return name.find(kCompanionNamePart) != std::string::npos;
}

void BroadcastEnvironmentChange() { platform::Windows().BroadcastSettingChange(kSettingArea, kBroadcastTimeoutMs); }

// The companion's key below HKEY_CURRENT_USER, opened with full access; it is never created.
class CompanionKey {
public:
    // m_key is declared before m_result, so it holds kNoKey before OpenKey writes it. The
    // destructor closes the key only when m_result is 0.
    CompanionKey()
        : m_result(platform::Registry().OpenKey(platform::kCurrentUser, kCompanionKey, platform::kKeyAllAccess, m_key)) {}
    ~CompanionKey() {
        if (m_result == 0) platform::Registry().CloseKey(m_key);
    }
    // Not copyable, so the key is closed at most once.
    CompanionKey(const CompanionKey&) = delete;
    CompanionKey& operator=(const CompanionKey&) = delete;

    bool Open() const { return m_result == 0; }
    platform::RegKey Key() const { return m_key; }

private:
    platform::RegKey m_key = platform::kNoKey;
    int32_t m_result;
};

enum class ValueRead { Missing, NotWhole, Read };

// The value as a whole text: stored within 260 bytes and ending in its terminating zero.
ValueRead ReadValue(const CompanionKey& key, std::string& text) {
    uint32_t type = platform::kRegNone;
    std::vector<uint8_t> data;
    // Reads at most kCompanionValueBytes bytes of the value.
    const int32_t result = platform::Registry().QueryValue(key.Key(), kCompanionValue, kCompanionValueBytes, type, data);
    // Missing is kept apart from unreadable: RestoreCompanionApp treats a missing value as nothing
    // to restore.
    if (result == platform::kRegFileNotFound) return ValueRead::Missing;
    if (result != 0 || type != platform::kRegSz || data.empty() || data.back() != 0) return ValueRead::NotWhole;
    text.assign(data.begin(), data.end() - 1);
    // The stored terminator is dropped; a zero inside the text makes it NotWhole. Example: the
    // bytes 'a', 0, 'b', 0 give NotWhole.
    return text.find('\0') == std::string::npos ? ValueRead::Read : ValueRead::NotWhole;
}

bool RunOperation(const CompanionKey& key, int operation) {
    switch (operation) {
        // Saves the current CompanionPath, which is empty when the module path could not be read.
        case kCompanionSave: return platform::Registry().SetTextValue(key.Key(), kCompanionValue, CompanionPath()) == 0;
        case kCompanionLoad: {
            std::string text;
            // The path state changes only on a whole read.
            if (ReadValue(key, text) != ValueRead::Read) return false;
            SetPath(&CompanionState::path, text);
            return true;
        }
        case kCompanionDelete: return platform::Registry().DeleteValue(key.Key(), kCompanionValue) == 0;
        // An unknown operation fails, and CompanionPathRegistry then sends no broadcast.
        default: return false;
    }
}

// An existing program file (not a folder), its name compared as on Windows.
bool IsProgramFile(const std::string& path) {
    // The extension test ignores case, so ".EXE" passes. A path shorter than 4 characters fails.
    if (path.size() < 4 || !platform::SameNameWithoutCase(path.substr(path.size() - 4), ".exe")) return false;
    return !platform::Files().Find(path).empty() && !platform::Files().IsFolder(path);
}

// Every check that finds no window is followed by a pause, the last one too: 3 s in all.
bool WindowAppears() {
    for (int check = 0; check < kWindowChecks; ++check) {
        // Returns as soon as a window of the companion class exists.
        if (platform::Windows().ClassExists(kCompanionWindowClass)) return true;
        platform::Clock().Sleep(kWindowCheckPauseMs);
    }
    return false;
}

kvi::Result NotRestored() {
    Log(kLogError | kLogEcho, "The Dorravex app cannot be restored, please start it manually.\n");
    return kvi::kCompanionNotStarted;
}

const char* StepText(platform::LaunchStep step) {
    switch (step) {
        case platform::LaunchStep::ShellWindow: return "no desktop shell runs";
        case platform::LaunchStep::ShellProcess: return "the desktop shell's process cannot be opened";
        case platform::LaunchStep::Token: return "the desktop shell's token cannot be taken";
        default: return "the program cannot be started";
    }
}

// Starts the companion with the rights of the user signed in at the desktop, in its own folder.
// It is never started with the tool's own rights: those are an administrator's, and the path is
// whatever a process of a matching name ran from.
bool StartCompanion(const std::string& path) {
    std::string_view folder;
    std::string_view name;
    platform::SplitWildcardPath(path, folder, name);
    platform::LaunchFailure failure;
    // The folder split from the path is the new process's working folder.
    if (platform::Processes().StartAsSignedInUser(path, std::string(folder), failure)) return true;
    // Logs which launch step failed, with its error code.
    Log(kLogError | kLogEcho, "Cannot start %s as the signed-in user: %s (error %u).\n", path.c_str(),
        StepText(failure.step), failure.error);
    return false;
}

}  // namespace

std::string CompanionPath() { return PathOf(&CompanionState::path); }
std::string TerminatedCompanionPath() { return PathOf(&CompanionState::terminated); }

void ResetCompanionStateForTest() {
    SetPath(&CompanionState::path, {});
    SetPath(&CompanionState::terminated, {});
}

// The first matching process wins. It still returns true when its path cannot be read or is
// kCompanionPathSize or longer; the stored path is then empty.
bool FindCompanionProcess(std::string& name) {
    std::vector<platform::RunningProcess> processes;
    if (!platform::RunningProcesses().Snapshot(processes)) return false;
    for (const platform::RunningProcess& process : processes) {
        if (!IsCompanionName(process.exeName)) continue;
        name = process.exeName;
        std::string path;
        const bool read = platform::RunningProcesses().ModulePath(process.id, path) && path.size() < kCompanionPathSize;
        SetPath(&CompanionState::path, read ? path : std::string());
        return true;
    }
    return false;
}

bool KillCompanionProcesses(const std::string& name, int* terminated) {
    // The path is saved before any process is terminated, even when the snapshot then fails.
    CompanionPathRegistry(kCompanionSave);
    std::vector<platform::RunningProcess> processes;
    if (!platform::RunningProcesses().Snapshot(processes)) return false;
    bool ok = true;
    int count = 0;
    for (const platform::RunningProcess& process : processes) {
        // Only processes with exactly the found name are terminated.
        if (process.exeName != name) continue;
        const platform::Termination result = platform::RunningProcesses().Terminate(process.id, kCompanionExitCode);
        // Only Done counts and only Failed clears ok; any other result changes neither.
        if (result == platform::Termination::Done) ++count;
        if (result == platform::Termination::Failed) ok = false;
    }
    if (count > 0) SetPath(&CompanionState::terminated, CompanionPath());
    if (terminated != nullptr) *terminated = count;
    return ok;
}

bool CompanionPathRegistry(int operation) {
    bool ok = false;
    {
        CompanionKey key;
        if (!key.Open()) return false;
        ok = RunOperation(key, operation);
    }
    if (ok) BroadcastEnvironmentChange();
    return ok;
}

kvi::Result RestoreCompanionApp() {
    // A companion window already present means none is started.
    if (platform::Windows().ClassExists(kCompanionWindowClass)) return kvi::kCompanionNotStarted;
    std::string value;
    ValueRead read = ValueRead::Missing;
    {
        CompanionKey key;
        if (key.Open()) read = ReadValue(key, value);
    }
    // No saved value means nothing was terminated to restore, which counts as success.
    if (read == ValueRead::Missing) return kvi::kOk;
    if (read == ValueRead::Read) {
        SetPath(&CompanionState::path, value);
        BroadcastEnvironmentChange();
    }
    // The value is deleted after both a whole read and an unreadable one.
    CompanionPathRegistry(kCompanionDelete);
    // Only the program this run terminated is started again, and only as the file it was.
    const std::string terminated = TerminatedCompanionPath();
    if (read != ValueRead::Read || terminated.empty() || value != terminated || !IsProgramFile(value))
        return NotRestored();
    if (!StartCompanion(value) || !WindowAppears()) return NotRestored();
    return kvi::kOk;
}

bool CloseCompanionApp(int language, bool& companionClosed) {
    std::string name;
    // With no companion running, the update may go on.
    if (!FindCompanionProcess(name)) return true;
    const int answer = platform::Ui().ShowMessageBox(MessageText(language, kCompanionQuestion), "",
                                                     platform::kMbYesNo | platform::kMbIconQuestion |
                                                         platform::kMbSystemModal);
    // Any answer but Yes keeps the companion running and returns false.
    if (answer != platform::kIdYes) return false;
    int terminated = 0;
    const bool ended = KillCompanionProcesses(name, &terminated);
    // A companion this run terminated is started again at its end, even when another would not end.
    if (terminated > 0) companionClosed = true;
    // False when at least one process failed to terminate or no snapshot could be taken.
    return ended;
}

}  // namespace app

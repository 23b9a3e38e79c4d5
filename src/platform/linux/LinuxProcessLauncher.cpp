/*
 * Starts and watches child processes on Linux through posix_spawn. StartCaptured with an
 * application, and ShellOpen, resolve the program with FindProgram, build argv with CommandTail
 * and SplitArguments, and call Spawn. Each returns a LinuxChildProcess owning the pid and, for
 * captured runs, the non-blocking read end of one pipe carrying standard output and error. Wait,
 * Terminate, ExitCode and Read all go through Reap, which caches the first collected status; Wait
 * and Read drain the pipe into KeptOutput as they go. Detached launches use SpawnDetached, whose
 * own thread collects the child.
 */
#include "platform/linux/LinuxProcessLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/KeptOutput.h"
#include "platform/linux/LinuxFileSystem.h"

// Passed to posix_spawn so each child gets this process's environment.
extern char** environ;

namespace platform {
namespace {

// Longest pause between two looks at the child while waiting.
constexpr int kPollSliceMs = 10;
// The fixed instance value ShellOpen reports on success; no Linux handle lies behind it.
constexpr uint32_t kShellInstance = 42;

// Owns one child. CloseOutput and Reap can be called again after they finish, which lets the
// destructor call both whatever earlier calls did.
class LinuxChildProcess : public ICapturedProcess {
public:
    // `outputFd` is the non-blocking read end of the output pipe, or -1 for none.
    LinuxChildProcess(pid_t pid, int outputFd, size_t keepBytes)
        : m_pid(pid), m_fd(outputFd), m_output(keepBytes) {}

    // Reap uses WNOHANG, so destruction never blocks; it collects the status only if the child has
    // already ended.
    ~LinuxChildProcess() override {
        CloseOutput();
        Reap();
    }

    // Looks at the child in slices of at most kPollSliceMs. With ms = 25 and 20 elapsed, the next
    // slice is 5; once 25 have passed the result is TimedOut.
    ProcessWait Wait(uint32_t ms, bool /*wakeOnInput*/) override {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            int state = Reap();
            if (state < 0) return ProcessWait::Failed;
            if (state > 0) {
                // Output written before the child ended may still sit in the pipe, so it is taken
                // before Ended is reported.
                Drain();
                return ProcessWait::Ended;
            }
            int slice = kPollSliceMs;
            if (ms != kInfinite) {
                auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
                if (elapsed >= static_cast<int64_t>(ms)) return ProcessWait::TimedOut;
                slice = static_cast<int>(std::min<int64_t>(slice, static_cast<int64_t>(ms) - elapsed));
            }
            // Pause drains output while the child runs; otherwise a child writing more than the
            // pipe holds would block and never end.
            Pause(slice);
        }
    }

    bool Terminate() override {
        int state = Reap();
        if (state > 0) return true;
        // Spawn gave the child its own process group, so -m_pid kills the group; if that fails,
        // only the child itself is killed.
        if (::kill(-m_pid, SIGKILL) != 0 && ::kill(m_pid, SIGKILL) != 0) {
            m_lastError = static_cast<uint32_t>(errno);
            return false;
        }
        int status = 0;
        pid_t r;
        // Blocks until the killed child is collected, retrying on EINTR. The status is stored so
        // later Reap calls answer from m_ended.
        do {
            r = ::waitpid(m_pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r != m_pid) {
            m_lastError = static_cast<uint32_t>(errno);
            return false;
        }
        m_ended = true;
        m_status = status;
        return true;
    }

    bool ExitCode(uint32_t& code) override {
        int state = Reap();
        if (state < 0) return false;
        if (state == 0) {
            code = kStillActive;
        } else if (WIFEXITED(m_status)) {
            code = static_cast<uint32_t>(WEXITSTATUS(m_status));
        } else {
            // A child ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
            code = 128u + static_cast<uint32_t>(WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0);
        }
        return true;
    }

    uint32_t LastError() const override { return m_lastError; }

    // Drains first so the newest output and any read error are seen. A recorded read error is
    // never cleared, so every later Read fails with it. done is the count m_output.Take returns.
    bool Read(void* data, size_t size, size_t& done) override {
        done = 0;
        Drain();
        if (m_readError != 0) {
            m_lastError = m_readError;
            return false;
        }
        if (data == nullptr && size > 0) {
            m_lastError = EINVAL;
            return false;
        }
        done = m_output.Take(data, size);
        return true;
    }

private:
    // 1 when the child has ended, 0 while it runs, -1 when it cannot be asked.
    int Reap() {
        if (m_ended) return 1;
        for (;;) {
            int status = 0;
            // WNOHANG makes waitpid return 0 at once while the child runs; once collected, a pid
            // cannot be waited for again, hence the cached m_ended and m_status.
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_ended = true;
                m_status = status;
                return 1;
            }
            if (r == 0) return 0;
            if (errno == EINTR) continue;
            m_lastError = static_cast<uint32_t>(errno);
            return -1;
        }
    }

    // Sleeps up to `ms`, waking early when output arrives, which is then taken.
    void Pause(int ms) {
        if (m_fd < 0) {
            ::poll(nullptr, 0, ms);
            return;
        }
        struct pollfd p {m_fd, POLLIN, 0};
        // poll also returns on hang-up; Drain then reads 0 and closes the pipe.
        if (::poll(&p, 1, ms) > 0) Drain();
    }

    // Takes everything the pipe holds now: the first m_keepBytes are kept, the rest dropped.
    void Drain() {
        char chunk[4096];
        while (m_fd >= 0) {
            ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                m_output.Append(chunk, static_cast<size_t>(n));
            } else if (n == 0) {
                // Zero means every write end is closed, by the child and anything that inherited
                // its output; closing sets m_fd to -1, which ends the loop.
                CloseOutput();
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            } else if (errno != EINTR) {
                m_readError = static_cast<uint32_t>(errno);
                CloseOutput();
            }
        }
    }

    void CloseOutput() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    pid_t m_pid;
    int m_fd;
    KeptOutput m_output;
    bool m_ended = false;
    int m_status = 0;
    uint32_t m_lastError = 0;
    uint32_t m_readError = 0;
};

std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    // On failure the path is returned unchanged.
    return ec ? path : p.string();
}

// 0 when `path` is an executable file, else the error.
int CheckExecutable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    // stat follows links; a folder counts as not executable, reported as EACCES.
    if (S_ISDIR(st.st_mode)) return EACCES;
    return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

// Finds a program: absolute as given; otherwise in `directory`, then relative to the current
// directory, then (with `searchPath`, for a bare name) on PATH. Returns its absolute path, or the
// error in `error`.
std::string FindProgram(const std::string& file, const std::string& directory, bool searchPath, int& error) {
    std::vector<std::string> candidates;
    // An absolute name is the only candidate.
    if (!file.empty() && file[0] == '/') {
        candidates.push_back(file);
    } else if (!file.empty()) {
        // Order: directory/file, file relative to the current directory, then each PATH entry.
        // With "tool", "/opt" and PATH "/usr/bin::/bin": /opt/tool, tool, /usr/bin/tool, ./tool,
        // /bin/tool.
        if (!directory.empty()) candidates.push_back(directory + "/" + file);
        candidates.push_back(file);
        const char* path = std::getenv("PATH");
        // PATH is searched only for a bare name without '/'.
        if (searchPath && path != nullptr && file.find('/') == std::string::npos) {
            const std::string list = path;
            for (size_t start = 0;;) {
                size_t end = list.find(':', start);
                std::string folder = list.substr(start, end == std::string::npos ? end : end - start);
                // An empty PATH entry stands for the current directory.
                candidates.push_back((folder.empty() ? "." : folder) + "/" + file);
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    // Stays ENOENT unless a candidate exists but fails; the last such error is kept, so a
    // non-executable file reports EACCES even if later entries are missing. An empty name gives no
    // candidates and ENOENT.
    error = ENOENT;
    for (const auto& candidate : candidates) {
        int e = CheckExecutable(candidate);
        if (e == 0) {
            error = 0;
            // The first executable candidate wins; relative candidates are made absolute against
            // the current directory.
            return Absolute(candidate);
        }
        if (e != ENOENT) error = e;
    }
    return {};
}

// Runs `program` with `args` (args[0] is its name) in its own process group, standard input from
// /dev/null, standard output and error into `outputFd` (or /dev/null for -1). 0 or the error.
int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
          int outputFd, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in order in the child before exec; standard input comes from /dev/null, so
    // the child never reads this process's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        // The dup2 copy in fd 1 does not keep close-on-exec, while the pipe's own descriptors
        // close at exec.
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Runs after fd 1 is set up, so standard error joins the same pipe or /dev/null.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Runs in the child, so this process's working directory is unchanged.
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The child starts with no blocked signals and SIGPIPE at its default action, even if this
    // process ignores or blocks them.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Group 0 makes the child's group id its own pid, which Terminate's kill(-pid) relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    // The pointers stay valid while args lives, which covers the posix_spawn call.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns an error number rather than setting errno.
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);

    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Starts the program file `path` (absolute, as given) with `args` after its name in `directory`
// (empty: the caller's), not waited for: a thread of its own collects its end. 0 or the error.
int SpawnDetached(const std::string& path, const std::vector<std::string>& args, const std::string& directory) {
    const std::string program = LinuxFileSystem::ToNative(path);
    // Only absolute paths are accepted after conversion.
    if (program.empty() || program[0] != '/') return ENOENT;
    int error = CheckExecutable(program);
    if (error != 0) return error;
    std::vector<std::string> argv = args;
    // argv[0] is the program's full path.
    argv.insert(argv.begin(), program);
    pid_t pid = 0;
    error = Spawn(program, argv, LinuxFileSystem::ToNative(directory), -1, pid);
    if (error == 0) {
        // The detached thread collects the child when it ends so no zombie remains; its status is
        // discarded.
        std::thread([pid] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }).detach();
    }
    return error;
}

}  // namespace

// Example: a\\"b c" yields one word a\b c, since two backslashes before the quote give one and the
// quote opens. A bare "" yields one empty word, and blanks alone yield none.
std::vector<std::string> LinuxProcessLauncher::SplitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            size_t n = 0;
            while (i < text.size() && text[i] == '\\') ++n, ++i;
            if (i < text.size() && text[i] == '"') {
                // 2n backslashes before a quote give n and the quote toggles; 2n+1 give n and a quote.
                word.append(n / 2, '\\');
                if (n % 2 == 1) {
                    word.push_back('"');
                } else {
                    quoted = !quoted;
                }
            } else {
                word.append(n, '\\');
                // Steps back so the loop's ++i lands on the character after the run.
                --i;
            }
            inWord = true;
        } else if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                word.push_back('"');  // "" inside quotes is one quote
                ++i;
            } else {
                quoted = !quoted;
            }
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Example: "My Tool" -a b gives -a b. An unclosed quote makes the rest of the line the first word,
// so the tail is empty.
std::string LinuxProcessLauncher::CommandTail(const std::string& commandLine) {
    size_t i = commandLine.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    if (commandLine[i] == '"') {
        size_t close = commandLine.find('"', i + 1);
        i = close == std::string::npos ? commandLine.size() : close + 1;
    }
    i = commandLine.find_first_of(" \t", i);
    if (i == std::string::npos) return {};
    i = commandLine.find_first_not_of(" \t", i);
    return i == std::string::npos ? std::string() : commandLine.substr(i);
}

std::unique_ptr<ICapturedProcess> LinuxProcessLauncher::StartCaptured(const CaptureRequest& request,
                                                                      LaunchFailure& failure) {
    // failure is cleared first so a caller sees an empty step on success.
    failure = {};
    const std::string directory = LinuxFileSystem::ToNative(request.directory);
    // Without an application, the whole command line goes to /bin/sh -c.
    std::vector<std::string> args{"sh", "-c", request.commandLine};
    if (!request.application.empty()) {
        int error = 0;
        // The application is taken as absolute or relative to the current directory; neither PATH
        // nor request.directory is searched.
        std::string program = FindProgram(LinuxFileSystem::ToNative(request.application), {}, false, error);
        if (error != 0) {
            failure = {LaunchStep::Process, static_cast<uint32_t>(error)};
            return nullptr;
        }
        args = SplitArguments(CommandTail(request.commandLine));
        args.insert(args.begin(), program);
    } else if (request.commandLine.find_first_not_of(" \t") == std::string::npos) {
        failure = {LaunchStep::Process, static_cast<uint32_t>(EINVAL)};
        return nullptr;
    }

    int fds[2];
    // Both ends are close-on-exec; only the child's dup2 copy in fds 1 and 2 survives exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure = {LaunchStep::Pipe, static_cast<uint32_t>(errno)};
        return nullptr;
    }
    pid_t pid = 0;
    // A bare command line is a command of the shell; a program with its command line gets the
    // words of that line as its arguments, as on Windows, and no shell sees them.
    int rc = Spawn(request.application.empty() ? "/bin/sh" : args.front(), args, directory, fds[1], pid);
    ::close(fds[1]);
    // The write end was closed right after Spawn, so the read end sees end of file once the
    // child's side closes. On failure the read end is closed too.
    if (rc != 0) {
        ::close(fds[0]);
        failure = {LaunchStep::Process, static_cast<uint32_t>(rc)};
        return nullptr;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // The read end has just been made non-blocking, which lets Drain stop at EAGAIN.
    return std::make_unique<LinuxChildProcess>(pid, fds[0], request.keepBytes);
}

ShellLaunch LinuxProcessLauncher::ShellOpen(const ShellRequest& request) {
    ShellLaunch out;
    const std::string directory = LinuxFileSystem::ToNative(request.directory);
    int error = 0;
    // Unlike StartCaptured, the lookup tries the working directory and PATH.
    std::string program = FindProgram(LinuxFileSystem::ToNative(request.file), directory, true, error);
    if (error != 0) {
        out.error = static_cast<uint32_t>(error);
        return out;
    }
    pid_t pid = 0;
    std::vector<std::string> args = SplitArguments(request.parameters);
    args.insert(args.begin(), program);
    int rc = Spawn(program, args, directory, -1, pid);
    if (rc != 0) {
        out.error = static_cast<uint32_t>(rc);
        return out;
    }
    out.launched = true;
    out.instance = kShellInstance;
    // No pipe and nothing kept: Wait only sleeps, and Read returns no bytes.
    out.process = std::make_unique<LinuxChildProcess>(pid, -1, 0);
    return out;
}

bool LinuxProcessLauncher::StartAsSignedInUser(const std::string& path, const std::string& directory,
                                               LaunchFailure& failure) {
    failure = {};
    // The program gets no arguments beyond its own path.
    const int error = SpawnDetached(path, {}, directory);
    if (error != 0) failure = {LaunchStep::Process, static_cast<uint32_t>(error)};
    return error == 0;
}

bool LinuxProcessLauncher::OpenDocumentWith(const std::string& program, const std::string& document,
                                            uint32_t& error) {
    // The document's native path is the only argument; the child keeps this process's working
    // directory.
    error = static_cast<uint32_t>(SpawnDetached(program, {LinuxFileSystem::ToNative(document)}, {}));
    return error == 0;
}

}  // namespace platform

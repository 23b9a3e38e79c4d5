/*
 * Starts and watches child processes on Windows. StartCaptured creates a pipe and gives its write
 * end to the child as standard output and error, with the null device as input. It wraps the
 * process handle and the pipe's read end in Win32ChildProcess, whose Wait and Read drain the pipe
 * into a KeptOutput sized by keepBytes. ShellOpen wraps the shell's process handle in the same
 * class, with no pipe. StartAsSignedInUser runs a program under a copy of the desktop shell's
 * token, and OpenDocumentWith opens a document with a chosen program; a failure is reported as a
 * LaunchFailure step with its error, or through the object's LastError.
 */
#include "platform/win32/Win32ProcessLauncher.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "platform/Clock.h"
#include "platform/KeptOutput.h"
#include "platform/win32/Win32Text.h"

namespace platform {
namespace {

// Longest pause between two drains of the output pipe while waiting.
constexpr DWORD kDrainSliceMs = 10;
// The exit code that Terminate gives a process it ends, which ExitCode then reports.
constexpr UINT kTerminatedExitCode = 1;

// Owns the process handle and, for a captured run, the pipe's read end, closing both when
// destroyed, so copying is deleted to keep a single owner.
class Win32ChildProcess : public ICapturedProcess {
public:
    // `output` is the read end of the output pipe, or null for none.
    Win32ChildProcess(HANDLE process, HANDLE output, size_t keepBytes)
        : m_process(process), m_output(output), m_kept(keepBytes) {}

    // Closes the pipe before the process handle; the child is not ended by this, only released.
    ~Win32ChildProcess() override {
        CloseOutput();
        CloseHandle(m_process);
    }
    Win32ChildProcess(const Win32ChildProcess&) = delete;
    Win32ChildProcess& operator=(const Win32ChildProcess&) = delete;

    // Loops over drain, then a wait on the process of at most one slice. While the pipe is open
    // the slice is 10 ms, so output keeps flowing and a child writing much never blocks on a full
    // pipe. Example: with ms = 25 and a child that runs on, the slices are 10, 10 and 5 ms, then
    // TimedOut. With wakeOnInput, window input for this thread ends the wait with Input.
    ProcessWait Wait(uint32_t ms, bool wakeOnInput) override {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            Drain();
            // Once Drain has closed the pipe (end of stream or error), only the deadline bounds
            // the wait.
            DWORD slice = m_output != nullptr ? kDrainSliceMs : INFINITE;
            if (ms != kInfinite) slice = static_cast<DWORD>(std::min<ULONGLONG>(slice, Remaining(start, ms)));
            // Even a wait with no time left looks at the process once.
            const DWORD r = wakeOnInput ? MsgWaitForMultipleObjects(1, &m_process, FALSE, slice, QS_ALLINPUT)
                                        : WaitForSingleObject(m_process, slice);
            // A last drain keeps output written just before the exit.
            if (r == WAIT_OBJECT_0) {
                Drain();
                return ProcessWait::Ended;
            }
            if (wakeOnInput && r == WAIT_OBJECT_0 + 1) return ProcessWait::Input;
            // WAIT_FAILED or any other code is a failure, with the error kept for LastError.
            if (r != WAIT_TIMEOUT) {
                m_lastError = GetLastError();
                return ProcessWait::Failed;
            }
            if (ms != kInfinite && Remaining(start, ms) == 0) return ProcessWait::TimedOut;
        }
    }

    // True when the process has ended: already before the call, or after TerminateProcess. When
    // TerminateProcess fails, the result is still true if the process ended on its own meanwhile.
    bool Terminate() override {
        if (WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) return true;
        if (!TerminateProcess(m_process, kTerminatedExitCode)) {
            m_lastError = GetLastError();
            return WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
        }
        // TerminateProcess does not wait for the end, so this wait makes a following ExitCode
        // report kTerminatedExitCode rather than a still-running state.
        WaitForSingleObject(m_process, INFINITE);
        return true;
    }

    // While the process runs, GetExitCodeProcess succeeds with STILL_ACTIVE as the code, so
    // callers wait for Ended first.
    bool ExitCode(uint32_t& code) override {
        DWORD value = 0;
        if (!GetExitCodeProcess(m_process, &value)) {
            m_lastError = GetLastError();
            return false;
        }
        code = value;
        return true;
    }

    uint32_t LastError() const override { return m_lastError; }

    // Drains first, so Read sees what the pipe holds at this moment. A read error from an earlier
    // drain makes this and every later Read fail with that error. A null buffer is accepted only
    // with size 0.
    bool Read(void* data, size_t size, size_t& done) override {
        done = 0;
        Drain();
        if (m_readError != 0) {
            m_lastError = m_readError;
            return false;
        }
        if (data == nullptr && size > 0) {
            m_lastError = ERROR_INVALID_PARAMETER;
            return false;
        }
        done = m_kept.Take(data, size);
        return true;
    }

private:
    // What is left of `ms` milliseconds since `start` (by the tick count).
    static ULONGLONG Remaining(ULONGLONG start, uint32_t ms) {
        // The 64-bit tick count does not wrap in practice. Once elapsed time reaches ms, the
        // result is clamped to 0 and does not go negative.
        const ULONGLONG elapsed = GetTickCount64() - start;
        return elapsed >= ms ? 0 : ms - elapsed;
    }

    // Takes everything the pipe holds now, without waiting: the first m_keepBytes are kept, the
    // rest dropped. The end of the stream (every writer gone) closes the pipe.
    void Drain() {
        char chunk[4096];
        while (m_output != nullptr) {
            DWORD available = 0;
            // PeekNamedPipe reports the bytes waiting without blocking, so the ReadFile below
            // never waits on the child.
            if (!PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD error = GetLastError();
                // A broken pipe means every writer has closed, which is the normal end of output;
                // only other errors are kept for Read.
                if (error != ERROR_BROKEN_PIPE) m_readError = error;
                CloseOutput();
                return;
            }
            if (available == 0) return;
            DWORD n = 0;
            // Each read takes at most one chunk; the loop repeats until the pipe reports nothing
            // available.
            if (!ReadFile(m_output, chunk, std::min<DWORD>(available, sizeof chunk), &n, nullptr)) {
                const DWORD error = GetLastError();
                if (error != ERROR_BROKEN_PIPE) m_readError = error;
                CloseOutput();
                return;
            }
            m_kept.Append(chunk, n);
        }
    }

    // A null handle makes Drain's loop and the destructor skip the pipe from then on.
    void CloseOutput() {
        if (m_output != nullptr) CloseHandle(m_output);
        m_output = nullptr;
    }

    HANDLE m_process;
    HANDLE m_output;
    KeptOutput m_kept;
    // Error of the last failed call, reported by LastError.
    uint32_t m_lastError = 0;
    // Set at most once: after it is set the pipe is closed, so no later drain overwrites it.
    uint32_t m_readError = 0;
};

// An empty text becomes null, which the Windows calls take as not given, such as no application
// name or the current directory.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// A handle closed when it goes out of scope.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : m_handle(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    // Closes any held handle first, so an out-parameter call can fill this handle without leaking
    // the previous one.
    HANDLE* Put() {
        Close();
        return &m_handle;
    }

private:
    void Close() {
        if (m_handle != nullptr) CloseHandle(m_handle);
        m_handle = nullptr;
    }
    HANDLE m_handle = nullptr;
};

// Records the step and error and returns false, so a failing step ends its caller in one
// statement.
bool Fail(LaunchFailure& failure, LaunchStep step, DWORD error) {
    failure = {step, error};
    return false;
}

// A primary token of the user signed in at the desktop: a copy of the token of the desktop
// shell's process. False with the failed step when there is no shell or its token is out of reach.
bool SignedInUserToken(OwnedHandle& primary, LaunchFailure& failure) {
    HWND shell = GetShellWindow();
    // A missing shell window comes with no error code, so 0 is reported.
    if (shell == nullptr) return Fail(failure, LaunchStep::ShellWindow, 0);
    DWORD processId = 0;
    // A failed lookup leaves processId at 0.
    GetWindowThreadProcessId(shell, &processId);
    if (processId == 0) return Fail(failure, LaunchStep::ShellWindow, GetLastError());
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (process.Get() == nullptr) return Fail(failure, LaunchStep::ShellProcess, GetLastError());
    OwnedHandle shellToken;
    // The shell's token is opened only for duplication; the copy below is made with the rights the
    // launch and token adjustments use.
    if (!OpenProcessToken(process.Get(), TOKEN_DUPLICATE, shellToken.Put()))
        return Fail(failure, LaunchStep::Token, GetLastError());
    constexpr DWORD kAccess =
        TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
    if (!DuplicateTokenEx(shellToken.Get(), kAccess, nullptr, SecurityImpersonation, TokenPrimary, primary.Put()))
        return Fail(failure, LaunchStep::Token, GetLastError());
    return true;
}

// The null device as an inheritable handle for the child's standard input.
HANDLE OpenNullInput(SECURITY_ATTRIBUTES& inheritable) {
    // Inheritable through the given attributes, so the child receives it. On failure this is
    // INVALID_HANDLE_VALUE, and StartCaptured then gives the child no input handle.
    return CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                       nullptr);
}

}  // namespace

// Both pipe ends are created inheritable, and the read end is then made non-inheritable. After
// CreateProcessA the parent closes its copies of the write end and the input. The child then holds
// the only writer, so the pipe breaks when it exits, which is how Drain detects the end. The error
// is read right after CreateProcessA, before those closes can change it.
std::unique_ptr<ICapturedProcess> Win32ProcessLauncher::StartCaptured(const CaptureRequest& request,
                                                                      LaunchFailure& failure) {
    failure = {};
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        failure = {LaunchStep::Pipe, GetLastError()};
        return nullptr;
    }
    // Only the child's end is inherited: the child must not hold the pipe open for itself.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = OpenNullInput(inheritable);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = input == INVALID_HANDLE_VALUE ? nullptr : input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION info{};
    // CreateProcessA needs a writable command-line buffer, so a modifiable copy is passed.
    std::string commandLine = request.commandLine;
    // Inheriting TRUE passes every inheritable handle of this process to the child, not only the
    // three standard ones.
    const BOOL created = CreateProcessA(OrNull(request.application), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, OrNull(request.directory), &startup, &info);
    const DWORD error = GetLastError();
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!created) {
        CloseHandle(readEnd);
        failure = {LaunchStep::Process, error};
        return nullptr;
    }
    // The thread handle is not needed; the process handle moves into the returned object.
    CloseHandle(info.hThread);
    return std::make_unique<Win32ChildProcess>(info.hProcess, readEnd, request.keepBytes);
}

ShellLaunch Win32ProcessLauncher::ShellOpen(const ShellRequest& request) {
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = request.file.c_str();
    info.lpParameters = OrNull(request.parameters);
    info.lpDirectory = OrNull(request.directory);
    info.nShow = SW_HIDE;
    ShellLaunch out;
    if (!ShellExecuteExA(&info)) {
        out.error = GetLastError();
        return out;
    }
    out.launched = true;
    out.instance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.hInstApp));
    if (info.hProcess != nullptr) out.process = std::make_unique<Win32ChildProcess>(info.hProcess, nullptr, 0);
    return out;
}

// Converts path and directory from the ANSI code page to UTF-16 for the wide call. The command
// line is the quoted program path alone, with no arguments. The new process and thread handles are
// closed at once, since nothing here waits on the program.
bool Win32ProcessLauncher::StartAsSignedInUser(const std::string& path, const std::string& directory,
                                               LaunchFailure& failure) {
    failure = {};
    OwnedHandle token;
    if (!SignedInUserToken(token, failure)) return false;
    std::wstring program;
    std::wstring folder;
    if (!win32::ToWide(CP_ACP, path, program) || !win32::ToWide(CP_ACP, directory, folder))
        return Fail(failure, LaunchStep::Process, ERROR_NO_UNICODE_TRANSLATION);
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessWithTokenW(token.Get(), 0, program.c_str(), commandLine.data(), 0, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        return Fail(failure, LaunchStep::Process, GetLastError());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

bool Win32ProcessLauncher::OpenDocumentWith(const std::string& program, const std::string& document,
                                            uint32_t& error) {
    // The document's path is the program's one parameter: quoted, so that blanks in it split nothing.
    const std::string parameter = "\"" + document + "\"";
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // Unlike ShellOpen, no process handle is requested, and the program's window is shown
    // normally.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = parameter.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) {
        error = GetLastError();
        return false;
    }
    return true;
}

// Serves at most one pending message of this thread per call and never waits for one.
void Win32ProcessLauncher::DispatchInput() {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace platform

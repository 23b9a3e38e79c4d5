// Runs the shipped program under Windows (Wine) and closes it: waits for its dialog (a top-level
// window of the process with the expected title), starts a second instance, which must end at
// once and leave one dialog, then closes every window of the first process and expects it to end
// with code 0. Never waits without a limit: a program that does not end is terminated and the run
// fails.
//   RunAndClose <program> <working folder> <dialog title>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search {
    DWORD processId = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->windows.push_back(window);
    return TRUE;
}

std::vector<HWND> WindowsOf(DWORD processId) {
    Search search{processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

std::wstring Title(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

bool Start(const std::wstring& program, const std::wstring& folder, PROCESS_INFORMATION& process) {
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                          &startup, &process) != FALSE;
}

int CountDialogs(DWORD processId, const std::wstring& title) {
    int count = 0;
    for (HWND window : WindowsOf(processId)) count += Title(window) == title ? 1 : 0;
    return count;
}

bool WaitForDialog(DWORD processId, const std::wstring& title, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (CountDialogs(processId, title) > 0) return true;
        Sleep(100);
    }
    return false;
}

// Closes whatever windows the process shows until it ends; false when it does not end in time.
bool CloseUntilEnded(const PROCESS_INFORMATION& process, int seconds) {
    for (int i = 0; i < seconds; ++i) {
        for (HWND window : WindowsOf(process.dwProcessId)) {
            std::fwprintf(stderr, L"closing \"%ls\"\n", Title(window).c_str());
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        if (WaitForSingleObject(process.hProcess, 1000) == WAIT_OBJECT_0) return true;
    }
    return false;
}

void Release(PROCESS_INFORMATION& process) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fwprintf(stderr, L"usage: RunAndClose <program> <working folder> <dialog title>\n");
        return 2;
    }
    const std::wstring title = argv[3];
    PROCESS_INFORMATION first{};
    if (!Start(argv[1], argv[2], first)) {
        std::fwprintf(stderr, L"the program does not start (error %lu)\n", GetLastError());
        return 1;
    }
    bool ok = WaitForDialog(first.dwProcessId, title, 60);
    if (!ok) std::fwprintf(stderr, L"no dialog \"%ls\" appeared\n", title.c_str());
    if (ok) {
        Sleep(3000);  // the first scans run
        PROCESS_INFORMATION second{};
        ok = Start(argv[1], argv[2], second) && WaitForSingleObject(second.hProcess, 30000) == WAIT_OBJECT_0;
        if (!ok) std::fwprintf(stderr, L"a second start did not end at once\n");
        if (second.hProcess != nullptr) {
            TerminateProcess(second.hProcess, 1);
            Release(second);
        }
        if (ok && CountDialogs(first.dwProcessId, title) != 1) {
            std::fwprintf(stderr, L"the first dialog is gone after the second start\n");
            ok = false;
        }
    }
    if (!CloseUntilEnded(first, 30)) {
        std::fwprintf(stderr, L"the program did not end after WM_CLOSE\n");
        TerminateProcess(first.hProcess, 1);
        ok = false;
    }
    DWORD code = 1;
    GetExitCodeProcess(first.hProcess, &code);
    Release(first);
    if (code != 0) std::fwprintf(stderr, L"the program ended with %lu\n", code);
    ok = ok && code == 0;
    std::printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
    return ok ? 0 : 1;
}

// The Windows process list and top-level windows: this test program and a child it starts, and a
// window class of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/win32/Win32RunningProcesses.h"
#include "platform/win32/Win32TopLevelWindows.h"

namespace {

using namespace platform;

// Finds this process in the snapshot by its id. The executable name and module path are compared
// without regard to case through lstrcmpiA.
TEST(Win32RunningProcessesTest, TheSnapshotAndTheModulePathFindThisProgram) {
    Win32RunningProcesses processes;
    std::vector<RunningProcess> list;
    ASSERT_TRUE(processes.Snapshot(list));
    const auto self = std::find_if(list.begin(), list.end(),
                                   [](const RunningProcess& p) { return p.id == GetCurrentProcessId(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(lstrcmpiA(self->exeName.c_str(), "platform_tests.exe"), 0) << self->exeName;

    std::string path;
    ASSERT_TRUE(processes.ModulePath(GetCurrentProcessId(), path));
    // The leading backslash makes the check match the whole file name, not merely a longer name
    // that ends the same way.
    const std::string suffix = "\\platform_tests.exe";
    // Makes sure the path is longer than the suffix, so the substr below cannot start before the
    // beginning of the string.
    ASSERT_GT(path.size(), suffix.size());
    EXPECT_EQ(lstrcmpiA(path.substr(path.size() - suffix.size()).c_str(), suffix.c_str()), 0) << path;

    // Seeded with a value so the test can see that a failed query clears it.
    path = "stale";
    // The test takes this id to belong to no process.
    EXPECT_FALSE(processes.ModulePath(0xFFFFFFF0u, path)) << "no such process";
    EXPECT_EQ(path, "") << "a failed query leaves no path";
}

TEST(Win32RunningProcessesTest, TerminateEndsAChildWithTheCodeAndCannotOpenAnAbsentOne) {
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    // The child starts suspended so it cannot run "exit 0" on its own first; exit code 77 can then
    // only come from Terminate. CREATE_NO_WINDOW keeps a console from opening.
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &child));
    Win32RunningProcesses processes;
    EXPECT_EQ(processes.Terminate(child.dwProcessId, 77), Termination::Done);
    // Terminate may return before the process has fully ended, so the test waits up to 5 s before
    // it reads the code.
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
    EXPECT_EQ(code, 77u);
    // Both handles from CreateProcessW belong to the test, whatever Terminate did with its own
    // handle.
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(processes.Terminate(0xFFFFFFF0u, 1), Termination::CannotOpen);
}

TEST(Win32TopLevelWindowsTest, AWindowIsFoundByItsClassAndTheBroadcastIsAnswered) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DockTestCompanionWindow";
    // The class is registered before any window of it exists. The false ClassExists that follows
    // shows that a registration alone is not found, only a live window.
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    Win32TopLevelWindows windows;
    EXPECT_FALSE(windows.ClassExists("DockTestCompanionWindow"));
    // No WS_VISIBLE is given: the window stays hidden and is still found by its class.
    const HWND window = CreateWindowW(L"DockTestCompanionWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr) << "error " << GetLastError();
    EXPECT_TRUE(windows.ClassExists("DockTestCompanionWindow"));
    EXPECT_TRUE(windows.ClassExists("docktestcompanionwindow")) << "class names compare without case";
    // The broadcast to top-level windows waits at most 1000 ms per window. This window answers it
    // through DefWindowProcW.
    EXPECT_TRUE(windows.BroadcastSettingChange("Environment", 1000));
    // The window is destroyed before its class is unregistered, because a class with live windows
    // cannot be unregistered.
    DestroyWindow(window);
    UnregisterClassW(L"DockTestCompanionWindow", GetModuleHandleW(nullptr));
}

}  // namespace

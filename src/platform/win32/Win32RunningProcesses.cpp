/*
 * Lists processes from a tool-help snapshot, reads a process's image path and ends a process by
 * id, converting wide names to the ANSI code page. Each call opens and closes its own handle, and
 * nothing is kept between calls.
 */
#include "platform/win32/Win32RunningProcesses.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32/Win32Text.h"

namespace platform {

bool Win32RunningProcesses::Snapshot(std::vector<RunningProcess>& out) {
    out.clear();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // An entry whose name fails to convert is still listed, with whatever name FromWide left,
    // possibly empty.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        RunningProcess process;
        process.id = entry.th32ProcessID;
        win32::FromWide(CP_ACP, entry.szExeFile, process.exeName);
        out.push_back(process);
    }
    CloseHandle(snapshot);
    return true;
}

bool Win32RunningProcesses::ModulePath(uint32_t id, std::string& path) {
    path.clear();
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false;
    // Leaves room for paths longer than MAX_PATH. size goes in as the capacity in characters and
    // comes back as the path's length.
    wchar_t buffer[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    const bool read = QueryFullProcessImageNameW(process, 0, buffer, &size) != FALSE &&
                      win32::FromWide(CP_ACP, std::wstring_view(buffer, size), path);
    CloseHandle(process);
    if (!read) path.clear();
    return read;
}

// CannotOpen covers any failure of OpenProcess and is kept apart from a failing TerminateProcess.
Termination Win32RunningProcesses::Terminate(uint32_t id, uint32_t exitCode) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) return Termination::CannotOpen;
    const bool done = TerminateProcess(process, exitCode) != FALSE;
    CloseHandle(process);
    return done ? Termination::Done : Termination::Failed;
}

}  // namespace platform

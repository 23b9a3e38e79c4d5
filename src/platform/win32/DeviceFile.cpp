/*
 * Opens, controls and closes Windows device files through integer handles, and keeps each thread's
 * code of its last failure in a thread-local slot, so later calls on the same thread cannot change
 * it before it is read. Every failing path here records that code before it returns.
 */
#include "platform/win32/DeviceFile.h"

#include <windows.h>

namespace platform::win32 {
namespace {

// One slot per thread: a failure on another thread never changes this thread's answer. It reads 0
// until the thread's first recorded failure.
thread_local uint32_t t_lastError = 0;

}  // namespace

bool RecordLastError() {
    t_lastError = GetLastError();
    return false;
}

void RecordError(uint32_t error) { t_lastError = error; }

uint32_t LastRecordedError() { return t_lastError; }

intptr_t OpenDeviceFile(const std::string& name, uint32_t flags) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    // -1 is the failure sign that callers test, and CloseDeviceFile skips it.
    if (h == INVALID_HANDLE_VALUE) {
        RecordLastError();
        return -1;
    }
    return reinterpret_cast<intptr_t>(h);
}

void CloseDeviceFile(intptr_t handle) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool DeviceControl(intptr_t handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& returned) {
    DWORD moved = 0;
    const BOOL ok = DeviceIoControl(reinterpret_cast<HANDLE>(handle), code, const_cast<void*>(in), inSize, out,
                                    outSize, &moved, nullptr);
    // The byte count is passed back even when the control fails.
    returned = moved;
    return ok ? true : RecordLastError();
}

}  // namespace platform::win32

#pragma once
// Device files of Windows as the device adapters share them: opened by name for reading and
// writing (shared, existing only), one synchronous I/O control, and the calling thread's error of
// its last failed call, kept here so that nothing between the failure and the question changes it.
#include <cstdint>
#include <string>

namespace platform::win32 {

// A device file handle as an integer; -1 when the device cannot be opened.
intptr_t OpenDeviceFile(const std::string& name, uint32_t flags);
void CloseDeviceFile(intptr_t handle);
bool DeviceControl(intptr_t handle, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                   uint32_t& returned);

// Records the calling thread's current platform error as its last one (and returns false, for
// failing calls to end with).
bool RecordLastError();
void RecordError(uint32_t error);
uint32_t LastRecordedError();

}  // namespace platform::win32

/*
 * Implements the WinUSB calls over winusb.dll, whose functions are looked up at run time rather
 * than linked. Library() binds all of them once, on first use, and Loaded() hands each method that
 * table, or records ERROR_DLL_NOT_FOUND and gives null when any function is missing. Each failed
 * system call goes through Result, which records the thread's last error, so LastError reports the
 * most recent failure recorded by any method. Handles cross the platform interface as opaque
 * integers and are cast back to WinUSB handles by Handle.
 */
#include "platform/win32/Win32WinUsb.h"

#include <windows.h>
#include <winusb.h>

#include <algorithm>

#include "platform/win32/DeviceFile.h"
#include "platform/win32/SystemLibrary.h"

namespace platform {
namespace {

// The library's functions, looked up once.
struct WinUsbLibrary {
    decltype(&WinUsb_Initialize) initialize = nullptr;
    decltype(&WinUsb_Free) free = nullptr;
    decltype(&WinUsb_QueryDeviceInformation) queryDevice = nullptr;
    decltype(&WinUsb_QueryInterfaceSettings) queryInterface = nullptr;
    decltype(&WinUsb_QueryPipe) queryPipe = nullptr;
    decltype(&WinUsb_ControlTransfer) controlTransfer = nullptr;
    decltype(&WinUsb_SetPowerPolicy) setPowerPolicy = nullptr;
    bool loaded = false;
};

const WinUsbLibrary& Library() {
    // A function-local static is initialised only once, even under concurrent first calls, so the
    // library is looked up a single time per process.
    static const WinUsbLibrary library = [] {
        WinUsbLibrary l;
        const win32::SystemLibrary module(L"winusb.dll");
        // The && chain stops at the first name not found, so loaded is true only when all seven
        // functions are bound; the rest then stay null and are never called.
        l.loaded = module.Bind("WinUsb_Initialize", l.initialize) && module.Bind("WinUsb_Free", l.free) &&
                   module.Bind("WinUsb_QueryDeviceInformation", l.queryDevice) &&
                   module.Bind("WinUsb_QueryInterfaceSettings", l.queryInterface) &&
                   module.Bind("WinUsb_QueryPipe", l.queryPipe) &&
                   module.Bind("WinUsb_ControlTransfer", l.controlTransfer) &&
                   module.Bind("WinUsb_SetPowerPolicy", l.setPowerPolicy);
        return l;
    }();
    return library;
}

// The library when it is there; otherwise records the missing library as the error.
const WinUsbLibrary* Loaded() {
    const WinUsbLibrary& l = Library();
    if (l.loaded) return &l;
    win32::RecordError(ERROR_DLL_NOT_FOUND);
    return nullptr;
}

WINUSB_INTERFACE_HANDLE Handle(WinUsbHandle handle) { return reinterpret_cast<WINUSB_INTERFACE_HANDLE>(handle); }

// On failure this returns whatever win32::RecordLastError returns, after the system's last error
// has been recorded for LastError.
bool Result(BOOL ok) { return ok ? true : win32::RecordLastError(); }

bool Settings(WinUsbHandle handle, uint8_t alternate, USB_INTERFACE_DESCRIPTOR& descriptor) {
    const WinUsbLibrary* l = Loaded();
    return l != nullptr && Result(l->queryInterface(Handle(handle), alternate, &descriptor));
}

}  // namespace

WinUsbFile Win32WinUsb::OpenFile(const std::string& path) {
    // WinUsb_Initialize needs a handle opened for overlapped input and output, hence
    // FILE_FLAG_OVERLAPPED.
    return win32::OpenDeviceFile(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
}

void Win32WinUsb::CloseFile(WinUsbFile file) { win32::CloseDeviceFile(file); }

WinUsbHandle Win32WinUsb::Initialize(WinUsbFile file) {
    const WinUsbLibrary* l = Loaded();
    WINUSB_INTERFACE_HANDLE handle = nullptr;
    // On any failure, including a missing library, the caller gets kNoWinUsbHandle.
    if (l == nullptr || !Result(l->initialize(reinterpret_cast<HANDLE>(file), &handle))) return kNoWinUsbHandle;
    return reinterpret_cast<WinUsbHandle>(handle);
}

void Win32WinUsb::Free(WinUsbHandle handle) {
    const WinUsbLibrary* l = Loaded();
    // Skipping kNoWinUsbHandle makes freeing the result of a failed Initialize do nothing.
    if (l != nullptr && handle != kNoWinUsbHandle) l->free(Handle(handle));
}

bool Win32WinUsb::DeviceSpeed(WinUsbHandle handle, uint8_t& speed) {
    const WinUsbLibrary* l = Loaded();
    UCHAR value = 0;
    ULONG length = sizeof value;
    // speed is written only on success and is left as it was on failure.
    if (l == nullptr || !Result(l->queryDevice(Handle(handle), DEVICE_SPEED, &length, &value))) return false;
    speed = value;
    return true;
}

bool Win32WinUsb::InterfaceSettings(WinUsbHandle handle, uint8_t alternate, WinUsbInterfaceSettings& out) {
    USB_INTERFACE_DESCRIPTOR d{};
    if (!Settings(handle, alternate, d)) return false;
    // Only these four descriptor fields reach the caller; the rest of the descriptor is dropped.
    out = {d.bInterfaceNumber, d.bAlternateSetting, d.bNumEndpoints, d.bInterfaceClass};
    return true;
}

bool Win32WinUsb::Pipe(WinUsbHandle handle, uint8_t alternate, uint8_t index, WinUsbPipeInfo& out) {
    const WinUsbLibrary* l = Loaded();
    WINUSB_PIPE_INFORMATION pipe{};
    if (l == nullptr || !Result(l->queryPipe(Handle(handle), alternate, index, &pipe))) return false;
    // PipeType is a small enumeration, narrowed here to one byte.
    out = {static_cast<uint8_t>(pipe.PipeType), pipe.PipeId, pipe.MaximumPacketSize, pipe.Interval};
    return true;
}

bool Win32WinUsb::ControlTransfer(WinUsbHandle handle, const UsbSetupPacket& setup, std::span<uint8_t> data,
                                  uint32_t& transferred) {
    // Cleared first so transferred is 0 on every failure path.
    transferred = 0;
    const WinUsbLibrary* l = Loaded();
    if (l == nullptr) return false;
    WINUSB_SETUP_PACKET packet{};
    packet.RequestType = setup.requestType;
    packet.Request = setup.request;
    packet.Value = setup.value;
    packet.Index = setup.index;
    // The length is capped at the buffer's size so the transfer cannot run past data: for example,
    // setup.length 64 with a 16-byte span sends 16.
    packet.Length = static_cast<USHORT>(std::min<size_t>(setup.length, data.size()));
    ULONG moved = 0;
    // With no OVERLAPPED structure, the call waits for the transfer to finish, even though the
    // file was opened overlapped.
    if (!Result(l->controlTransfer(Handle(handle), packet, data.data(), packet.Length, &moved, nullptr))) return false;
    transferred = moved;
    return true;
}

bool Win32WinUsb::SetPowerPolicy(WinUsbHandle handle, uint32_t policy, uint8_t value) {
    const WinUsbLibrary* l = Loaded();
    UCHAR setting = value;
    // The policy value is passed as a one-byte buffer together with its size.
    return l != nullptr && Result(l->setPowerPolicy(Handle(handle), policy, sizeof setting, &setting));
}

uint32_t Win32WinUsb::LastError() { return win32::LastRecordedError(); }

}  // namespace platform

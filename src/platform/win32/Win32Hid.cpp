/*
 * Lists and talks to HID devices on Windows. The class driver's functions are bound from hid.dll
 * into one static record, and every method that needs them goes through Loaded, so a failed
 * binding surfaces as a false result with the thread error already set for LastError.
 * PresentInterfaces gets the HID class GUID from the driver and walks the present interfaces with
 * device setup, keeping each readable path. Open turns a path into the handle that the attribute,
 * capability and feature-report calls take, and Close releases it.
 */
#include "platform/win32/Win32Hid.h"

#include <windows.h>
// clang-format off: the device-setup and HID headers need windows.h first.
#include <setupapi.h>
// The HID class driver's headers declare its functions without C linkage for C++.
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
// clang-format on

#include <cstddef>

#include "platform/win32/SystemLibrary.h"

namespace platform {
namespace {

// The member indexes tried when the interfaces are listed; an index that fails is skipped.
constexpr DWORD kMaxMembers = 65536;

// The HID class driver's functions, looked up once.
struct HidLibrary {
    decltype(&HidD_GetHidGuid) hidGuid = nullptr;
    decltype(&HidD_GetAttributes) attributes = nullptr;
    decltype(&HidD_GetPreparsedData) preparsedData = nullptr;
    decltype(&HidD_FreePreparsedData) freePreparsedData = nullptr;
    decltype(&HidP_GetCaps) caps = nullptr;
    decltype(&HidD_SetFeature) setFeature = nullptr;
    decltype(&HidD_GetFeature) getFeature = nullptr;
    bool loaded = false;
};

const HidLibrary& Library() {
    // Built on the first call only, even when threads race; binding stops at the first name that
    // cannot be found, leaving `loaded` false and the later pointers null.
    static const HidLibrary library = [] {
        HidLibrary l;
        const win32::SystemLibrary module(L"hid.dll");
        l.loaded = module.Bind("HidD_GetHidGuid", l.hidGuid) && module.Bind("HidD_GetAttributes", l.attributes) &&
                   module.Bind("HidD_GetPreparsedData", l.preparsedData) &&
                   module.Bind("HidD_FreePreparsedData", l.freePreparsedData) &&
                   module.Bind("HidP_GetCaps", l.caps) && module.Bind("HidD_SetFeature", l.setFeature) &&
                   module.Bind("HidD_GetFeature", l.getFeature);
        return l;
    }();
    return library;
}

// The library when it is there; otherwise the missing library becomes the thread's error.
const HidLibrary* Loaded() {
    const HidLibrary& l = Library();
    if (l.loaded) return &l;
    SetLastError(ERROR_DLL_NOT_FOUND);
    return nullptr;
}

HANDLE AsHandle(HidHandle device) { return reinterpret_cast<HANDLE>(device); }

// The device path of one interface of `set`; empty when it cannot be read.
std::string DevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
    // Below the fixed header size the sizing call gave nothing to read, so the interface yields no
    // path.
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return {};
    // DWORD storage keeps the detail record aligned.
    std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)) return {};
    const char* path = detail->DevicePath;
    // The path is scanned only within the bytes the size query reported, so a path without an
    // ending zero stops at the buffer's end; for example 100 bytes with the text starting at
    // offset 4 leaves 96.
    const size_t room = needed - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    size_t length = 0;
    while (length < room && path[length] != '\0') ++length;
    return std::string(path, length);
}

}  // namespace

bool Win32Hid::PresentInterfaces(std::vector<std::string>& paths) {
    paths.clear();
    const HidLibrary* l = Loaded();
    if (l == nullptr) return false;
    GUID hidClass;
    // The class GUID comes from the driver rather than a constant, so listing needs the library
    // too.
    l->hidGuid(&hidClass);
    HDEVINFO set = SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    for (DWORD index = 0; index < kMaxMembers; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &data)) {
            // Running out of members ends the list; any other failure skips that index, for at
            // most kMaxMembers tries.
            if (GetLastError() == ERROR_NO_MORE_ITEMS) break;
            continue;
        }
        std::string path = DevicePath(set, data);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    // The set is destroyed on every path past its creation, since the loop has no early return.
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

HidHandle Win32Hid::Open(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // A failed open becomes kInvalidHid; the handle is carried as HidHandle and cast back by
    // AsHandle.
    return file == INVALID_HANDLE_VALUE ? kInvalidHid : reinterpret_cast<HidHandle>(file);
}

void Win32Hid::Close(HidHandle device) {
    // Closing kInvalidHid does nothing, so the result of a failed Open can be passed here.
    if (device != kInvalidHid) CloseHandle(AsHandle(device));
}

bool Win32Hid::Attributes(HidHandle device, HidAttributes& out) {
    const HidLibrary* l = Loaded();
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    // When the library is absent, Loaded has already set the thread error to ERROR_DLL_NOT_FOUND.
    if (l == nullptr || !l->attributes(AsHandle(device), &attributes)) return false;
    out = HidAttributes{attributes.VendorID, attributes.ProductID, attributes.VersionNumber};
    return true;
}

bool Win32Hid::Capabilities(HidHandle device, HidCapabilities& out) {
    const HidLibrary* l = Loaded();
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (l == nullptr || !l->preparsedData(AsHandle(device), &preparsed)) return false;
    HIDP_CAPS caps{};
    const bool ok = l->caps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    // The parsed data is freed before the result is checked, so it is released whether or not the
    // query worked.
    l->freePreparsedData(preparsed);
    if (!ok) return false;
    out.usage = caps.Usage;
    out.usagePage = caps.UsagePage;
    // These lengths are in bytes and include the report ID byte.
    out.inputReportLength = caps.InputReportByteLength;
    out.outputReportLength = caps.OutputReportByteLength;
    out.featureReportLength = caps.FeatureReportByteLength;
    return true;
}

bool Win32Hid::SetFeature(HidHandle device, std::span<const uint8_t> report) {
    const HidLibrary* l = Loaded();
    // The call does not write the buffer; its declaration takes it as writable.
    return l != nullptr && l->setFeature(AsHandle(device), const_cast<uint8_t*>(report.data()),
                                         static_cast<ULONG>(report.size())) != FALSE;
}

bool Win32Hid::GetFeature(HidHandle device, std::span<uint8_t> report) {
    const HidLibrary* l = Loaded();
    // The span's first byte must hold the report ID before the call; the driver fills the report
    // into the span.
    return l != nullptr && l->getFeature(AsHandle(device), report.data(), static_cast<ULONG>(report.size())) != FALSE;
}

// The calling thread's last error, so it must be read right after the failed call, on the same
// thread.
uint32_t Win32Hid::LastError() { return static_cast<uint32_t>(GetLastError()); }

}  // namespace platform

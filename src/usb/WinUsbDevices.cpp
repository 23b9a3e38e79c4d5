/*
 * Keeps one process-wide table of WinUSB slots and fills it in two steps. FindWinUsbDevices lists
 * the present device interfaces of a class chosen by OS version, and writes the paths whose VID
 * and PID match into consecutive slots. OpenWinUsbDevices then opens each slot's file, initializes
 * WinUSB on it and checks that it answers the speed, interface and pipe queries. The opened flag
 * makes a second open a no-op until CloseWinUsbDevices releases every handle and file. Callers
 * reach a device by slot index through FindWinUsbDeviceIndex and WinUsbDeviceHandle.
 */
#include "usb/WinUsbDevices.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/Log.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "platform/OsInfo.h"
#include "usb/FixedText.h"
#include "usb/UsbDevInfo.h"

namespace kvi {
namespace {

// The platform's error of a device set that cannot be made (ERROR_INVALID_DATA).
constexpr uint32_t kErrorNoDeviceSet = 13;
// The search's own OS codes: 6.1 gives 5, 6.2 gives 6, 6.3 gives 7, 10.0 gives 8, others 9.
constexpr int kSearchOsWindows81 = 7;
constexpr int kSearchOsOther = 9;

// One device's path, open file and WinUSB handle; the no-file and no-handle values mark what is
// not open.
struct Slot {
    char path[kDevicePathSize] = {};
    platform::WinUsbFile file = platform::kNoWinUsbFile;
    platform::WinUsbHandle handle = platform::kNoWinUsbHandle;
};

struct Table {
    std::array<Slot, kWinUsbSlots> slots;
    bool opened = false;
};

// A function-local static: one table for the whole process, built on first use and shared by every
// function here.
Table& TheTable() {
    static Table table;
    return table;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

int SearchOsCode() {
    platform::OsVersion v;
    int code = kSearchOsOther;
    if (platform::Os().Version(v)) {
        // Versions 6.1 to 6.3 map by adding 4 to the minor number. A failed version query keeps 9.
        if (v.major == 6 && v.minor >= 1 && v.minor <= 3) code = 4 + static_cast<int>(v.minor);
        if (v.major == 10 && v.minor == 0) code = 8;
    }
    Log(kLogInfo, "Current OS = %d\n", code);
    return code;
}

// The four characters after "<mark>_" equal the ID as "%04X".
bool HasId(const std::string& path, const char* mark, uint16_t id) {
    char wanted[8];
    // %04X gives four upper-case digits, so id 0x1a2b becomes "1A2B", which matches the
    // upper-cased path.
    std::snprintf(wanted, sizeof wanted, "%04X", static_cast<unsigned>(id));
    const std::size_t at = path.find(mark);
    // at + 4 skips the four-character mark. Only the first occurrence of the mark is checked.
    return at != std::string::npos && path.compare(at + 4, 4, wanted) == 0;
}

void FreeHandle(Slot& slot) {
    // Free runs only for a real handle and the slot is reset afterwards, so calling this twice
    // does nothing more.
    if (slot.handle != platform::kNoWinUsbHandle) platform::WinUsb().Free(slot.handle);
    slot.handle = platform::kNoWinUsbHandle;
}

bool QueryPipes(platform::WinUsbHandle handle) {
    platform::WinUsbInterfaceSettings settings;
    uint8_t speed = 0;
    platform::IWinUsb& winUsb = platform::WinUsb();
    if (!winUsb.DeviceSpeed(handle, speed)) {
        Log(kLogError, "Query device information fail!");
        return false;
    }
    if (!winUsb.InterfaceSettings(handle, 0, settings)) {
        Log(kLogError, "Query interface settings fail!");
        return false;
    }
    // Each pipe's information is fetched only to prove that the device answers; the values are
    // discarded.
    for (uint8_t pipe = 0; pipe < settings.endpoints; ++pipe) {
        platform::WinUsbPipeInfo info;
        if (!winUsb.Pipe(handle, 0, pipe, info)) {
            Log(kLogError, "Query pipe info fail!");
            return false;
        }
    }
    return true;
}

// Opens one slot's device; true when it answered every query.
bool OpenSlot(Slot& slot) {
    platform::IWinUsb& winUsb = platform::WinUsb();
    slot.file = winUsb.OpenFile(std::string(FixedText(slot.path)));
    if (slot.file == platform::kNoWinUsbFile) return false;
    slot.handle = winUsb.Initialize(slot.file);
    // On failure the file stays in the slot, and CloseWinUsbDevices closes it later.
    if (slot.handle == platform::kNoWinUsbHandle) {
        Log(kLogError, "Initialize WinUSB device fail!");
        return false;
    }
    if (QueryPipes(slot.handle)) return true;
    FreeHandle(slot);
    return false;
}

}  // namespace

uint32_t FindWinUsbDevices(uint16_t vendorId, int& count, uint16_t productId) {
    const platform::Guid& cls =
        SearchOsCode() < kSearchOsWindows81 ? platform::kKvWinUsbInterface : platform::kUsbDeviceInterface;
    std::vector<platform::DeviceInterface> devices;
    if (!platform::DeviceTree().PresentInterfaces(cls, devices)) return kErrorNoDeviceSet;
    // count is reset only once the device set exists, so on kErrorNoDeviceSet it keeps the
    // caller's value.
    count = 0;
    for (const platform::DeviceInterface& device : devices) {
        const std::string path = Upper(device.path);
        if (!HasId(path, "VID_", vendorId) || !HasId(path, "PID_", productId)) continue;
        // A path longer than a slot holds is no path the platform gives; it is passed over.
        if (!SetFixedText(TheTable().slots[static_cast<std::size_t>(count)].path, device.path)) continue;
        ++count;
        Log(kLogInfo, "Korvane PD device no.%d found.\n", count);
        if (count == kWinUsbSlots) return 0;
    }
    if (count > 0) return 0;
    Log(kLogError, "No device found!");
    return kErrorNoMoreItems;
}

bool OpenWinUsbDevices(int& count, uint16_t vendorId, uint16_t productId) {
    Table& table = TheTable();
    if (table.opened) return true;
    // Starts from a closed table, releasing any file or handle that a slot still holds.
    CloseWinUsbDevices();
    int found = 0;
    if (FindWinUsbDevices(vendorId, found, productId) != 0 || found == 0) {
        Log(kLogError, "Get device path fail!");
        return false;
    }
    int opened = 0;
    for (int i = 0; i < found; ++i) {
        // A slot that fails to open keeps its index, so slot numbers follow the found order and a
        // failed slot simply has no handle.
        if (OpenSlot(table.slots[static_cast<std::size_t>(i)])) ++opened;
    }
    if (opened == 0) {
        Log(kLogError, "Open WinUSB device fail!");
        CloseWinUsbDevices();
        return false;
    }
    table.opened = true;
    count = opened;
    return true;
}

void CloseWinUsbDevices() {
    Table& table = TheTable();
    for (Slot& slot : table.slots) {
        FreeHandle(slot);
        if (slot.file != platform::kNoWinUsbFile) platform::WinUsb().CloseFile(slot.file);
        slot.file = platform::kNoWinUsbFile;
    }
    table.opened = false;
}

int FindWinUsbDeviceIndex(const std::string& instanceId) {
    if (instanceId.empty()) return -1;
    std::string wanted = Upper(instanceId);
    for (char& c : wanted) {
        if (c == '\\') c = '#';
    }
    // Example: "USB\VID_1234&PID_5678\A1" becomes "USB#VID_1234&PID_5678#A1#". The final '#' keeps
    // "A1" from matching a path whose instance part is "A12".
    wanted += '#';
    // All 16 slots are searched, and the lowest matching index wins.
    for (int i = 0; i < kWinUsbSlots; ++i) {
        if (Upper(std::string(FixedText(TheTable().slots[static_cast<std::size_t>(i)].path))).find(wanted) !=
            std::string::npos)
            return i;
    }
    return -1;
}

bool SetAutoSuspendOff(platform::WinUsbHandle handle) {
    if (handle == platform::kNoWinUsbHandle) return false;
    const uint8_t off = 0;
    return platform::WinUsb().SetPowerPolicy(handle, platform::kPolicyAutoSuspend, off);
}

platform::WinUsbHandle WinUsbDeviceHandle(int slot) {
    if (slot < 0 || slot >= kWinUsbSlots) return platform::kNoWinUsbHandle;
    return TheTable().slots[static_cast<std::size_t>(slot)].handle;
}

}  // namespace kvi

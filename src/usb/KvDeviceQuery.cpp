/*
 * Lists the present interfaces of one device class from the device tree and turns each into a
 * record with its instance ID, interface path, location code and access kind. Both public queries
 * build a QueryForm and hand it to Query, which clears the output, asks the tree for the
 * interfaces and passes each to FillRecord until 32 records are kept. FillRecord drops an
 * interface with an empty instance ID or path, one the form's skip test matches, one whose
 * location paths cannot be read, or one whose texts do not fit the record. The hub and Billboard
 * queries differ only in class, numbering, access kind and skip test.
 */
#include "usb/KvDeviceQuery.h"

#include <functional>
#include <string>

#include "core/Log.h"
#include "core/OsQueries.h"
#include "platform/DeviceTree.h"
#include "platform/Host.h"
#include "usb/FixedText.h"
#include "usb/HubSkipRules.h"
#include "usb/LocationCode.h"

namespace kvi {
namespace {

// What one query asks of the device tree and how it names itself.
struct QueryForm {
    const char* name;
    platform::Guid interfaceClass;
    // Hub queries number their log lines from 1 and Billboard queries from 0.
    int firstIndex;  // the number that the log lines give the first interface
    uint32_t accessKind;
    // True means the interface is dropped, so the Billboard form negates its match.
    std::function<bool(const std::string& instanceId)> skip;
    const char* foundLine;
};

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Fills `record` from one interface; false (logged where the device tree failed) to skip it.
bool FillRecord(const QueryForm& form, int number, const platform::DeviceInterface& device, UsbDevInfo& record) {
    // An interface without an instance ID is dropped without a log line.
    if (device.instanceId.empty()) return false;
    if (device.path.empty()) {
        // An empty path is logged with a size of 0 and dropped.
        Log(kLogError, "%s skip %d datail, size=%u\n", form.name, number, 0u);
        return false;
    }
    if (form.skip(device.instanceId)) {
        Log(kLogInfo, "%s skip %d InstID=%s\n", form.name, number, device.instanceId.c_str());
        return false;
    }
    std::string paths;
    if (!platform::DeviceTree().Property(device.instanceId, platform::DeviceProperty::LocationPaths, paths)) {
        Log(kLogError, "%s skip %d path, InstID=%s\n", form.name, number, device.instanceId.c_str());
        return false;
    }
    // Texts longer than the record's fields are no path the platform gives; such a device is skipped.
    if (!SetFixedText(record.InstanceId, device.instanceId) || !SetFixedText(record.InterfacePath, device.path))
        return false;
    // For example, paths holding "#USBROOT(0)#USB(3)#USB(2)" give 0x0103020000000000.
    record.LocationCode = LocationCodeFromPaths(paths);
    record.AccessKind = form.accessKind;
    return true;
}

template <typename Record>
int Query(const QueryForm& form, std::vector<Record>& records) {
    records.clear();
    std::vector<platform::DeviceInterface> devices;
    // When the tree cannot list the class, the records stay empty and no "found" line is logged.
    if (!platform::DeviceTree().PresentInterfaces(form.interfaceClass, devices)) return 0;
    // The number advances for every interface tried, skipped ones included, so each log line names
    // the interface's position in the tree's list.
    int number = form.firstIndex;
    for (const platform::DeviceInterface& device : devices) {
        // The cap is checked before an interface is filled, so interfaces past the 32nd are
        // neither read nor logged.
        if (records.size() == kDeviceScanSize) break;
        Record record;
        if (FillRecord(form, number++, device, record)) records.push_back(record);
    }
    const int count = static_cast<int>(records.size());
    Log(kLogInfo, form.foundLine, form.name, count);
    return count;
}

// Both parts must appear somewhere in the instance ID, in either order, and the match is
// case-sensitive.
bool IsBillboardInstance(const std::string& instanceId) { return Has(instanceId, "F1A8") && Has(instanceId, "0F01"); }

}  // namespace

int QueryKvHubDevice(std::vector<KvHubInfo>& records) {
    const QueryForm form{"kvi::QueryKvHubDevice", platform::kUsbHubInterface, 1, kAccessHub,
                         [](const std::string& id) { return IsSkippedHubInstance(id); },
                         "%s found %d possible hub(s)\n"};
    return Query(form, records);
}

int QueryKvBillboardDevice(std::vector<KvDevInfo>& records) {
    // A version code at or below kOsNt62 selects the maker's WinUSB class, and any later code
    // selects the generic USB device class.
    const bool winUsbClass = GetOsVersionCode() <= kOsNt62;
    const QueryForm form{"kvi::QueryKvBillboardDevice",
                         winUsbClass ? platform::kKvWinUsbInterface : platform::kUsbDeviceInterface, 0,
                         kAccessBillboard, [](const std::string& id) { return !IsBillboardInstance(id); },
                         "%s found %d possible device(s)\n"};
    return Query(form, records);
}

}  // namespace kvi

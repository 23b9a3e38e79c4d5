#pragma once
// HID devices as the system reaches them: the interface paths of the present HID devices, open a
// path, its attributes and top-level capabilities, set and get a feature report, close, and the
// platform's last error code.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

using HidHandle = intptr_t;
constexpr HidHandle kInvalidHid = -1;

// What the device reports of itself (its attributes).
struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
};

// The capabilities of the device's top-level collection, read from its preparsed data; report
// lengths count the report ID byte.
struct HidCapabilities {
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
};

class IHid {
public:
    virtual ~IHid() = default;
    // The interface paths of the HID devices present now, in the platform's order; an interface
    // whose path cannot be read is left out. False when the set of HID interfaces cannot be made.
    virtual bool PresentInterfaces(std::vector<std::string>& paths) = 0;
    // Opens `path` for reading and writing (shared read and write, existing only); kInvalidHid
    // with LastError when it cannot.
    virtual HidHandle Open(const std::string& path) = 0;
    virtual void Close(HidHandle device) = 0;
    virtual bool Attributes(HidHandle device, HidAttributes& out) = 0;
    // Reads the preparsed data, takes the capabilities from it and frees it again.
    virtual bool Capabilities(HidHandle device, HidCapabilities& out) = 0;
    // Sends `report` (its ID in byte 0) as a feature report.
    virtual bool SetFeature(HidHandle device, std::span<const uint8_t> report) = 0;
    // Fetches a feature report into `report`, whose byte 0 names the report ID.
    virtual bool GetFeature(HidHandle device, std::span<uint8_t> report) = 0;
    // The error code of the calling thread's last failed call.
    virtual uint32_t LastError() = 0;
};

}  // namespace platform

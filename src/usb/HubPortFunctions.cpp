/*
 * Finds the SD and SIM card-reader functions on a hub's ports. Each port is asked for its function
 * string with a standard GET_DESCRIPTOR request; the string is decoded, converted to ANSI text and
 * classified by PortFunctionFromString. When it names a function, the port's device descriptor is
 * read into a KvDevInfo record.
 */
#include "usb/HubPortFunctions.h"

#include <array>
#include <string>

#include "platform/Host.h"
#include "platform/TextCodec.h"
#include "usb/HubPortQueries.h"
#include "usb/HubStrings.h"
#include "usb/StringDescriptor.h"

namespace kvi {
namespace {

constexpr uint16_t kFunctionStringLength = 64;
constexpr std::size_t kLongestFunctionText = 259;

// The port's function string as ANSI text; nothing when it is not there or does not fit.
bool FunctionText(platform::HubHandle hub, uint32_t port, std::string& text) {
    std::vector<uint8_t> reply;
    std::wstring units;
    // Each step runs only if the one before succeeded; the length limit is checked last, on the
    // converted text.
    return RequestPortDescriptor(hub, port,
                                 DescriptorSetup(kStringDescriptorType, kPortFunctionIndex, kFunctionStringLength,
                                                 true),
                                 reply) &&
           DecodeStringDescriptorUnits(reply, kFunctionStringLength, units) == StringReply::Ok &&
           platform::Text().WideToAnsi(units, text) && text.size() <= kLongestFunctionText;
}

}  // namespace

int ScanHubPortFunctions(const std::string& hubPath, std::string_view prefix, std::vector<KvDevInfo>& functions) {
    // The output is cleared first, so a hub that cannot be opened leaves it empty and returns 0.
    functions.clear();
    ScopedHub hub(hubPath);
    uint8_t ports = 0;
    if (!hub.IsOpen() || !platform::HubPorts().PortCount(hub.Handle(), ports)) return 0;
    // Ports are numbered from 1; the loop stops early once kPortFunctionScanSize records are
    // found.
    for (uint32_t port = 1; port <= ports && functions.size() < kPortFunctionScanSize; ++port) {
        std::string text;
        if (!FunctionText(hub.Handle(), port, text)) continue;
        const ComponentType kind = PortFunctionFromString(text, prefix);
        std::array<uint8_t, kDeviceDescriptorSize> descriptor;
        // A port whose string names no function, or whose device descriptor cannot be read in
        // full, is skipped and the scan goes on.
        if (kind == ComponentType::None || !ReadPortDeviceDescriptor(hub.Handle(), port, descriptor)) continue;
        KvDevInfo function;
        function.SetDeviceDescriptor(descriptor);
        function.ComponentKind = static_cast<uint32_t>(kind);
        functions.push_back(function);
    }
    return static_cast<int>(functions.size());
}

}  // namespace kvi

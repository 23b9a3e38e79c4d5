#pragma once
// One component's update on its own virtual dock, as the fault campaign and the benchmark drive
// it: the dock is built and the component found, the update runs, and what the chip then holds
// and boots can be read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ResultCodes.h"
#include "programmers/IspItem.h"
#include "sim/dock/UsbSetup.h"
#include "sim/dock/VirtualDock.h"
#include "sim/host/VirtualClock.h"

namespace campaign {

using Bytes = std::vector<uint8_t>;

class CampaignFlow {
public:
    virtual ~CampaignFlow() = default;
    // Builds the dock and finds the component: ready for its update.
    virtual void Prepare() = 0;
    // One update of the component with the new image.
    virtual kvi::Result Update() = 0;
    // Every byte of the flash the update writes.
    virtual Bytes ChipBytes() = 0;
    // After power-up: the chip runs firmware from a valid image (for a chip with two banks, from
    // either bank).
    virtual bool BootsValidImage() = 0;
    // After the dock came back on the bus: finds the component again.
    virtual void Rescan() = 0;
    virtual sim::VirtualDock& Dock() = 0;
    virtual sim::VirtualClock& Clock() = 0;
    // The bytes of the image the update writes.
    virtual size_t ImageBytes() const = 0;
    // Loads and checks the image file as the update does before it writes (and patches a hub
    // image), without touching the chip.
    virtual kvi::Result LoadImage() = 0;
    // The image the next update or load takes instead of the flow's own.
    virtual void UseImage(Bytes image) = 0;
    // The image files the updates write from now on carry `tag` in their names: runs forked from
    // one prepared flow share its folder and write files of their own.
    virtual void TagFiles(const std::string& tag) = 0;
    // Removes the image files the updates wrote.
    virtual void RemoveFiles() = 0;
    // The WinUSB control transfers to the dock's function so far, in order.
    virtual std::vector<sim::UsbSetup> FunctionTransfers() const { return {}; }
    // The requests that faults pick: WinUSB transfers to the dock's function instead of requests
    // through the filter driver.
    virtual bool ThroughFunction() const { return false; }
};

struct FlowInfo {
    std::string name;
    // The chip keeps a second bank that boots while the first is rewritten.
    bool twoBanks;
    std::function<std::unique_ptr<CampaignFlow>()> make;
    // The tests the flow's fault campaign is split into, run side by side: a campaign of long
    // runs ends about when the others do.
    int campaignParts = 1;
};

// Every component flow of the dock.
const std::vector<FlowInfo>& Flows();

// An update's result that the tool shows as success.
inline bool Succeeded(kvi::Result r) {
    const uint32_t code = static_cast<uint32_t>(r);
    return code == 0 || ((code & 0xFFFF0000u) == 0x70000000u && code != 0x70002003u);
}

}  // namespace campaign

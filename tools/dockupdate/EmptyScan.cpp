/*
 * Scans again with target matching skipped: devices found now but not before mean the filter file
 * rejected them. Otherwise no device answered.
 */
#include "dockupdate/EmptyScan.h"

#include "agent/DeviceAgent.h"
#include "agent/DeviceFilter.h"

namespace dockupdate {

std::string WhyTheScanFoundNothing(kvi::DeviceAgent& agent) {
    kvi::DeviceFilter unfiltered;
    unfiltered.SkipTargetMatch = true;
    kvi::DeviceList found;
    const bool answered = agent.Scan(unfiltered, found) == kvi::kOk && !found.empty();
    // The list is released whether or not the scan succeeded.
    agent.ReleaseDeviceList(found);
    if (answered) return "the dock filter TargetDevice.ini (in the working folder) rejected every device the scan found";
    return "no device of the dock answered the scan";
}

}  // namespace dockupdate

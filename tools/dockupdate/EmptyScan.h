#pragma once
// Why a scan of the dock found nothing: the same scan without the target dock filter tells
// whether the filter file rejected what the hubs answered.
#include <string>

namespace kvi {
class DeviceAgent;
}  // namespace kvi

namespace dockupdate {

// The reason, as the end of a sentence: "the dock filter TargetDevice.ini (in the working
// folder) rejected every device the scan found" or "no device of the dock answered the scan".
std::string WhyTheScanFoundNothing(kvi::DeviceAgent& agent);

}  // namespace dockupdate

#pragma once
// The hubs that are never the dock's, by their instance ID: root hubs and a few foreign and own
// vendor/product pairs.
#include <string_view>

namespace kvi {

// True for an instance ID that contains "ROOT"; or "VID_8087"; or "VID_2109" without "PID_0210"
// and without "PID_2210"; or "VID_050D" with "PID_0307"; or "VID_F1A8" with "PID_0608".
bool IsSkippedHubInstance(std::string_view instanceId);

}  // namespace kvi

#pragma once
// How long the host takes to load and check the largest image of each kind (and to patch a hub
// image), as the update does before it writes.
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct ImageLoadCost {
    std::string kind;
    size_t bytes = 0;
    double cpuMs = 0;  // one load, the mean of several
    bool ok = false;
};

std::vector<ImageLoadCost> MeasureImageLoads();

}  // namespace bench

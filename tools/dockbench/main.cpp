// dockbench: what each component update costs on the virtual dock, and how long loading and
// checking the largest image of each kind (and patching a hub image) takes the host. Prints its tables; exits
// with 1 when a flow's clean update fails.
#include <cstdio>
#include <string>

#include "FlowBenchmark.h"
#include "ImageLoadBenchmark.h"

namespace {

std::string Kinds(const bench::FlowCost& cost) {
    std::string text;
    for (const auto& [kind, count] : cost.requestsByKind) {
        if (!text.empty()) text += ", ";
        text += kind + " x" + std::to_string(count);
    }
    return text;
}

std::string Failed(kvi::Result result) {
    char text[32];
    std::snprintf(text, sizeof text, "  (failed: 0x%08X)", static_cast<unsigned>(result));
    return text;
}

}  // namespace

int main() {
    int failed = 0;
    std::printf("%-26s %8s %9s %11s %11s %7s %9s %6s  %s\n", "flow", "requests", "bytes", "modelled ms", "floor ms",
                "ratio", "host ms", "host %", "requests by kind (bmRequestType bRequest)");
    for (const campaign::FlowInfo& flow : campaign::Flows()) {
        const bench::FlowCost c = bench::Measure(flow);
        failed += c.succeeded ? 0 : 1;
        const double ratio = c.floorMs == 0 ? 0 : static_cast<double>(c.modelledMs) / static_cast<double>(c.floorMs);
        const double share = c.modelledMs == 0 ? 0 : 100.0 * c.cpuMs / static_cast<double>(c.modelledMs);
        std::printf("%-26s %8llu %9llu %11llu %11llu %7.3f %9.2f %6.3f  %s%s\n", c.flow.c_str(),
                    static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.bytes),
                    static_cast<unsigned long long>(c.modelledMs), static_cast<unsigned long long>(c.floorMs), ratio,
                    c.cpuMs, share, Kinds(c).c_str(), c.succeeded ? "" : Failed(c.result).c_str());
    }
    std::printf("\n%-52s %10s %9s\n", "largest image of its kind (load, check; hub: patch)", "bytes", "host ms");
    for (const bench::ImageLoadCost& c : bench::MeasureImageLoads())
        std::printf("%-52s %10zu %9.3f%s\n", c.kind.c_str(), c.bytes, c.cpuMs, c.ok ? "" : "  (FAILED)");
    return failed == 0 ? 0 : 1;
}

// dockbench: what each component update costs on the virtual dock against the floor its own
// protocol sets, and how long loading and checking the largest image of each kind (and patching a
// hub image) takes the host. Prints its tables (with "--floors", also what each flow's floor
// counts); exits with 1 when a flow's clean update fails.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

void PrintFloor(const bench::FlowCost& c) {
    std::printf("\n%s: floor %llu requests, %llu ms\n", c.flow.c_str(), Ull(c.floor.Requests()), Ull(c.floorMs));
    for (const bench::FloorTerm& term : c.floor.terms)
        std::printf("  %8llu req %8llu ms  %s\n", Ull(term.requests), Ull(term.waitMs), term.what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bool floors = argc > 1 && std::strcmp(argv[1], "--floors") == 0;
    int failed = 0;
    std::vector<bench::FlowCost> costs;
    std::printf("%-26s %8s %9s %9s %9s %11s %11s %7s %9s %6s  %s\n", "flow", "requests", "floor req", "bytes",
                "waited ms", "modelled ms", "floor ms", "ratio", "host ms", "host %",
                "requests by kind (bmRequestType bRequest)");
    for (const campaign::FlowInfo& flow : campaign::Flows()) {
        const bench::FlowCost c = bench::Measure(flow);
        failed += c.succeeded && c.floor.known ? 0 : 1;
        const double ratio = c.floorMs == 0 ? 0 : static_cast<double>(c.modelledMs) / static_cast<double>(c.floorMs);
        const double share = c.modelledMs == 0 ? 0 : 100.0 * c.cpuMs / static_cast<double>(c.modelledMs);
        std::printf("%-26s %8llu %9llu %9llu %9llu %11llu %11llu %7.3f %9.2f %6.3f  %s%s%s\n", c.flow.c_str(),
                    Ull(c.requests), Ull(c.floor.Requests()), Ull(c.bytes), Ull(c.waitedMs), Ull(c.modelledMs),
                    Ull(c.floorMs), ratio, c.cpuMs, share, Kinds(c).c_str(), c.succeeded ? "" : Failed(c.result).c_str(),
                    c.floor.known ? "" : "  (no floor model)");
        costs.push_back(c);
    }
    if (floors)
        for (const bench::FlowCost& c : costs) PrintFloor(c);
    std::printf("\n%-52s %10s %9s\n", "largest image of its kind (load, check; hub: patch)", "bytes", "host ms");
    for (const bench::ImageLoadCost& c : bench::MeasureImageLoads())
        std::printf("%-52s %10zu %9.3f%s\n", c.kind.c_str(), c.bytes, c.cpuMs, c.ok ? "" : "  (FAILED)");
    return failed == 0 ? 0 : 1;
}

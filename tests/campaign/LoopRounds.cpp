#include "campaign/LoopRounds.h"

namespace campaign {
namespace {

// A run of equal requests, [first, end): one step of a round.
struct Step {
    size_t first;
    size_t end;
};

std::vector<Step> Steps(const std::vector<sim::UsbSetup>& requests) {
    std::vector<Step> steps;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (steps.empty() || !SameStep(requests[steps.back().first], requests[i])) steps.push_back({i, i});
        steps.back().end = i + 1;
    }
    return steps;
}

void Mark(std::vector<bool>& bulk, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) bulk[i] = true;
}

// A run of equal requests long enough is a loop whose round is one request.
void MarkLongRuns(const std::vector<Step>& steps, const RoundLimits& limits, std::vector<bool>& bulk) {
    for (const Step& s : steps) {
        if (s.end - s.first >= limits.leastRounds && s.end - s.first > 2 * limits.edgeRounds)
            Mark(bulk, s.first + limits.edgeRounds, s.end - limits.edgeRounds);
    }
}

// The whole rounds of `period` steps that follow one another from step `at` on.
size_t RoundsFrom(const std::vector<sim::UsbSetup>& requests, const std::vector<Step>& steps, size_t at,
                  size_t period) {
    size_t matched = 0;
    while (at + matched + period < steps.size() &&
           SameStep(requests[steps[at + matched].first], requests[steps[at + matched + period].first])) {
        ++matched;
    }
    return (matched + period) / period;
}

// Loops whose round has several steps, found from the first request on: at each step, the period
// whose rounds cover the most steps (the shortest of equals), when they are enough rounds.
void MarkLoops(const std::vector<sim::UsbSetup>& requests, const std::vector<Step>& steps, const RoundLimits& limits,
               std::vector<bool>& bulk) {
    size_t at = 0;
    while (at < steps.size()) {
        size_t period = 0;
        size_t rounds = 0;
        for (size_t p = 2; p <= limits.mostSteps; ++p) {
            const size_t r = RoundsFrom(requests, steps, at, p);
            if (r >= limits.leastRounds && r * p > rounds * period) {
                period = p;
                rounds = r;
            }
        }
        if (period == 0) {
            ++at;
            continue;
        }
        if (rounds > 2 * limits.edgeRounds) {
            Mark(bulk, steps[at + limits.edgeRounds * period].first,
                 steps[at + (rounds - limits.edgeRounds) * period].first);
        }
        at += rounds * period;
    }
}

}  // namespace

bool SameStep(const sim::UsbSetup& a, const sim::UsbSetup& b) {
    return a.requestType == b.requestType && a.request == b.request && a.value == b.value && a.length == b.length;
}

std::vector<bool> InnerRounds(const std::vector<sim::UsbSetup>& requests, const RoundLimits& limits) {
    std::vector<bool> bulk(requests.size(), false);
    const std::vector<Step> steps = Steps(requests);
    MarkLongRuns(steps, limits, bulk);
    MarkLoops(requests, steps, limits, bulk);
    return bulk;
}

}  // namespace campaign

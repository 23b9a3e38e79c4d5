#pragma once
// Runs that each take a child process of their own, forked from this one, so that a run that
// crashes or hangs is seen and counted instead of taking the campaign down: every child starts
// from this process's state as it is (a prepared flow's dock) and tells what it found through a
// pipe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace campaign {

struct ChildLimits {
    int parallelRuns = 3;
    int hangSeconds = 60;
};

// How a child's run ended.
struct ChildEnd {
    bool hung = false;     // killed after its deadline
    bool crashed = false;  // it died, or ended without a word
    std::vector<uint8_t> told;
};

// Runs `run(i)` for each i below `count`, each in a child process of its own at a lower priority,
// `limits.parallelRuns` at a time; what `run` returns comes back to `end(i, ...)`
// in this process, in the order the children end.
void RunInChildren(size_t count, const ChildLimits& limits, const std::function<std::vector<uint8_t>(size_t)>& run,
                   const std::function<void(size_t, const ChildEnd&)>& end);

// A plain value, or a list of them, as the bytes a child tells, and back.
template <typename T>
std::vector<uint8_t> Told(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}
template <typename T>
std::vector<uint8_t> Told(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}
template <typename T>
bool TakeTold(const std::vector<uint8_t>& bytes, T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() != sizeof value) return false;
    std::memcpy(&value, bytes.data(), sizeof value);
    return true;
}
template <typename T>
bool TakeTold(const std::vector<uint8_t>& bytes, std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() % sizeof(T) != 0) return false;
    values.resize(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    return true;
}

// The outcome a child told of run `name`; none when it hung or crashed, which `tally` counts (in
// its hangs or crashes, and a line among its failures).
template <typename Outcome, typename Tally>
std::optional<Outcome> OutcomeTold(const ChildEnd& end, const std::string& name, Tally& tally) {
    Outcome outcome;
    if (end.hung) {
        ++tally.hangs;
        tally.failures.push_back(name + ": hangs");
        return std::nullopt;
    }
    if (end.crashed || !TakeTold(end.told, outcome)) {
        ++tally.crashes;
        tally.failures.push_back(name + ": the run crashed");
        return std::nullopt;
    }
    return outcome;
}

}  // namespace campaign

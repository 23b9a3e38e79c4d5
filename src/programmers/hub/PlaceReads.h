#pragma once
// How often a place of the hub's flash is read before what lies there is taken as known. A valid
// image is taken at once: a reply the hub swallowed or corrupted never makes an image's checksum
// hold. An invalid one is taken only once several reads in a row bring the same bytes, since one
// misread, or the same misread at the same request of two reads, can make a valid image look
// invalid.
#include <functional>
#include <optional>

#include "core/ResultCodes.h"

namespace kvi {

struct ReadRule {
    int agreeing = 2;  // reads in a row that must bring the same bytes
    int reads = 4;     // reads at the most
};

// The bank choice: a bank judged invalid is only written again, never another component's image.
constexpr ReadRule kBankChoiceReads{2, 4};
// A place judged free of another component's image is written over: no single misread and no pair
// of them can bring three reads in a row that agree, so the rule holds under any two faults.
constexpr ReadRule kOtherImageReads{3, 8};

// Reads with `read` until `valid` finds a valid image in what it brought (`version` set) or
// `rule.agreeing` reads in a row bring the same contents (`version` empty: no valid image);
// kFlashReadFailed when no such run came within `rule.reads` reads, a read's failure code when one
// fails.
template <class Contents>
Result ReadUntilSure(const ReadRule& rule, const std::function<Result(Contents&)>& read,
                     const std::function<std::optional<uint16_t>(const Contents&)>& valid,
                     std::optional<uint16_t>& version) {
    version.reset();
    std::optional<Contents> previous;
    int inARow = 0;
    for (int n = 0; n < rule.reads; ++n) {
        Contents contents;
        const Result r = read(contents);
        if (Failed(r)) return r;
        version = valid(contents);
        if (version) return kOk;
        inARow = previous == contents ? inARow + 1 : 1;
        if (inARow >= rule.agreeing) return kOk;
        previous = std::move(contents);
    }
    // No run of reads agreed: the place cannot be judged, and nothing is erased on a guess.
    return kFlashReadFailed;
}

}  // namespace kvi

#pragma once
// The bulk of an update's requests, told from their setup packets alone: a programmer moves an
// image (writes it, reads it back, checks it block by block, polls a busy chip) in a loop whose
// every round sends the same requests in the same order, while the steps around it (the
// handshake, the erase, the switch from one bank or phase to the next, the flag, the reset) each
// send their requests once. A loop's inner rounds are its bulk; its first and last rounds, like
// every request outside a loop, are not.
#include <cstddef>
#include <vector>

#include "sim/dock/UsbSetup.h"

namespace campaign {

struct RoundLimits {
    // A round repeated fewer times in a row is not a loop.
    size_t leastRounds = 8;
    // The rounds at each end of a loop that are not bulk: where it is entered and left.
    size_t edgeRounds = 2;
    // The most steps in one round; a step is one request or a run of equal ones (a status poll).
    size_t mostSteps = 16;
};

// Two requests take the same step of a round when their direction and type, request, value and
// length agree: the value names the register or command, while the index and the data carry the
// address and the bytes that change from round to round.
bool SameStep(const sim::UsbSetup& a, const sim::UsbSetup& b);

// For each of `requests` (in the order sent), whether it lies in an inner round of a loop.
std::vector<bool> InnerRounds(const std::vector<sim::UsbSetup>& requests, const RoundLimits& limits = {});

}  // namespace campaign

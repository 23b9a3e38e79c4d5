/*
 * Pairs the USB 2 and USB 3 records of physical hubs and then thins a scan to one record per pair.
 * MatchCompanionHubs rewrites the companion keys of internal hubs, which start as the parent's
 * instance ID, into each other's interface path. IsCompanionKeyPair then recognizes such pairs,
 * and KeepPairs, shared by the keep and attach modes, compacts the list to one record per pair.
 */
#include "usb/CompanionPairing.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <optional>
#include <string_view>

#include "usb/CompanionLocation.h"
#include "usb/FixedText.h"

namespace kvi {
namespace {

struct Unmatched {
    std::size_t hub;
    std::size_t parent;
};

// Counts the non-zero port bytes below the root byte, wherever they sit, not only a leading run.
int Depth(uint64_t location) {
    int levels = 0;
    for (int shift = 0; shift < 56; shift += 8) {
        if (((location >> shift) & 0xFF) != 0) ++levels;
    }
    return levels;
}

std::optional<std::size_t> FindByInstance(const std::vector<KvHubInfo>& records, std::string_view instanceId) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (FixedText(records[i].InstanceId) == instanceId) return i;
    }
    return std::nullopt;
}

// A one-way match in either direction is enough, unlike IsCompanionKeyPair, since a parent linked
// earlier carries its twin's path as its key.
bool ParentsAreTwins(const KvHubInfo& a, const KvHubInfo& b) {
    return FixedText(a.InterfacePath) == FixedText(b.CompanionKey) ||
           FixedText(b.InterfacePath) == FixedText(a.CompanionKey);
}

// The records in order of their depth in the tree, parents before children; equal depths keep
// their order.
std::vector<std::size_t> ByDepth(const std::vector<KvHubInfo>& records) {
    // Sorting indices rather than records leaves the records in place, so FindByInstance and the
    // Unmatched indices stay valid.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        return Depth(records[a].LocationCode) < Depth(records[b].LocationCode);
    });
    return order;
}

bool Replaces(const KvHubInfo& candidate, const KvHubInfo& kept, bool keepHigher) {
    // Strict comparison: on equal bcdUSB the record already kept stays.
    return keepHigher ? candidate.BcdUsb() > kept.BcdUsb() : candidate.BcdUsb() < kept.BcdUsb();
}

// Walks the records once, keeping at the front each record without a kept pair; `meet` decides
// for a record whose pair is already kept.
template <typename Meet>
void KeepPairs(std::vector<KvHubInfo>& records, Meet meet) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Copied because records[kept] is the same element as records[i] until the first pair is
        // met.
        KvHubInfo record = records[i];
        auto pair = std::find_if(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept),
                                 [&record](const KvHubInfo& k) { return IsCompanionKeyPair(k, record); });
        // With no pair in the kept prefix the record joins it; otherwise meet merges it into its
        // pair, and the final resize drops its old slot.
        if (pair == records.begin() + static_cast<std::ptrdiff_t>(kept))
            records[kept++] = std::move(record);
        else
            meet(*pair, std::move(record));
    }
    records.resize(kept);
}

}  // namespace

bool IsCompanionKeyPair(const KvHubInfo& a, const KvHubInfo& b) {
    // An empty key on either side never pairs, so two records with empty keys and empty paths are
    // not taken as twins.
    return a.CompanionKey[0] != 0 && b.CompanionKey[0] != 0 &&
           FixedText(a.InterfacePath) == FixedText(b.CompanionKey) &&
           FixedText(b.InterfacePath) == FixedText(a.CompanionKey);
}

void MatchCompanionHubs(std::vector<KvHubInfo>& records) {
    std::vector<Unmatched> unmatched;
    for (std::size_t i : ByDepth(records)) {
        KvHubInfo& record = records[i];
        // User-connectable ports are skipped; only internal hubs are linked here.
        if (record.PortUserConnectable != 0) continue;
        const std::optional<std::size_t> parent = FindByInstance(records, FixedText(record.CompanionKey));
        if (!parent) continue;
        // Container IDs are not compared; twin parents and a compatible location decide, and the
        // earliest pending hub wins.
        auto twin = std::find_if(unmatched.begin(), unmatched.end(), [&](const Unmatched& other) {
            return ParentsAreTwins(records[other.parent], records[*parent]) &&
                   IsCompanionLocation(records[other.hub], record, false);
        });
        if (twin == unmatched.end()) {
            unmatched.push_back({i, *parent});
            continue;
        }
        KvHubInfo& other = records[twin->hub];
        SetFixedText(record.CompanionKey, FixedText(other.InterfacePath));
        SetFixedText(other.CompanionKey, FixedText(record.InterfacePath));
        // Both keys are now mutual, so the pair satisfies IsCompanionKeyPair, and children visited
        // later find their parents twinned through ParentsAreTwins.
        unmatched.erase(twin);
    }
}

void KeepOneOfCompanionPair(std::vector<KvHubInfo>& records, bool keepHigher) {
    KeepPairs(records, [keepHigher](KvHubInfo& kept, KvHubInfo&& record) {
        if (Replaces(record, kept, keepHigher)) kept = std::move(record);
    });
}

void AttachCompanionHub(std::vector<KvHubInfo>& records, bool keepHigher) {
    KeepPairs(records, [keepHigher](KvHubInfo& kept, KvHubInfo&& record) {
        if (Replaces(record, kept, keepHigher)) {
            // The replacing record takes the previously kept one as its companion before
            // overwriting it.
            record.SetCompanion(kept);
            kept = std::move(record);
        } else {
            kept.SetCompanion(record);
        }
    });
}

void PairCompanionHubs(std::vector<KvHubInfo>& records, int32_t pairingMode) {
    switch (pairingMode) {
        case 0: KeepOneOfCompanionPair(records, true); break;
        case 1: KeepOneOfCompanionPair(records, false); break;
        case 2: AttachCompanionHub(records, true); break;
        case 3: AttachCompanionHub(records, false); break;
        default: break;
    }
}

}  // namespace kvi

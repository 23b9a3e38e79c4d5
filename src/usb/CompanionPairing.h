#pragma once
// Pairing of the USB 2 and USB 3 halves of one physical hub in a hub scan: linking the twins on
// internal ports, then keeping one twin of each pair, alone or with the other attached as its
// companion.
#include <vector>

#include "usb/UsbDevInfo.h"

namespace kvi {

// Both companion keys are set and each record's interface path is the other's key.
bool IsCompanionKeyPair(const KvHubInfo& a, const KvHubInfo& b);

// Links the twins on internal (not user-connectable) ports, whose companion key is still their
// parent's instance ID: two such hubs whose parents are twins and whose locations allow it get
// each other's interface path as their key. Parents are linked before their children, so the
// result does not depend on the order of the records.
void MatchCompanionHubs(std::vector<KvHubInfo>& records);

// Keeps one record of each pair: the one with the higher bcdUSB (`keepHigher`) or the lower; on
// equal bcdUSB the one met first. The kept records stay at the front in order.
void KeepOneOfCompanionPair(std::vector<KvHubInfo>& records, bool keepHigher);
// The same, attaching a copy of the other record's base part as the kept one's companion.
void AttachCompanionHub(std::vector<KvHubInfo>& records, bool keepHigher);

// Pairing modes of a hub scan: 0 keep the higher bcdUSB, 1 the lower, 2 the higher with the other
// attached, 3 the lower with the other attached; any other mode keeps both.
void PairCompanionHubs(std::vector<KvHubInfo>& records, int32_t pairingMode);

}  // namespace kvi

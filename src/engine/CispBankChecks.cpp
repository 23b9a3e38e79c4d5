// Which banks of a hub's flash hold a valid firmware image. A region is valid when it carries its
// tag and the checksum stored in its last two bytes is the sum of the bytes before them as read
// back; a read that fails, or a size that is 0 or passes the region's bank, makes it invalid.
#include <vector>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/HubImageChecksum.h"

using namespace engine_error;

namespace {

constexpr const char* kXromTag = "XROM";
constexpr const char* kHostTag = "HOST";
// Kinds 7, 9, 12, 14, 15: two XROM regions of at most 32 KB; kinds 7, 9 and 12 fix their size.
constexpr uint32_t kXromRegion = 0x8000;
constexpr uint32_t kFixedRegionSize = 0x6000;
// Kind 11: four 64 KB banks, XROM in banks 0 and 1, HOST in banks 2 and 3.
constexpr uint32_t kBank = 0x10000;
constexpr int kBankCount = 4;

bool FixedSizeKind(int kind) { return kind == 7 || kind == 9 || kind == 12; }

// The pair code of regions P and Q: 1 both invalid, 2 write P, 4 write Q.
int PairCode(bool p, bool q, int32_t versionP, int32_t versionQ) {
    if (!p) return q ? 2 : 1;
    if (!q) return 4;
    return versionQ < versionP ? 4 : 2;
}

// The combined state of the XROM banks 0 and 1 and the HOST regions.
int CombinedState(bool x0, bool x1, bool h2, bool h3) {
    if (x0 && x1 && h2 && h3) return 4;
    if (x0 && x1 && !h2 && !h3) return 3;
    if (x0 && h2 && !x1 && !h3) return 2;
    if (x0 && !x1 && !h2 && !h3) return 1;
    return 0;
}

}  // namespace

bool CISP::RegionValid(int hub, uint32_t base, const char* tag, int kind, uint32_t size, uint32_t limit,
                       int32_t* version) {
    if (ReadXromString(hub, base) != tag) return false;
    if (version != nullptr && (*version = ReadXromFwVersion(base)) < 0) return false;
    const int32_t stored = ReadXromCheckSum(hub, base, kind);
    if (stored < 0) return false;
    const uint32_t bytes = size != 0 ? size : ReadXromImageSize(hub, base);
    if (bytes <= kvi::HubImageChecksum::kFieldSize || bytes > limit) return false;
    std::vector<uint8_t> region(bytes);
    if (!ReadFlashData(region.data(), bytes, base, hub)) return false;
    uint16_t computed = 0;
    return kvi::HubImageChecksum::Compute(region, computed) == kvi::kOk && computed == stored;
}

int CISP::QueryXromBanks(int hub) {
    // The flag speaks of the hub queried last.
    m_onlyBank0Valid = 0;
    if (m_openPerCommand && !OpenDevice()) {
        SetLastError(kOpenDeviceUnknownChip);
        Log(kLogError, "Open Device ERROR!");
        return 0;
    }
    if (!SetHubIndex(hub)) {
        Fail(kHubIndex);
        return 0;
    }
    if (!ModifyHubIspMode(hub, false)) {
        Fail(k445EnterIsp);
        return 0;
    }
    const int kind = ChipKind(hub);
    const uint32_t size = FixedSizeKind(kind) ? kFixedRegionSize : 0;
    int32_t versionP = 0;
    int32_t versionQ = 0;
    const bool p = RegionValid(hub, 0, kXromTag, kind, size, kXromRegion, &versionP);
    const bool q = RegionValid(hub, kXromRegion, kXromTag, kind, size, kXromRegion, &versionQ);
    m_onlyBank0Valid = p && !q ? 1 : 0;
    ClosedAfter(true);
    return PairCode(p, q, versionP, versionQ);
}

int CISP::QueryXromHostBanks(int hub) {
    m_combinedBankState = 0;
    int32_t version0 = 0;
    int32_t version1 = 0;
    const bool x0 = RegionValid(hub, 0, kXromTag, 11, 0, kBank, &version0);
    const bool x1 = RegionValid(hub, kBank, kXromTag, 11, 0, kBank, &version1);
    m_xromBankState = PairCode(x0, x1, version0, version1);
    // A host image in bank 1 stands for the one in bank 2.
    const uint32_t firstHost = ReadXromString(hub, kBank) == kHostTag ? kBank : 2 * kBank;
    const bool h2 = RegionValid(hub, firstHost, kHostTag, 11, 0, kBank, nullptr);
    const bool h3 = RegionValid(hub, 3 * kBank, kHostTag, 11, 0, kBank, nullptr);
    m_combinedBankState = CombinedState(x0, x1, h2, h3);
    return m_combinedBankState;
}

int CISP::QueryValidBanks(int hub, int chipKind) {
    switch (chipKind) {
        case 7:
        case 9:
        case 12:
        case 14:
        case 15: return QueryXromBanks(hub);
        case 11: return QueryXromHostBanks(hub);
        default: return 0;
    }
}

int CISP::CheckFlashBanks(int hub) {
    // The banks lie where the bank writes put them: bank k at k x 64 KB.
    bool valid[kBankCount] = {};
    for (int k = 0; k < kBankCount; ++k)
        valid[k] =
            RegionValid(hub, static_cast<uint32_t>(k) * kBank, k < 2 ? kXromTag : kHostTag, 11, 0, kBank, nullptr);
    if (valid[0] || valid[1]) m_aCodeFlag = 1;
    int state = valid[1] ? 0x02 : valid[0] ? 0x04 : 0x01;
    state |= valid[3] ? 0x20 : valid[2] ? 0x40 : 0x10;
    ClosedAfter(true);
    return state;
}

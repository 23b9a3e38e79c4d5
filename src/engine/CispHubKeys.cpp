// The hub's own public key in its flash (written, saved to a file), the scaler's key saved to a
// file, and the hub's authentication kind read from its tool string.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/FlashFill.h"
#include "engine/HubKeyTools.h"
#include "engine/HubWritePlan.h"
#include "platform/FileText.h"

using namespace kvflt;
using namespace engine_error;
using kvi::HubWritePlan;

namespace {

// The sector size is the unit that the erase and the rewrite below work on. kKeyPacket is the
// packet length of that rewrite, kSectorErase is the opcode handed to EraseSectors, kKeyArea is
// the area number given to ReadBankArea, and kVendorKindChar indexes VendorStr for the
// authentication kind.
constexpr uint32_t kSector = HubWritePlan::kSectorSize;
constexpr uint32_t kKeyPacket = 64;
constexpr uint8_t kSectorErase = 0x20;
constexpr int kKeyArea = 4;
constexpr size_t kVendorKindChar = 10;

// Copies exactly n bytes, zeros included, so the key text keeps its full fixed length rather than
// stopping at the first NUL.
std::string Text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

}  // namespace

// For kind 11 the key sits at offset 0xFF00 inside its 64K bank, so bank 2 gives 2 * kBank64K +
// 0xFF00. Kind 16 uses one fixed address, and every other kind gives 0.
uint32_t CISP::HubKeyAddress(int chipKind, int bank) {
    if (chipKind == 11) return static_cast<uint32_t>(bank) * HubWritePlan::kBank64K + 0xFF00;
    if (chipKind == 16) return 0x16000;
    return 0;
}

int CISP::WriteHubPublicKey(int hub, int chipKind, int bank, const uint8_t* key, uint32_t length) {
    const uint32_t at = HubKeyAddress(chipKind, bank);
    // Rounds the key address down to the start of its sector, which is the only sector erased and
    // rewritten.
    const uint32_t sectorStart = at - at % kSector;
    // Refuses a null or empty key and a kind-11 bank outside 0 to 15. It also refuses a key whose
    // end would pass the sector end, because the single-sector erase would not cover the rest of
    // it.
    if (key == nullptr || length == 0 || (chipKind == 11 && (bank < 0 || bank > 15)) || at % kSector + length > kSector) {
        Fail(kWriteRefusedBank);
        return 0;
    }
    // Closes the driver in open-per-command mode and gives the result as 1 or 0.
    const auto end = [this](bool ok) { return ClosedAfter(ok) ? 1 : 0; };
    uint8_t flashIndex = 0;
    // IdentifyFlash supplies the flash index, and later steps use it to pick the part record for
    // the write requests.
    if (OpenAndSelectHub(hub) != 0 || !IdentifyFlash(hub, flashIndex)) return end(false);
    std::vector<uint8_t> sector(kSector);
    // Reads only the key-length bytes at the key address. When they already equal the key, the
    // call succeeds without erasing anything.
    if (!ReadFlashData(sector.data(), length, at, hub)) return end(false);
    if (std::memcmp(sector.data(), key, length) == 0) return end(true);
    // The erase takes the whole sector: what else it holds is read first and written back.
    if (!ReadFlashData(sector.data(), kSector, sectorStart, hub)) return end(false);
    // The new key is spliced into the saved sector copy at its offset, so the rest of the sector
    // goes back unchanged.
    std::memcpy(sector.data() + (at - sectorStart), key, length);
    // The sector index is sectorStart / kSector, with a count of one.
    if (!EraseSectors(hub, kSectorErase, sectorStart / kSector, 1, kSector, nullptr)) {
        Fail(k420EraseBySector);
        return end(false);
    }
    Log(kLogInfo, "erase ok\n");
    WriteRun run;
    run.part = FlashPartRecord(flashIndex);
    run.copy = sector.data();
    run.writes = HubWritePlan::EvenPackets(kSector, kKeyPacket);
    // Packets that hold only 0xFF are dropped, because an erased sector already reads 0xFF there.
    std::erase_if(run.writes, [&](const kvi::HubWritePacket& p) { return IsAllFF(sector.data() + p.offset, p.length); });
    // The check read after writing covers the key bytes only, not the whole sector.
    run.reads = {{at - sectorStart, length}};
    run.requests = HubWritePlan::WideRequests(run.part, sectorStart, m_writeCode, m_readCode);
    run.readyWaitEach = true;
    if (OpenAndSelectHub(hub) != 0) return end(false);
    if (!RunWritePlan(hub, run, nullptr)) {
        Log(kLogError, "fn:%s() WriteHubPublicKey ERROR!\n", "CISP::WriteHubPublicKey");
        return end(false);
    }
    return end(true);
}

int CISP::ReadHubAuthKind(int hub, bool keepPairing) {
    // Unless keepPairing is set, uuuIsp is reset before the kind is read.
    if (!keepPairing) m_settings.uuuIsp = 0;
    KvToolString tool;
    // When the tool string is not found, the hub information is fetched again and one more lookup
    // is made. A second miss returns 0 and stores nothing.
    if (!GetKVString(hub, tool)) {
        RetrieveHubInfo();
        if (!GetKVString(hub, tool)) return 0;
    }
    // Copies the ID up to its first zero, or its full capacity when it has none.
    const std::string running(tool.StaticStr.RunningHubID, strnlen(tool.StaticStr.RunningHubID, sizeof tool.StaticStr.RunningHubID));
    // For IDs containing 5826 or 5839, the bit is bit 4 of the hex value of Bonding1. For 5869 it
    // is bit 7 of the raw byte. For any other ID the previous value is kept.
    if (running.find("5826") != std::string::npos || running.find("5839") != std::string::npos)
        m_hubAuthBit = (HexDigitValue(tool.Bonding1()) >> 4) & 1;
    else if (running.find("5869") != std::string::npos)
        m_hubAuthBit = (static_cast<uint8_t>(tool.Bonding1()) >> 7) & 1;
    char c = static_cast<char>(tool.VendorStr[kVendorKindChar]);
    // Characters from '7' up are shifted down by six, so '7' reads as '1' and '9' as '3', and they
    // give kinds 1 and 3.
    if (c >= '7') c = static_cast<char>(c - 6);
    // Any character not listed gives kind 4, and '4' and '5' both give kind 5.
    int kind = 4;
    switch (c) {
        case '1': kind = 1; break;
        case '2': kind = 2; break;
        case '3': kind = 3; break;
        case '4': case '5': kind = 5; break;
        case '6': kind = 6; break;
        default: break;
    }
    // The kind is stored only for a hub index inside the table, but it is returned in every case.
    if (hub >= 0 && hub < kMaxHubs) m_hubAuthKind[static_cast<size_t>(hub)] = kind;
    return kind;
}

int CISP::HubAuthKind(int hub) const {
    // An index outside the table gives 0.
    return hub >= 0 && hub < kMaxHubs ? m_hubAuthKind[static_cast<size_t>(hub)] : 0;
}

bool CISP::SaveHubPublicKeyFile(int hub, int& saved, const std::string& folder) {
    // saved stays 0 on every failure and becomes 1 only after the file is written.
    saved = 0;
    uint8_t key[kPublicKeyTextSize] = {};
    char text[64];
    if (!ReadBankArea(key, sizeof key, hub, kKeyArea)) {
        std::snprintf(text, sizeof text, "Get hub-%d public key Faild.", hub);
        Fail(text);
        return false;
    }
    // The key is written to the file only when HoldsPublicKey accepts its full fixed-length text.
    if (!kvi::HoldsPublicKey(Text(key, sizeof key))) {
        std::snprintf(text, sizeof text, "No public key in hub-%d flash", hub);
        Fail(text);
        return false;
    }
    // A failed file write returns false without setting an error text.
    if (!platform::WriteFileText(kvi::FileInFolder(folder, kvi::kHubKeyFile), Text(key, sizeof key))) return false;
    saved = 1;
    return true;
}

bool CISP::GetScalerPublicKeyData(int hub, const std::string& folder) {
    uint8_t key[kPublicKeyTextSize] = {};
    // A return of 0 from getScalerPublicKey means the key was not read.
    if (getScalerPublicKey(hub, key) == 0) {
        Log(kLogError, "GetScalerPublicKeyData failed\n");
        return false;
    }
    // A key that fails the check and a failed file write both end with the same log line.
    if (!kvi::HoldsPublicKey(Text(key, sizeof key)) ||
        !platform::WriteFileText(kvi::FileInFolder(folder, kvi::kScalerKeyFile), Text(key, sizeof key))) {
        Log(kLogError, "GetScalerPublicKeyData match failed\n");
        return false;
    }
    Log(kLogError, "GetScalerPublicKeyData Success\n");
    return true;
}

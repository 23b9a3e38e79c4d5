// Reads of the hub's SPI flash: the fields of an image header (version, region tag, size, stored
// checksum) and whole areas. A flash address travels as HubFlashAddress lays it out unless a
// reader says otherwise.
#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "engine/Cisp.h"
#include "engine/EngineErrors.h"
#include "engine/HubFlashAddress.h"
#include "platform/Clock.h"
#include "platform/Host.h"

using namespace kvflt;
using namespace engine_error;

namespace {

// Image header offsets and field reads.
constexpr uint32_t kSizeOffset = 0xFB;
constexpr uint32_t kTagOffset = 0xFC;
constexpr uint32_t kVersionOffset = 0x10E;
constexpr uint32_t kKind79ChecksumOffset = 0x5FFE;
// The stored checksum is the image's last two bytes, read big-endian at base + size − 2, while the
// version is read little-endian.
constexpr uint32_t kChecksumFieldSize = 2;
constexpr uint16_t kFieldReadLength = 4;
// Only the first byte of this read is used; times kSizeUnit it gives the image size, e.g. 24 gives
// 24576 bytes.
constexpr uint16_t kSizeReadLength = 64;
constexpr uint32_t kSizeUnit = 1024;

// Area reads.
constexpr uint32_t kReadSettleMs = 1000;
constexpr uint8_t kMethod4Read = 0xCA;
// Packets are split so none crosses a multiple of this span.
constexpr uint32_t kBankSpan = 0x10000;
constexpr uint32_t kMaxPacket = 0xFFFF;          // what wLength can carry
constexpr uint64_t kBankedLimit = kvi::HubFlashAddress::kReach;  // 16 banks of 64 KB
constexpr uint64_t kMethod3Limit = 0x1000000;    // wValue ((A >> 16) << 8) | 4: 256 banks
constexpr uint64_t kMethod4Limit = 0x100000000;  // wValue A >> 16
constexpr uint32_t kBankAreaUpper = 0x8000;
constexpr uint32_t kBankAreaHeader = 0x100;
constexpr uint32_t kBankAreaTail = 0x6000;
// An area start is the half offset plus the area offset: the tail area of the upper half starts at
// 0x8000 + 0x6000 = 0xE000, any other area of the lower half at 0x100.
constexpr int kTailArea = 4;
constexpr int kBondingUpperBankBit = 0x10;

constexpr const char* kNullBuffer = "Null data buffer!";
constexpr const char* kIllegalLength = "Illegal data length!";
constexpr const char* kAddressOutOfRange = "Read address out of range!";
constexpr const char* kReadNotSent = "Read not sent: a hub of mask code 0600 does not read its flash back.";

uint16_t BankValue(uint32_t a) { return kvi::HubFlashAddress::Value(a); }
uint16_t Low16(uint32_t a) { return kvi::HubFlashAddress::Index(a); }


// The end of the XROM area of a chip kind; 0 for a kind without one.
uint32_t XromEnd(int kind) {
    // Example: kind 2 allows XROM up to 0x5000; a kind not listed that carries no bank gets 0,
    // which ReadXrom rejects with k425HubInfo.
    switch (kind) {
        case 2: return 0x5000;
        case 7:
        case 9:
        case 12: return 0x6000;
        default: return CISP::ReadsCarryBank(kind) ? 0x8000 : 0;
    }
}

UsbSetup FlashRead(uint8_t code, uint16_t value, uint16_t index, uint16_t size) {
    return UsbSetup{kRequestTypeVendorIn, code, value, index, size};
}

}  // namespace

// ---- Image fields ----

bool CISP::ReadsAreSent() {
    // A hub of mask code 0600 gets no read request: the sender reports such reads as done without
    // sending them, so nothing would come back.
    if (!IsMaskCode0600(m_currentHub)) return true;
    Fail(kReadNotSent);
    return false;
}

bool CISP::ReadImageField(uint32_t address, uint16_t length, uint8_t* out) {
    // The 64-bit sum keeps a large address from wrapping past the check. A field read is one
    // request, never split into packets.
    if (address + uint64_t{length} > kBankedLimit || !ReadsAreSent()) return false;
    RequestBuffer request(FlashRead(m_readCode, BankValue(address), Low16(address), length));
    if (!SendCommand(request.Bytes(), request.Size())) return false;
    std::memcpy(out, request.Data(), length);
    return true;
}

int32_t CISP::ReadXromFwVersion(uint32_t base) {
    Log(kLogError, "ReadXromFwVersion Start");
    uint8_t reply[kFieldReadLength] = {};
    if (!ReadImageField(base + kVersionOffset, kFieldReadLength, reply)) return -1;
    return LoadLe16(reply);
}

int32_t CISP::ReadXromCheckSum(int index, uint32_t base, int chipKind) {
    Log(kLogInfo, "ReadXromCheckSum Start\n");
    if (!SetHubIndex(index)) return -1;
    uint32_t at = base + kKind79ChecksumOffset;
    // Kinds 7 and 9 keep the checksum at the fixed offset; every other kind has it at the image
    // end. Example: size byte 24 gives 24576 and a read at base + 24574.
    if (chipKind != 7 && chipKind != 9) {
        // An unreadable or empty size gives no checksum position: never read below the image.
        const uint32_t size = ReadXromImageSize(index, base);
        if (size < kChecksumFieldSize) return -1;
        at = base + size - kChecksumFieldSize;
    }
    uint8_t reply[kFieldReadLength] = {};
    if (!ReadImageField(at, kFieldReadLength, reply)) return -1;
    return reply[0] << 8 | reply[1];
}

std::string CISP::ReadXromString(int index, uint32_t base) {
    Log(kLogInfo, "ReadXromString Start\n");
    if (!SetHubIndex(index)) return {};
    char reply[kFieldReadLength] = {};
    if (!ReadImageField(base + kTagOffset, kFieldReadLength, reinterpret_cast<uint8_t*>(reply))) return {};
    // The tag may fill all four bytes without a terminator; strnlen stops there instead of running
    // past reply.
    return std::string(reply, strnlen(reply, sizeof reply));
}

uint32_t CISP::ReadXromImageSize(int index, uint32_t base) {
    if (!SetHubIndex(index)) {
        SetLastError(kHubIndex);
        Log(kLogError, "Hub index ERROR!\n");
        return 0;
    }
    // A size read first puts the hub into ISP mode; any failure returns 0, which callers cannot
    // tell apart from an empty image.
    if (SetIspMode(false) != kvi::kOk) {
        Fail(k445EnterIsp);
        return 0;
    }
    uint8_t reply[kSizeReadLength] = {};
    if (!ReadImageField(base + kSizeOffset, kSizeReadLength, reply)) return 0;
    return reply[0] * kSizeUnit;
}

// ---- The shared scheme of the area reads ----

bool CISP::CheckReadArguments(const uint8_t* data, int64_t length, int index, bool knownKind) {
    if (data == nullptr) {
        Fail(kNullBuffer);
        return false;
    }
    if (length < 1) {
        Fail(kIllegalLength);
        return false;
    }
    if (knownKind && ChipKind(index) == CHIP_ID_UNKNOWN) {
        Fail(k425HubInfo);
        return false;
    }
    return true;
}

bool CISP::IdentifyFlash(int index, uint8_t& flashIndex) {
    if (GetFlashIndex(flashIndex, index)) return true;
    Fail(k446FlashType);
    return false;
}

bool CISP::CheckReadLimit(uint64_t address, uint64_t length, uint64_t limit) {
    if (address + length <= limit) return true;
    Fail(kAddressOutOfRange);
    return false;
}

bool CISP::ReadPackets(uint8_t* data, uint32_t length, uint32_t address, uint32_t packet, const PacketSetup& setupAt,
                       bool logValue) {
    // The buffer is zeroed before any check, so on every failure the unread part of data is zero.
    std::memset(data, 0, length);
    if (!ReadsAreSent()) return false;
    // A zero packet would never advance the loop.
    if (packet == 0 || packet > kMaxPacket) {
        Fail(kIllegalLength);
        return false;
    }
    for (uint32_t offset = 0; offset < length;) {
        const uint32_t at = address + offset;
        // Example: packet 0x1000 at address 0xFF800 asks for only 0x800, the rest of that bank;
        // the next request starts at 0x100000 in the next bank.
        const uint32_t size = std::min(packet, kBankSpan - (at & (kBankSpan - 1)));
        const UsbSetup setup = setupAt(at, static_cast<uint16_t>(size));
        RequestBuffer request(setup);
        if (!SendTwice(request.Bytes(), request.Size())) {
            const std::string text = WithHex(k422ReadData, setup.wIndex);
            SetLastError(text);
            if (logValue)
                Log(kLogError, "%s %04x%04x\n", text.c_str(), setup.wValue, setup.wIndex);
            else
                Log(kLogError, "%s %04x\n", text.c_str(), setup.wIndex);
            return false;
        }
        // The last request may ask for more than remains; only the remainder is copied. Example:
        // length 0x1500 from a bank start with packet 0x1000 requests 0x1000 twice and copies
        // 0x500 the second time.
        const uint32_t copied = std::min(size, length - offset);
        std::memcpy(data + offset, request.Data(), copied);
        offset += copied;
    }
    return true;
}

// ---- The area readers ----

bool CISP::ReadXrom(uint8_t* data, uint16_t address, int length, int index, bool checkRange) {
    if (!CheckReadArguments(data, length, index, false)) return false;
    const int kind = ChipKind(index);
    const uint32_t end = checkRange ? XromEnd(kind) : kBankSpan;
    if (end == 0) {
        Fail(k425HubInfo);
        return false;
    }
    // Example: kind 2, address 0x4F00 and length 0x200 end at 0x5100, past 0x5000, and fail; this
    // failure is only logged, not passed to Fail.
    if (address + static_cast<uint32_t>(length) > end) {
        Log(kLogError, "XRom address overflow! addr %x length %x\n", address, static_cast<unsigned>(length));
        return false;
    }
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(index, flashIndex)) return false;
    // The packet is the flash's write chunk size, not capped at length; ReadPackets copies only
    // what was asked for.
    const int packet = GetWriteChunkSize(flashIndex, index, kind);
    const int method = m_hubFlash[static_cast<size_t>(index)].rwMethod;
    // The bank is the engine's current bank, fixed for the whole read rather than taken from the
    // address.
    const uint16_t bank = static_cast<uint16_t>(m_currentFlashBank);
    platform::Clock().Sleep(kReadSettleMs);
    return ReadPackets(
        data, static_cast<uint32_t>(length), address, static_cast<uint32_t>(packet),
        [&](uint32_t at, uint16_t size) {
            // wIndex always comes from Low16. Method 4 sends request 0xCA with wValue 0, method 3
            // bank << 8 | 4, others bank << 12 for kinds that carry a bank and 0 otherwise; bank 2
            // gives 0x0204 under method 3.
            if (method == 4) return FlashRead(kMethod4Read, 0, Low16(at), size);
            if (method == 3) return FlashRead(m_readCode, static_cast<uint16_t>(bank << 8 | 4), Low16(at), size);
            const uint16_t value = CISP::ReadsCarryBank(kind) ? static_cast<uint16_t>(bank << 12) : 0;
            return FlashRead(m_readCode, value, Low16(at), size);
        },
        false);
}

bool CISP::ReadFlashData(uint8_t* data, uint32_t length, uint32_t address, int index) {
    if (!CheckReadArguments(data, length, index, true) || !CheckReadLimit(address, length, kBankedLimit)) return false;
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(index, flashIndex)) return false;
    const uint32_t packet = std::min<uint32_t>(GetWriteChunkSize(flashIndex, index, ChipKind(index)), length);
    platform::Clock().Sleep(kReadSettleMs);
    return ReadPackets(
        data, length, address, packet,
        [&](uint32_t at, uint16_t size) { return FlashRead(m_readCode, BankValue(at), Low16(at), size); }, false);
}

bool CISP::ReadBankArea(uint8_t* data, uint32_t length, int index, int area) {
    if (!CheckReadArguments(data, length, index, true)) return false;
    const int kind = ChipKind(index);
    KvToolString tool;
    GetKVString(index, tool);
    // Example, for kinds 7, 9 and 12: bonding character 'C' is 12, doubled to 24 (0x18) for tool
    // version '1', which sets bit 0x10 and picks the upper half; with another version 'C' stays 12
    // and the lower half is read.
    const int d = HexDigitValue(tool.Bonding1()) * (tool.Version == '1' ? 2 : 1);
    const bool upper = (kind == 7 || kind == 9 || kind == 12) && (d & kBondingUpperBankBit) != 0;
    const uint32_t start = (upper ? kBankAreaUpper : 0) + (area == kTailArea ? kBankAreaTail : kBankAreaHeader);
    if (!CheckReadLimit(start, length, kBankedLimit)) return false;
    uint8_t flashIndex = 0;
    if (!IdentifyFlash(index, flashIndex)) return false;
    const uint32_t packet = std::min<uint32_t>(GetWriteChunkSize(flashIndex, index, kind), length);
    platform::Clock().Sleep(kReadSettleMs);
    return ReadPackets(
        data, length, start, packet,
        [&](uint32_t at, uint16_t size) {
            // Side effect: after the read m_currentFlashBank holds the bank of the last packet,
            // which a later ReadXrom uses.
            m_currentFlashBank = static_cast<int32_t>(at >> 16);
            return FlashRead(m_readCode, BankValue(at), Low16(at), size);
        },
        false);
}

bool CISP::ReadBankData(int index, int flashIndex, uint32_t address, uint32_t length, uint8_t* data) {
    if (!CheckReadArguments(data, length, index, false)) return false;
    const int kind = ChipKind(index);
    // An index out of range reads with method 0, the banked or single-bank scheme.
    const int method = index >= 0 && index < kMaxHubs ? m_hubFlash[static_cast<size_t>(index)].rwMethod : 0;
    // Limits per scheme: method 4 reaches 4 GB, method 3 16 MB, a kind that carries a bank 16
    // banks, any other kind one 64 KB bank.
    const uint64_t limit = method == 4               ? kMethod4Limit
                           : method == 3             ? kMethod3Limit
                           : CISP::ReadsCarryBank(kind) ? kBankedLimit
                                                     : kBankSpan;
    uint8_t identified = 0;
    if (!CheckReadLimit(address, length, limit) || !IdentifyFlash(index, identified)) return false;
    // The packet size comes from the caller's flashIndex; the identified index only proves the
    // flash can be identified.
    const int packet = GetWriteChunkSize(flashIndex, index, kind);
    return ReadPackets(
        data, length, address, static_cast<uint32_t>(packet),
        [&](uint32_t at, uint16_t size) {
            const uint16_t high = static_cast<uint16_t>(at >> 16);
            // Example: address 0x123456 under method 3 sends wValue 0x1204; under method 4, wValue
            // 0x12 with request 0xCA.
            if (method == 4) return FlashRead(kMethod4Read, high, Low16(at), size);
            if (method == 3) return FlashRead(m_readCode, static_cast<uint16_t>(high << 8 | 4), Low16(at), size);
            return FlashRead(m_readCode, CISP::ReadsCarryBank(kind) ? BankValue(at) : 0, Low16(at), size);
        },
        true);
}

// The MStar scaler programmer: the SPI flash commands through the scaler's ISP interface. An ISP
// write of 0x10 and further bytes starts a flash command with those bytes, 0x11 turns it to
// reading, 0x12 ends it.
#include <algorithm>
#include <array>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "programmers/mstar/MStarScalerCtrl.h"

namespace {

// The three ISP control bytes: a command starts with kStart followed by its flash bytes,
// kTurnToRead switches it to reading its answer, and kEnd closes it.
constexpr uint8_t kStart = 0x10, kTurnToRead = 0x11, kEnd = 0x12;
constexpr uint8_t kWriteEnableOpcode = 0x06;
constexpr uint8_t kWriteStatusOpcode = 0x01;
constexpr uint8_t kReadIdOpcode = 0x9F;
constexpr uint8_t kSectorEraseOpcode = 0x20;
constexpr uint8_t kReadOpcode = 0x03;
constexpr uint8_t kPageProgramOpcode = 0x02;
// Status bits that must all read clear before WaitFlashReady reports the flash ready.
constexpr uint8_t kBusyBits = 0x81;
constexpr uint16_t kStatusValue = 0x0504;
// An erase wait polls up to 500 times at 10 ms, about 5 s, and a program wait up to 40 times at 5
// ms, about 200 ms.
constexpr int kErasePolls = 500;
constexpr uint32_t kErasePollMs = 10;
constexpr int kProgramPolls = 40;
constexpr uint32_t kProgramPollMs = 5;

// A page goes out in five packets: the first carries the command and 59 data bytes, three more
// 64 bytes each, the last the final 5.
struct PagePacket {
    uint16_t value;
    uint32_t from;
    uint32_t count;
};
// Byte ranges of one page, 256 bytes in all (59 + 3 × 64 + 5). The five-byte page-program header
// precedes the first range, so that packet also goes out as 64 bytes. `value` is passed to
// Transfer as each packet's value.
constexpr PagePacket kPackets[] = {{0x0010, 0, 59}, {0x0020, 59, 64}, {0x0030, 123, 64}, {0x0040, 187, 64},
                                   {0x00D0, 251, 5}};
// The number of pages each WriteFlashPage call sends, so one call programs a whole sector.
constexpr uint32_t kPagesPerSector = CMStarScalerCtrl::kSectorSize / CMStarScalerCtrl::kPageSize;

// Builds kStart, the opcode and a 24-bit big-endian address, dropping bits above 23; for example,
// address 0x012345 gives 10, opcode, 01 23 45.
std::vector<uint8_t> Addressed(uint8_t opcode, uint32_t address) {
    return {kStart, opcode, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address)};
}

}  // namespace

// Sends one framed command, then kEnd. Each failure logs its own text and stops, so no kEnd
// follows a failed send.
bool CMStarScalerCtrl::FlashCommand(const std::vector<uint8_t>& bytes, const char* sendText, const char* endText) {
    if (!IspWrite(bytes)) {
        Debug("%s", sendText);
        return false;
    }
    if (!IspWrite({kEnd})) {
        Debug("%s", endText);
        return false;
    }
    return true;
}

bool CMStarScalerCtrl::WriteEnable() {
    return FlashCommand({kStart, kWriteEnableOpcode}, "[Scaler] Unable to send Enable Write!",
                        "[Scaler] Unable to End Command (Enable Write)!");
}

bool CMStarScalerCtrl::WriteStatus() {
    return FlashCommand({kStart, kWriteStatusOpcode, 0x00}, "[Scaler] Unable to Send Write Status!",
                        "[Scaler] Unable to End Command (Write Status)!");
}

// The sleep comes before every status read, so even a ready flash costs one interval. A failed
// read stops at once instead of counting as a busy poll.
bool CMStarScalerCtrl::WaitFlashReady(int polls, uint32_t intervalMs) {
    for (int i = 0; i < polls; ++i) {
        platform::Clock().Sleep(intervalMs);
        uint8_t status = 0xFF;
        if (!Transfer(true, ReadCode(), kStatusValue, nullptr, 1, &status)) {
            Debug("[Scaler] Unable to Send Read Status");
            return false;
        }
        if ((status & kBusyBits) == 0) return true;
    }
    Debug("[Scaler] wait for flash ready status (Time-out)!");
    return false;
}

bool CMStarScalerCtrl::GetFlashType() {
    Debug("[Scaler] Perform Get Flash Type...");
    std::array<uint8_t, 3> id{};
    // The ID is read only after both the command and the turn to read went out. A failure here
    // returns without sending kEnd.
    if (!IspWrite({kStart, kReadIdOpcode}) || !IspWrite({kTurnToRead}) || !IspRead(id.data(), id.size())) return false;
    Debug("[Scaler] #Brand %02X #Device ID %02X%02X", id[0], id[1], id[2]);
    // An ID of all 0x00 or all 0xFF bytes is taken as no flash answering.
    const bool blank = std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0x00; }) ||
                       std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0xFF; });
    if (blank) Debug("[Scaler] Invalid Flash ID!");
    // kEnd is still sent for a blank ID before false is returned.
    if (!IspWrite({kEnd}) || blank) return false;
    Debug("[Scaler] RDID: %2X %2X %2X", id[0], id[1], id[2]);
    return true;
}

bool CMStarScalerCtrl::EraseSectors(uint32_t length, uint32_t startSector) {
    // Sectors are rounded up in 4096-byte units: length 5000 gives (4999 >> 12) + 1 = 2 sectors,
    // and length 4096 gives 1.
    const uint32_t count = ((length - 1) >> 12) + 1;
    for (uint32_t sector = startSector; sector < startSector + count; ++sector) {
        Debug("[Scaler] Perform Sector Erase...\n");
        // For each sector: write enable, a status write of 0x00, a wait, write enable again, the
        // addressed erase, kEnd, then a wait for the erase. The first failing step stops the
        // chain.
        const bool erased = WriteEnable() && WriteStatus() && WaitFlashReady(kErasePolls, kErasePollMs) &&
                            WriteEnable() && IspWrite(Addressed(kSectorEraseOpcode, sector * kSectorSize)) &&
                            IspWrite({kEnd}) && WaitFlashReady(kErasePolls, kErasePollMs);
        if (!erased) {
            Debug("[Scaler] Sector %d Erase Fail", static_cast<int>(sector));
            return false;
        }
    }
    return true;
}

bool CMStarScalerCtrl::ReadFlashPage(uint8_t* out, uint32_t total, uint32_t chunk, uint32_t address) {
    Debug("[Scaler] Perform Read Flash Page...%u\n", address >> 12);
    if (chunk == 0 || !IspWrite(Addressed(kReadOpcode, address)) || !IspWrite({kTurnToRead})) return false;
    // Only whole chunks are read: total 256 with chunk 64 makes four reads, at offsets 0, 64, 128
    // and 192. Each chunk size is narrowed to 16 bits for IspRead.
    for (uint32_t done = 0; done + chunk <= total; done += chunk) {
        if (!IspRead(out + done, static_cast<uint16_t>(chunk))) return false;
    }
    return IspWrite({kEnd});
}

bool CMStarScalerCtrl::WriteFlashPage(const uint8_t* data, uint32_t address) {
    Debug("[Scaler] Perform Write Flash Page...%u\n", address >> 12);
    // Each page goes out as its five packets and is waited on before the next page starts.
    for (uint32_t page = 0; page < kPagesPerSector; ++page) {
        const uint32_t pageAddress = address + page * kPageSize;
        const uint8_t* bytes = data + page * kPageSize;
        for (size_t p = 0; p < std::size(kPackets); ++p) {
            const PagePacket& packet = kPackets[p];
            // Only the first packet carries the addressed page-program header; the later ones are
            // bare data.
            std::vector<uint8_t> out = p == 0 ? Addressed(kPageProgramOpcode, pageAddress) : std::vector<uint8_t>{};
            out.insert(out.end(), bytes + packet.from, bytes + packet.from + packet.count);
            m_staging = out;
            if (!Transfer(false, WriteCode(), packet.value, out.data(), static_cast<uint16_t>(out.size()), nullptr)) {
                if (p == 0) {
                    Debug("[Scaler] Unable to Write Flash Data - 1 ");
                } else {
                    Debug("[Scaler] Unable to Write Flash Data - %d", static_cast<int>(p + 1));
                }
                return false;
            }
        }
        if (!WaitFlashReady(kProgramPolls, kProgramPollMs)) return false;
    }
    return true;
}

/*
 * Drives the microcontroller's ISP loader through vendor requests that the hub passes on. Isp
 * judges the file, switches the pass-through on, waits and synchronises the packet number;
 * UpdateAprom then sends a start packet and continue packets. Each packet goes through Transact,
 * which sends it, waits, reads the reply and checks the echoed checksum and number. m_packetNumber
 * is the shared state: SyncPacketNumber resets it, NextPacket raises it before building a packet,
 * and Transact raises it again on a matching reply, so each packet's number is two past the
 * previous one. Once the switch-on succeeded, Isp switches the pass-through off again whatever the
 * transactions returned.
 */
#include "programmers/nuvoton/NuvotonMcuCtrl.h"

#include <algorithm>
#include <cstdio>

#include "engine/IspEx.h"
#include "engine/KvFilterProtocol.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Host.h"
#include "programmers/ProgrammerLog.h"

namespace kvi {
namespace {

constexpr uint8_t kPassThroughRequest = 0xB6;
constexpr uint8_t kCommandRequest = 0xB4;
constexpr uint8_t kReplyRequest = 0xB5;
constexpr uint16_t kLoaderIndex = 0x0060;
// Reply fields.
constexpr size_t kReplyChecksum = 0;
constexpr size_t kReplyNumber = 4;
constexpr size_t kReplyVersion = 8;
// Start-packet fields.
constexpr size_t kStartAddressField = 4;
constexpr size_t kLengthField = 8;
constexpr size_t kStartData = 12;
constexpr size_t kContinueData = 4;

// Pass-through requests go with index 0 and every loader request with kLoaderIndex. Without an
// engine, kFail is returned and no request is made.
Result Send(uint8_t type, uint8_t request, uint16_t value, uint8_t* data, uint16_t n) {
    CIspEx* engine = CIspEx::GetInstance();
    if (engine == nullptr) return kFail;
    return engine->VendorRequest(type, request, value, request == kPassThroughRequest ? 0 : kLoaderIndex, data, n);
}

// A 16-bit sum of the command code and all 60 packet bytes, with carries beyond bit 15 dropped;
// the loader's reply must echo it.
uint16_t Checksum(uint8_t code, const NuvotonMcuCtrl::Packet& packet) {
    uint32_t sum = code;
    for (uint8_t b : packet) sum += b;
    return static_cast<uint16_t>(sum);
}

void Print(const char* text) {
    platform::Console().Write(text);
    platform::Console().Flush();
}

}  // namespace

NuvotonMcuCtrl::NuvotonMcuCtrl() : IspCtrl(ProgrammerKind::NuvotonMcu) {}

Result NuvotonMcuCtrl::GetBinFwVersion(const KvDevice*, IspItem*) { return kOk; }
Result NuvotonMcuCtrl::EraseFlash(const KvDevice*, IspItem*) { return kOk; }
Result NuvotonMcuCtrl::Reset(const KvDevice*, IspItem*) { return kOk; }

Result NuvotonMcuCtrl::EnablePassThrough(bool on) {
    uint8_t zero = 0;
    // wValue 1 turns the pass-through on and 0 turns it off; a single zero byte is sent as the
    // data.
    return Send(kvflt::kRequestTypeVendorOut, kPassThroughRequest, on ? 1 : 0, &zero, 1);
}

Result NuvotonMcuCtrl::SendIspCommand(uint8_t code, const Packet& packet) {
    // A copy is made because Send takes a writable buffer while the caller's packet is const.
    Packet copy = packet;
    return Send(kvflt::kRequestTypeVendorOut, kCommandRequest, code, copy.data(), kPacketSize);
}

Result NuvotonMcuCtrl::ReadIspResponse(Reply& reply) {
    return Send(kvflt::kRequestTypeVendorIn, kReplyRequest, 0, reply.data(), kReplySize);
}

Result NuvotonMcuCtrl::Transact(uint8_t code, const Packet& packet, uint32_t waitMs) {
    Result r = SendIspCommand(code, packet);
    if (r != kOk) return r;
    platform::Clock().Sleep(waitMs);
    Reply reply{};
    r = ReadIspResponse(reply);
    if (r != kOk) return r;
    // Reply bytes 0-1 must hold the packet's checksum, and bytes 4-5 the low 16 bits of the packet
    // number plus one, both little-endian. For example, after SyncPacketNumber sends number 1, the
    // reply must carry 2, and m_packetNumber then becomes 2.
    const bool echoed = kvflt::LoadLe16(reply.data() + kReplyChecksum) == Checksum(code, packet);
    const bool numbered = kvflt::LoadLe16(reply.data() + kReplyNumber) == static_cast<uint16_t>(m_packetNumber + 1);
    if (!echoed || !numbered) return kMcuReplyWrong;
    // The number advances only on a matching reply; a wrong reply leaves it where NextPacket set
    // it.
    ++m_packetNumber;
    return kOk;
}

Result NuvotonMcuCtrl::ReadVersion(const KvDevice*, IspItem* item) {
    if (item == nullptr) return kFail;
    Result r = EnablePassThrough(true);
    if (r != kOk) return r;
    // Sent outside Transact as an empty packet: the reply is checked only by its first byte, not
    // by checksum or number, and m_packetNumber stays untouched.
    r = SendIspCommand(kCmdGetVersion, Packet{});
    if (r != kOk) return r;
    Reply reply{};
    r = ReadIspResponse(reply);
    if (r != kOk) return r;
    // The version is the single reply byte at offset 8.
    if (reply[0] != kCmdGetVersion) return kMcuReplyWrong;
    item->Version = reply[kReplyVersion];
    return kOk;
}

// What the file alone tells, before any request: the loader takes 1 to 65535 bytes.
Result NuvotonMcuCtrl::JudgeImageFile(const KvDevice*, IspItem* item) {
    if (item == nullptr) return kNoImage;
    const Result r = LoadFile(item->FwPath, kHeadroom);
    // An empty file is reported as an invalid image rather than as too short.
    if (r == kImageTooShort) return kImageInvalid;
    if (r != kOk) return r;
    if (FileSize() > kMaxImageSize) {
        return RefuseImage(*this, "the file holds %u bytes, more than the %u an update of the microcontroller takes",
                           FileSize(), kMaxImageSize);
    }
    return kOk;
}

Result NuvotonMcuCtrl::CheckImage(const KvDevice* device, IspItem* item) { return JudgeImageFile(device, item); }

Result NuvotonMcuCtrl::Isp(const KvDevice* device, IspItem* item) {
    Result r = JudgeImageFile(device, item);
    if (r != kOk) return r;
    r = EnablePassThrough(true);
    if (r != kOk) return r;
    // A settle time after the switch, before the first loader command.
    platform::Clock().Sleep(kLoadSettleMs);
    r = SyncPacketNumber();
    // A failed sync skips the update but still reaches the switch-off below.
    if (r == kOk) r = UpdateAprom(FileData());
    // Off again after a failed transaction too: the failure's code is the one returned.
    const Result off = EnablePassThrough(false);
    return r != kOk ? r : off;
}

Result NuvotonMcuCtrl::SyncPacketNumber() {
    // The number 1 goes into both the first and the second u32 field, so the loader's reply must
    // carry 2.
    m_packetNumber = 1;
    Packet packet{};
    kvflt::StoreLe32(packet.data(), m_packetNumber);
    kvflt::StoreLe32(packet.data() + 4, m_packetNumber);
    return Transact(kCmdSyncPacketNumber, packet, kPacketWaitMs);
}

NuvotonMcuCtrl::Packet NuvotonMcuCtrl::NextPacket(std::span<const uint8_t> data, size_t at) {
    ++m_packetNumber;
    Packet packet{};
    kvflt::StoreLe32(packet.data(), m_packetNumber);
    // Data past the packet's end is cut off: starting at byte 12 takes at most 48 bytes and at
    // byte 4 at most 56, matching kFirstChunk and kChunk.
    const size_t n = std::min(data.size(), packet.size() - at);
    std::copy_n(data.begin(), n, packet.begin() + static_cast<std::ptrdiff_t>(at));
    return packet;
}

Result NuvotonMcuCtrl::UpdateAprom(std::span<const uint8_t> image) {
    const size_t length = image.size();
    Packet start = NextPacket(image.first(std::min<size_t>(length, kFirstChunk)), kStartData);
    // The start packet holds the number at 0, start address 0 at 4, the image length as a
    // little-endian u16 at 8, and data from 12. On Isp's path, JudgeImageFile keeps the length
    // within 16 bits.
    kvflt::StoreLe32(start.data() + kStartAddressField, 0);
    kvflt::StoreLe16(start.data() + kLengthField, static_cast<uint16_t>(length));
    Result r = Transact(kCmdUpdateAprom, start, kStartWaitMs);
    if (r != kOk) return r;
    if (length > kFirstChunk) {
        // The progress step per continue packet. For length 200, (152 / 56) + 1 = 3, so each of
        // the packets at offsets 48, 104 and 160 adds 33.33%; the last one carries 40 bytes.
        const double step = 100.0 / static_cast<double>((length - kFirstChunk) / kChunk + 1);
        double percent = 0;
        for (size_t offset = kFirstChunk; offset < length; offset += kChunk) {
            const size_t n = std::min<size_t>(kChunk, length - offset);
            // A continue packet holds the number at 0 and up to 56 image bytes from byte 4; a
            // short last chunk leaves the rest zero.
            const Packet packet = NextPacket(image.subspan(offset, n), kContinueData);
            r = Transact(kCmdContinue, packet, kPacketWaitMs);
            if (r != kOk) return r;
            percent += step;
            char text[32];
            std::snprintf(text, sizeof text, "\r%.2f%%", percent);
            Print(text);
        }
    }
    // Printed even when the image fits in the start packet and no percentage was shown.
    Print("\r100% \n");
    return kOk;
}

}  // namespace kvi

#pragma once
// The programmer of the dock's Nuvoton microcontroller: its application flash (APROM) written
// through the microcontroller's ISP loader, whose packets the hub carries. Request 0xB6 switches
// the hub's pass-through to the microcontroller on or off, 0xB4 sends one command packet (the
// command code in wValue, 60 packet bytes) and 0xB5 reads the 64-byte reply. Each reply echoes the
// packet's checksum and the packet number + 1; the next packet carries the number after that.
//
// Packets carry the whole packet number (u32, little-endian), so images of any size the loader
// takes update; an image is refused unless it has 1 to 65535 bytes (the start packet carries a
// 16-bit length).
#include <array>
#include <cstdint>
#include <span>

#include "core/ResultCodes.h"
#include "programmers/IspCtrl.h"

namespace kvi {

class NuvotonMcuCtrl : public IspCtrl {
public:
    static constexpr uint16_t kPacketSize = 60;
    static constexpr uint16_t kReplySize = 64;
    using Packet = std::array<uint8_t, kPacketSize>;
    using Reply = std::array<uint8_t, kReplySize>;

    // Command codes.
    static constexpr uint8_t kCmdUpdateAprom = 0xA0;
    static constexpr uint8_t kCmdContinue = 0x00;
    static constexpr uint8_t kCmdSyncPacketNumber = 0xA4;
    static constexpr uint8_t kCmdGetVersion = 0xA6;
    // Image bytes in the start packet and in each further one.
    static constexpr uint32_t kFirstChunk = 48;
    static constexpr uint32_t kChunk = 56;
    static constexpr uint32_t kMaxImageSize = 0xFFFF;
    // Waits before a reply is read.
    static constexpr uint32_t kLoadSettleMs = 30;
    static constexpr uint32_t kStartWaitMs = 2000;
    static constexpr uint32_t kPacketWaitMs = 100;
    static constexpr uint32_t kHeadroom = 16;

    NuvotonMcuCtrl();
    ~NuvotonMcuCtrl() override = default;

    Result GetBinFwVersion(const KvDevice* device, IspItem* item) override;  // 0, nothing checked
    // The loader's firmware version into the item; the pass-through stays on.
    Result ReadVersion(const KvDevice* device, IspItem* item) override;
    Result EraseFlash(const KvDevice* device, IspItem* item) override;  // 0, nothing erased
    // Judges the item's file, then writes its image into the APROM. The pass-through is off again
    // at the end, whether the update succeeded or a transaction failed; a refused file sends nothing.
    Result Isp(const KvDevice* device, IspItem* item) override;
    // JudgeImageFile: nothing is sent.
    Result CheckImage(const KvDevice* device, IspItem* item) override;
    Result Reset(const KvDevice* device, IspItem* item) override;  // 0, nothing sent
    // Loads the item's file and judges it, without a request: kOk for 1 to kMaxImageSize bytes
    // (the file then stays loaded, FileData()); kImageInvalid for an empty file or a larger one
    // (the larger one says so), or LoadFile's code.
    Result JudgeImageFile(const KvDevice* device, IspItem* item) override;

    Result EnablePassThrough(bool on);
    Result SendIspCommand(uint8_t code, const Packet& packet);
    Result ReadIspResponse(Reply& reply);
    // Sends, waits `waitMs`, reads the reply and checks it (kMcuReplyWrong); then the packet
    // number advances by one.
    Result Transact(uint8_t code, const Packet& packet, uint32_t waitMs);
    // Packet number 1, synchronised with the loader.
    Result SyncPacketNumber();
    // The start packet with the first 48 bytes, then 56 bytes a packet.
    Result UpdateAprom(std::span<const uint8_t> image);

    uint32_t PacketNumber() const { return m_packetNumber; }
    void SetPacketNumber(uint32_t number) { m_packetNumber = number; }

private:
    // A packet of the next number carrying `data` from byte `at` on (the rest zero).
    Packet NextPacket(std::span<const uint8_t> data, size_t at);

    uint32_t m_packetNumber = 0;
};

}  // namespace kvi

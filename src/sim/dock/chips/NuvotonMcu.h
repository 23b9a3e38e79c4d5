#pragma once
// The dock's Nuvoton microcontroller behind the hub's loader pass-through: request 0xB6 switches
// the pass-through on or off, 0xB4 hands one command packet to the microcontroller's ISP loader and
// 0xB5 reads its 64-byte reply. The loader writes its application flash (APROM) from a start packet
// and continuation packets numbered in sequence. The model's picks are listed in
// DockModelSettings.h.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/dock/BridgedChip.h"
#include "sim/dock/chips/ChipFlashArray.h"

namespace sim {

struct NuvotonMcuDescription {
    uint32_t apromSize = 0x10000;
    // What the APROM holds from address 0 on (the rest erased).
    std::vector<uint8_t> aprom;
    // The loader's version (reply byte 8 to command 0xA6).
    uint8_t loaderVersion = 0x30;
    // Where the application keeps its version: `versionLength` bytes at `versionOffset` of the
    // APROM (0 bytes: it keeps none).
    uint32_t versionOffset = 0;
    uint8_t versionLength = 0;
};

class NuvotonMcu : public BridgedChip {
public:
    static constexpr uint16_t kPacketSize = 60;
    static constexpr uint16_t kReplySize = 64;

    NuvotonMcu(const NuvotonMcuDescription& description, const DockModelSettings& settings, ViolationLog& violations);
    static BridgedChipMaker Maker(const NuvotonMcuDescription& description);

    ChipAnswer Request(const UsbSetup& setup, uint8_t* data) override;
    void PowerCycle() override;
    // The version of the application its APROM holds; an image is the APROM from address 0 on.
    ChipFirmware Firmware() const override;
    std::optional<uint32_t> ImageVersion(std::span<const uint8_t> image) const override;

    // --- inspection ---
    const ChipFlashArray& Aprom() const { return m_aprom; }
    bool PassThrough() const { return m_passThrough; }
    // APROM bytes written by the current (or last) update.
    uint32_t BytesWritten() const { return m_written; }

private:
    using Reply = std::array<uint8_t, kReplySize>;
    struct Update {
        uint32_t address = 0;
        uint32_t length = 0;
        uint32_t position = 0;  // bytes written so far
    };

    ChipAnswer Refuse(const UsbSetup& setup, const char* why);
    ChipAnswer PassThroughRequest(const UsbSetup& setup, const uint8_t* data);
    ChipAnswer Command(const UsbSetup& setup, const uint8_t* packet);
    // Carries out one command; false when it is not known.
    bool Carry(uint8_t code, const uint8_t* packet);
    bool InSequence(uint32_t number);
    void StartUpdate(const uint8_t* packet);
    void WriteData(const uint8_t* data, uint32_t available);
    // The reply that a 0xB5 read gets now.
    const Reply& CurrentReply() const;

    NuvotonMcuDescription m_description;
    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    ChipFlashArray m_aprom;
    bool m_passThrough = false;
    Reply m_reply{};
    Reply m_previousReply{};
    uint64_t m_replyReadyMs = 0;
    std::optional<uint32_t> m_lastNumber;
    std::optional<Update> m_update;
    uint32_t m_written = 0;
};

}  // namespace sim

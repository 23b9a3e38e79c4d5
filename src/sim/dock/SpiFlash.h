#pragma once
// An SPI flash chip with real semantics: erase sets 0xFF, programming only clears bits, a
// write-enable latch, a busy bit that stays set for the part's erase/program time on the platform
// clock, and block protection that swallows writes until the protect bits are cleared.
// The chip is driven one SPI transaction (chip-select frame) at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/dock/SpiFlashPart.h"
#include "sim/dock/TornWrite.h"
#include "sim/dock/ViolationLog.h"
#include "sim/DockModelSettings.h"

namespace sim {

// One chip-select frame: the opcode, an optional 24-bit address, bytes sent after it and bytes
// clocked back. `in` is always filled (with the idle bus byte where the chip drives nothing).
struct SpiFrame {
    uint8_t opcode = 0;
    bool hasAddress = false;
    uint32_t address = 0;
    const uint8_t* out = nullptr;
    size_t outSize = 0;
    uint8_t* in = nullptr;
    size_t inSize = 0;
};

namespace spi {
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kEnableWriteStatus = 0x50;
constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusWel = 0x02;
}  // namespace spi

class SpiFlash {
public:
    // `settings` and `violations` must outlive the chip. The array starts erased.
    SpiFlash(SpiFlashPart part, const DockModelSettings& settings, ViolationLog& violations);

    void Transfer(const SpiFrame& frame);

    // Convenience frames.
    void Command(uint8_t opcode);
    void CommandAt(uint8_t opcode, uint32_t address);
    std::vector<uint8_t> Reply(uint8_t opcode, size_t n);
    void WriteStatus(uint8_t value);
    void Program(uint32_t address, const std::vector<uint8_t>& data);
    std::vector<uint8_t> Read(uint32_t address, size_t n);

    // Inspection and set-up, without the chip's semantics and without violations.
    const SpiFlashPart& Part() const { return m_part; }
    uint8_t Status();
    bool Busy();
    bool WriteEnabled();
    std::vector<uint8_t> Contents(uint32_t address, size_t n) const;
    const std::vector<uint8_t>& Array() const { return m_array; }
    void Load(uint32_t address, const std::vector<uint8_t>& bytes);
    // The non-volatile status bits (block protection and the like).
    void SetStatusBits(uint8_t bits) { m_status = static_cast<uint8_t>(bits & ~(spi::kStatusBusy | spi::kStatusWel)); }
    // Power lost and back: the latches clear; an erase or program still running is torn
    // (`powerLossTearsRunningWrite`) or complete.
    void PowerCycle();

private:
    void Settle();
    void StartOperation(uint32_t busyMs);
    // An erase or program of [address, address + length) begins; it runs for `busyMs`.
    void BeginWrite(uint32_t address, size_t length);
    bool Protected() const { return (m_status & m_part.protectBits) != 0; }
    uint32_t Wrap(uint32_t address, size_t length, const char* what);
    bool RequireAddress(const SpiFrame& frame, const char* what);
    bool RequireWriteEnable(const char* what, uint32_t address);
    bool RequireUnprotected(const char* what, uint32_t address);
    void Violate(ViolationKind kind, uint32_t address, const std::string& detail);

    void DoWriteStatus(const SpiFrame& frame);
    void DoRead(const SpiFrame& frame);
    void DoProgram(const SpiFrame& frame);
    void DoAai(const SpiFrame& frame);
    // Records the bytes of one program that needed a 0 -> 1 change.
    void ReportRaised(size_t raised, uint32_t firstRaised);
    void DoErase(const SpiFrame& frame, const SpiEraseCommand& erase);
    void DoGlobalUnlock();
    void DoIdReply(const SpiFrame& frame, const SpiIdReply& reply);
    void DoOther(const SpiFrame& frame);

    SpiFlashPart m_part;
    const DockModelSettings& m_settings;
    ViolationLog& m_violations;
    std::vector<uint8_t> m_array;
    uint8_t m_status = 0;
    bool m_wel = false;
    bool m_writeStatusEnabled = false;
    bool m_busy = false;
    uint64_t m_busyUntilMs = 0;
    bool m_aai = false;  // auto-address-increment programming runs
    uint32_t m_aaiAddress = 0;
    TornWrite m_torn;
};

}  // namespace sim

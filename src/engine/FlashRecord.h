#pragma once
// One SPI flash part as the flash-part tables describe it: 28 bytes, byte i of a table line is byte i
// of the record. The engine (CISP) and the newer hub path (kvi::FlashTable, kvi::HubVendorCommand,
// kvi::HubFlashProgramer) read the same bytes; where their readings differ the accessor says which
// one it serves.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvi {

// The ID a part replies with: the first three bytes of its reply (bytes 2, 3 and 4 of a record).
using FlashId = std::array<uint8_t, 3>;

// How the lines name what a part answered: "ID C2 20 16", or "IDs 00 C2 13, C2 20 16" for the
// replies of several identification commands.
std::string FlashIdsText(const std::vector<FlashId>& ids);

struct FlashRecord {
    static constexpr std::size_t kSize = 28;
    static constexpr std::size_t kIdSize = 3;         // bytes 2-4
    static constexpr std::size_t kUnprotectSlots = 4;  // bytes 14-17

    std::array<uint8_t, kSize> bytes{};

    uint8_t operator[](std::size_t i) const { return i < kSize ? bytes[i] : 0; }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    bool operator==(const FlashRecord&) const = default;

    // --- identification (bytes 0-4, 7) ---
    uint8_t IdOpcode() const { return bytes[0]; }
    // Reply length of the ID request (its wLength) and the number of reply bytes compared.
    uint8_t IdLength() const { return bytes[1]; }
    uint8_t IdByte(std::size_t i) const { return i < kIdSize ? bytes[2 + i] : 0; }
    std::array<uint8_t, kIdSize> Id() const { return {bytes[2], bytes[3], bytes[4]}; }
    uint8_t IdDummyCount() const { return bytes[7]; }
    // wValue of the ID request: opcode in the high byte; low byte 2 when the dummy count is 0, else 1.
    uint16_t IdRequestValue() const {
        return static_cast<uint16_t>((bytes[0] << 8) | (bytes[7] == 0 ? 2 : 1));
    }
    // Newer reading: reply bytes cleared before the ID lookup (dummy count above 1).
    uint8_t IdClearedReplyBytes() const { return bytes[7] > 1 ? static_cast<uint8_t>(bytes[7] - 1) : 0; }

    // --- erase and program ---
    uint8_t ChipEraseOpcode() const { return bytes[5]; }
    // Byte 6. Engine: below 64 the write packet size itself, else a code (see the chunk sizes).
    uint8_t PageSizeCode() const { return bytes[6]; }
    // Newer reading of byte 6: the value itself when below 129, else (low nibble) x 128.
    uint32_t PageSize() const { return bytes[6] < 129 ? bytes[6] : (bytes[6] & 0x0Fu) * 128u; }
    uint8_t EwsrOpcode() const { return bytes[8]; }  // 0: none
    uint8_t ProgramFunction() const { return bytes[9]; }  // 0: plain page program
    bool IsAai() const { return bytes[9] != 0; }
    uint8_t ProgramOpcode() const { return bytes[10]; }
    uint8_t ChipEraseTime() const { return bytes[11]; }
    uint8_t WriteDelayMs() const { return bytes[12]; }  // engine only

    // --- protection (bytes 13-17) ---
    uint8_t ProtectionMode() const { return bytes[13]; }
    uint8_t UnprotectCount() const { return bytes[13] & 0x0F; }  // may exceed the 4 slots: callers clamp
    uint8_t ReUnprotectBits() const { return (bytes[13] >> 5) & 0x03; }
    bool UnprotectBeforeIsp() const { return (bytes[13] & 0x80) != 0; }
    uint8_t UnprotectOpcode(std::size_t i) const { return i < kUnprotectSlots ? bytes[14 + i] : 0; }

    // --- erase units and size (bytes 18-22), engine reading unless said otherwise ---
    uint8_t EraseUnitOpcode() const { return bytes[18]; }
    uint8_t EraseUnitKb() const { return bytes[19]; }
    uint32_t EraseUnitBytes() const { return bytes[19] * 1024u; }
    uint8_t FlashSizeUnits() const { return bytes[20]; }
    uint8_t FlashSizeUnit() const { return bytes[21]; }  // 1: MB, else 32 KB
    bool FlashSizeInMegabytes() const { return bytes[21] == 1; }
    uint32_t FlashSizeKb() const { return bytes[20] * (FlashSizeInMegabytes() ? 1024u : 32u); }
    // Newer reading.
    uint32_t FlashSizeBytes() const { return bytes[20] * (FlashSizeInMegabytes() ? 0x100000u : 0x8000u); }
    uint8_t EraseTimeUnit() const { return bytes[22]; }  // 1: seconds, else tenths
    bool EraseTimeInSeconds() const { return bytes[22] == 1; }
    // Engine erase delay and newer chip-erase time-out: byte 11 x (1000 or 100) ms.
    uint32_t EraseDelayMs() const { return bytes[11] * (EraseTimeInSeconds() ? 1000u : 100u); }
    uint32_t EraseTimeoutMs() const { return EraseDelayMs(); }

    // --- read/write method query (bytes 23-25), engine only ---
    uint8_t StatusKind() const { return bytes[23]; }
    uint8_t MethodQueryOpcode() const { return bytes[24]; }
    uint8_t MethodQueryShift() const { return bytes[25] & 31; }
    uint16_t MethodQueryValue() const { return static_cast<uint16_t>((bytes[24] << 8) | 2); }
    uint8_t Extra26() const { return bytes[26]; }
    uint8_t Extra27() const { return bytes[27]; }

    // A record describes a part when its identification answers with 1 to 26 bytes: a reply of no
    // byte would match any flash, a longer one more than the record holds. A table keeps a record
    // that describes no part at its place (so the later ones keep their numbers) but never finds it.
    bool DescribesPart() const { return IdLength() >= 1 && IdLength() <= kSize - 2; }

    // --- text forms; both give nothing for a text without a single value, and leave the bytes
    // after the last value read 0 ---
    // A line of the engine's table: everything up to and including the first '=' is dropped; then up
    // to 28 values: blanks skipped, the next two characters (fewer at the end) read as a hexadecimal
    // number (a character that is no hex digit ends that number, so "9F 03 EF" and "9F03EF" read
    // alike). Text after the 28th value is ignored.
    static std::optional<FlashRecord> FromEngineLine(std::string_view line);
    // A value of the versioned table: up to 28 blank-separated hexadecimal fields (an optional "0x",
    // the low byte of the number kept), up to the first text that is no field. Text after the 28th
    // field is ignored.
    static std::optional<FlashRecord> FromFields(std::string_view value);
};

static_assert(sizeof(FlashRecord) == FlashRecord::kSize, "a flash record is 28 bytes");

}  // namespace kvi
